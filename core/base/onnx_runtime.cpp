#include "core/base/onnx_runtime.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <vector>

namespace quorin {
namespace {

struct Loaded {
    const OrtApi* api = nullptr;
    std::string version;
    std::string error;
};

Loaded load() {
    Loaded r;
    std::vector<std::string> candidates;
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        candidates.push_back((std::filesystem::path(exe).parent_path() / "libonnxruntime.so.1").string());
    }
#ifdef QUORIN_ORT_LIBRARY
    candidates.emplace_back(QUORIN_ORT_LIBRARY);
#endif
    candidates.emplace_back("libonnxruntime.so.1");
    // The runtime sends usage events to its maker's collector unless told not
    // to, and reads this before any call of ours could switch it off. A value
    // the user set is kept. The program sets it in main before any thread runs;
    // writing the environment here while other threads read it could crash.
    if (::getenv("ORT_DISABLE_TELEMETRY") == nullptr) ::setenv("ORT_DISABLE_TELEMETRY", "1", 0);
    void* h = nullptr;
    std::string last;
    for (const auto& c : candidates) {
        if (c.find('/') != std::string::npos && !std::filesystem::exists(c)) continue;
        h = ::dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (h) break;
        const char* e = ::dlerror();
        last = e ? e : c;
    }
    if (!h) {
        r.error = "ONNX Runtime library not found" + (last.empty() ? std::string() : ": " + last);
        return r;
    }
    using GetApiBase = const OrtApiBase* (*)();
    auto get = reinterpret_cast<GetApiBase>(::dlsym(h, "OrtGetApiBase"));
    if (!get) {
        r.error = "ONNX Runtime library has no OrtGetApiBase";
        return r;
    }
    const OrtApiBase* base = get();
    r.version = base->GetVersionString();
    r.api = base->GetApi(ORT_API_VERSION);
    if (!r.api) r.error = "ONNX Runtime " + r.version + " does not offer API version " + std::to_string(ORT_API_VERSION);
    // The library stays loaded for the life of the process.
    return r;
}

const Loaded& loaded() {
    static const Loaded l = load();
    return l;
}

}  // namespace

Result<const OrtApi*> onnx_runtime_api() {
    const Loaded& l = loaded();
    if (!l.api) return make_error(l.error);
    return l.api;
}

std::string onnx_runtime_version() { return loaded().version; }

}  // namespace quorin
