/*
 * Scoped helpers that change process-wide state, the standard error descriptor or an environment
 * variable, and put it back in the destructor.
 */
#pragma once
// Catches what the code under test writes to the standard error stream.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/base/files.h"

namespace quorin::test {

class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        char name[] = "/tmp/quorin-stderr-XXXXXX";
        fd_ = ::mkstemp(name);
        path_ = name;
        saved_ = ::dup(2);
        ::dup2(fd_, 2);
    }
    ~StderrCapture() {
        restore();
        ::unlink(path_.c_str());
    }
    std::string text() {
        restore();
        Result<std::string> t = read_file(path_);
        return t ? *t : std::string();
    }

private:
    // Takes effect once: saved_ turns to -1, so the destructor after text() restores nothing
    // again. The flush comes first so that buffered output still lands in the file.
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        ::close(fd_);
        saved_ = -1;
    }
    int fd_ = -1;
    int saved_ = -1;
    std::string path_;
};

// Unsets an environment variable for the scope.
class ScopedUnset {
public:
    explicit ScopedUnset(std::string name) : name_(std::move(name)) {
        if (const char* v = std::getenv(name_.c_str())) old_ = v;
        ::unsetenv(name_.c_str());
    }
    ~ScopedUnset() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    }

private:
    std::string name_;
    // Empty when the variable was not set, so the destructor leaves it unset.
    std::optional<std::string> old_;
};

}  // namespace quorin::test
