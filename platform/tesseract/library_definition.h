#pragma once
// The libraries' own definitions of functions the program defines as well
// (`pixWriteMem`, the OpenMP entry points, Tesseract's network steps): the
// program's definitions stand first, and hand on the calls they do not serve
// to the definition found behind them. Null where no library defines it.
#include <dlfcn.h>

namespace quorin {

template <typename F>
F library_definition(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// The definition of the given symbol version («GOMP_4.0»).
template <typename F>
F library_definition(const char* name, const char* version) {
    return reinterpret_cast<F>(::dlvsym(RTLD_NEXT, name, version));
}

}  // namespace quorin
