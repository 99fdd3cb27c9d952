/*
 * Builds the time stamps used in names and writes RGBA pixels as PNG files. save_rgba_png checks
 * the pixels, opens the file and lets write_png push its bytes through a BufferedFile, whose flush
 * does the real writes. A write error replaces the encoder's own message, since it is the cause.
 */
#include "app/debug_frames/frame_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/base/image.h"

namespace quorin {

std::string time_stamp_text(const std::tm& t) {
    char buf[40];
    // tm_year counts from 1900 and tm_mon from 0: 126 and 2 give "2026-03". The zero-padded fields
    // make names sort by time.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d_%02d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

std::string local_time_stamp_at(int64_t unix_secs) {
    const std::time_t t = static_cast<std::time_t>(unix_secs);
    std::tm local{};
    // localtime_r fills the caller's struct, so threads do not share the static one of localtime.
    localtime_r(&t, &local);
    return time_stamp_text(local);
}

std::string local_time_stamp() { return local_time_stamp_at(static_cast<int64_t>(std::time(nullptr))); }

namespace {

std::string system_text(int err) { return std::strerror(err); }

// Whole writes of a full buffer; the first failure is kept.
class BufferedFile {
public:
    explicit BufferedFile(int fd) : fd_(fd) { buffer_.reserve(kSize); }
    bool put(const char* data, size_t n) {
        while (n > 0) {
            // With an empty buffer, 10000 bytes are taken as 8192, written out, and then 1808 that
            // wait for the next flush.
            const size_t take = std::min(n, kSize - buffer_.size());
            buffer_.insert(buffer_.end(), data, data + take);
            data += take;
            n -= take;
            if (buffer_.size() == kSize && !flush()) return false;
        }
        return true;
    }
    bool flush() {
        size_t done = 0;
        while (done < buffer_.size()) {
            const ssize_t w = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (w < 0 && errno == EINTR) continue;
            // A write of 0 bytes is treated as a failure, as retrying it could loop without end.
            // Short writes just move `done` forward.
            if (w <= 0) {
                error_ = w < 0 ? system_text(errno) : "the disk took nothing";
                return false;
            }
            done += static_cast<size_t>(w);
        }
        buffer_.clear();
        return true;
    }
    const std::string& error() const { return error_; }

private:
    static constexpr size_t kSize = 8192;
    int fd_;
    std::vector<char> buffer_;
    std::string error_;
};

}  // namespace

SavedPng save_rgba_png(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                       const std::filesystem::path& path, FileCreation creation) {
    // Widening first keeps the product in 64 bits: 65536 × 65536 × 4 is 17179869184, but would
    // wrap to 0 in 32 bits.
    const uint64_t need = uint64_t{width} * height * 4;
    if (width == 0 || height == 0) return {make_error("the picture is empty")};
    if (pixels.size() < need)
        return {make_error("the picture holds " + std::to_string(pixels.size()) + " bytes, " + std::to_string(width) +
                           "×" + std::to_string(height) + " needs " + std::to_string(need))};
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (creation == FileCreation::Exclusive ? O_EXCL : O_TRUNC);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        // errno is saved before the strings are built, since their allocations may change it.
        const int err = errno;
        return {make_error(path.string() + ": " + system_text(err)), creation == FileCreation::Exclusive && err == EEXIST};
    }
    BufferedFile out(fd);
    Status s = write_png(RgbaView(pixels.data(), width, height),
                         [&out](const char* data, size_t n) { return out.put(data, n); }, "");
    // The last bytes, fewer than a full buffer, are still in memory after write_png and need this
    // flush.
    if (s && !out.flush()) s = make_error(out.error());
    else if (!s && !out.error().empty()) s = make_error(out.error());
    // close can report a late write error; it counts only when nothing failed before. A taken name
    // returned earlier, so the remove below does not touch that existing file.
    if (::close(fd) != 0 && s) s = make_error(system_text(errno));
    if (!s) std::remove(path.c_str());
    return {std::move(s)};
}

}  // namespace quorin
