#pragma once
// main() of the benchmarks that run the real program on a desktop: without a
// display they run themselves under tests/support/with-display (Xvfb, the
// window manager and the compositor of the x11 tests).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace quorin::bench {

inline int run_on_a_display(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        const std::string wrapper = std::string(QUORIN_SOURCE_DIR) + "/tests/support/with-display";
        std::vector<char*> args{const_cast<char*>(wrapper.c_str())};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execv(wrapper.c_str(), args.data());
        std::perror("with-display");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace quorin::bench
