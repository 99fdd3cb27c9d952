#pragma once
// ONNX Runtime, loaded at run time (dlopen + OrtGetApiBase) so the program
// starts and works without it; only the offline models need it.
#include <onnxruntime_c_api.h>

#include <string>

#include "core/base/result.h"

namespace quorin {

// Loads the library once per process (later calls return the same answer).
// Looks beside the executable, then at the build's fetched copy, then by soname.
Result<const OrtApi*> onnx_runtime_api();
// The runtime's version text, or empty when it is not loaded.
std::string onnx_runtime_version();

}  // namespace quorin
