#pragma once
// A fresh folder under the system's temp folder, removed with everything in it.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace quorin::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the scope, restoring the old value after.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value);
    ~ScopedEnv();

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

// Folder for files a person should look at (screenshots); QUORIN_TEST_ARTIFACTS or build/artifacts.
std::filesystem::path artifacts_dir();
// A file of the source tree, e.g. "tests/fixtures/x.png".
std::filesystem::path source_path(const std::string& rel);

}  // namespace quorin::test
