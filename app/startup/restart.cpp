/*
 * Restarts the program in place with execv, so the process id stays the same.
 * keep_program_arguments has to run earlier for the new program to get the old arguments.
 * Descriptors from 3 up are marked close-on-exec rather than closed, so they remain usable if
 * execv fails and the old program carries on.
 */
#include "app/startup/restart.h"

#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace quorin {

namespace {

std::mutex& args_mutex() {
    static std::mutex m;
    return m;
}
std::vector<std::string>& kept_args() {
    static std::vector<std::string> args;
    return args;
}

}  // namespace

void keep_program_arguments(const std::vector<std::string>& args) {
    std::lock_guard lock(args_mutex());
    kept_args() = args;
}

Result<std::filesystem::path> own_program_file() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return make_error(ec.message());
    return p;
}

Status restart_program() {
    Result<std::filesystem::path> exe = own_program_file();
    if (!exe) return make_error(exe.error());
    std::vector<std::string> args;
    {
        std::lock_guard lock(args_mutex());
        args = kept_args();
    }
    // With nothing kept, the program's path serves as argv[0], which programs expect to find.
    if (args.empty()) args.push_back(exe->string());
    std::vector<char*> argv;
    // These pointers reach into the strings of `args`, so `args` must not change before execv.
    // execv finds the end of the list by the null pointer.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Listening sockets and files of the old program must not stay open in the new one.
    (void)::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    ::execv(exe->c_str(), argv.data());
    return make_error(std::string("could not start ") + exe->string() + ": " + std::strerror(errno));
}

}  // namespace quorin
