#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <stdexcept>

namespace quorin::test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quorin-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* v = std::getenv(name_.c_str())) {
        had_ = true;
        old_ = v;
    }
    ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (had_) ::setenv(name_.c_str(), old_.c_str(), 1);
    else ::unsetenv(name_.c_str());
}

std::filesystem::path artifacts_dir() {
    const char* a = std::getenv("QUORIN_TEST_ARTIFACTS");
    std::filesystem::path p = (a && *a) ? std::filesystem::path(a) : std::filesystem::path(QUORIN_BINARY_DIR) / "artifacts";
    std::filesystem::create_directories(p);
    return p;
}

std::filesystem::path source_path(const std::string& rel) { return std::filesystem::path(QUORIN_SOURCE_DIR) / rel; }

}  // namespace quorin::test
