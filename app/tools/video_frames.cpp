/*
 * Runs ffprobe and ffmpeg as child processes and reads their standard output through a pipe. A
 * caller first gets the picture size from probe_video_size, then hands it to open_video_frames,
 * since the raw stream carries no sizes of its own. read_video_frame fills the same image again
 * and again until it gives false; finish_video_frames then tells a normal end from a failed one.
 * The reader owns the child and the pipe, and its destructor stops whatever is left.
 */
#include "app/tools/video_frames.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

#include "core/base/unicode.h"

// POSIX leaves this declaration to the program; it passes our environment on to the child.
extern char** environ;

namespace quorin {

namespace {

std::optional<uint32_t> read_u32(std::string_view t) {
    // from_chars takes no plus sign, so one is dropped first: "+1920" gives 1920, while "++5"
    // fails the digit test and "4294967296" fails as out of range.
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    for (char c : t)
        if (c < '0' || c > '9') return std::nullopt;
    uint32_t v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

struct Spawned {
    pid_t pid = -1;
    int out = -1;  // read end of the child's standard output
};

// Starts `program` (looked up on PATH) with its standard output on a pipe; with
// quiet_errors its standard error goes to /dev/null, else it is ours.
Result<Spawned> spawn_with_output(const std::string& program, const std::vector<std::string>& args, bool quiet_errors) {
    int fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copy that dup2 puts on
    // descriptor 1 doesn't inherit the flag and stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return make_error(std::string("pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (quiet_errors) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv_text;
    argv_text.push_back(program);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // The pointers are taken once argv_text is complete, because a later push_back could move the
    // strings. The list must end with a null pointer.
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // Our copy of the write end is closed next, on success too: while it is open, reading would
    // never reach the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // posix_spawnp returns the error number itself, so rc is used here and not errno.
    if (rc != 0) {
        ::close(fds[0]);
        return make_error(program + ": " + std::strerror(rc));
    }
    return Spawned{pid, fds[0]};
}

// Exit code, or 128 + signal.
int wait_exit_code(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

Result<VideoSize> read_video_size(std::string_view output) {
    const std::string text = trim(to_utf8(to_u32(output)));
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return make_error("no video size in " + text);
    // "1920,1080" with a line feed gives 1920 and 1080. A third field would stay in the second
    // part and fail as a number.
    std::optional<uint32_t> w = read_u32(trim(std::string_view(text).substr(0, comma)));
    std::optional<uint32_t> h = read_u32(trim(std::string_view(text).substr(comma + 1)));
    if (!w || !h) return make_error("no video size in " + text);
    if (*w == 0 || *h == 0) return make_error("the video reports no picture (size " + text + ")");
    if (static_cast<uint64_t>(*w) * *h * 4 > std::numeric_limits<uint32_t>::max())
        return make_error("the video's frames are too large (" + std::to_string(*w) + "x" + std::to_string(*h) + ")");
    return VideoSize{*w, *h};
}

std::vector<std::string> ffprobe_arguments(const std::string& video) {
    return {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of", "csv=p=0", video};
}

std::string ffmpeg_number(double v) {
    // Fixed notation avoids an exponent: 1e21 is written out as 22 digits. The largest double
    // needs 309 digits, so 400 characters are enough.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::vector<std::string> ffmpeg_arguments(const std::string& video, std::optional<double> start,
                                          std::optional<double> duration, const std::string& rate) {
    std::vector<std::string> a{"-v", "error"};
    // Position matters to ffmpeg: -ss before -i seeks in the input, while -t after it limits the
    // output's length. A start of 10 and a duration of 5 give the pictures from second 10 to 15.
    if (start) a.insert(a.end(), {"-ss", ffmpeg_number(*start)});
    a.insert(a.end(), {"-i", video});
    if (duration) a.insert(a.end(), {"-t", ffmpeg_number(*duration)});
    a.insert(a.end(), {"-an", "-vf", "fps=" + rate, "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    return a;
}

Result<VideoSize> probe_video_size(const std::string& video) {
    Result<Spawned> child = spawn_with_output("ffprobe", ffprobe_arguments(video), true);
    if (!child) return make_error(child.error());
    std::string out;
    char buf[4096];
    // The output is read to its end before waiting for the child; the other way round, a child
    // blocked on a full pipe would never exit.
    for (;;) {
        ssize_t n = ::read(child->out, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(child->out);
    (void)wait_exit_code(child->pid);  // what it printed decides
    return read_video_size(out);
}

VideoFrameReader::VideoFrameReader(VideoFrameReader&& o) noexcept
    : pid(o.pid), fd(o.fd), size(o.size), frame(std::move(o.frame)) {
    // The source gives up the child and the pipe; otherwise its destructor would kill the child
    // and close the descriptor the new reader now uses.
    o.pid = -1;
    o.fd = -1;
}

VideoFrameReader::~VideoFrameReader() { stop_video_frames(*this); }

Result<VideoFrameReader> open_video_frames(const std::string& video, VideoSize size, std::optional<double> start,
                                           std::optional<double> duration, const std::string& rate) {
    Result<Spawned> child = spawn_with_output("ffmpeg", ffmpeg_arguments(video, start, duration, rate), false);
    if (!child) return make_error(child.error());
    if (child->out < 0) return make_error("no ffmpeg output");
    VideoFrameReader r;
    r.pid = child->pid;
    r.fd = child->out;
    r.size = size;
    // The image's byte count decides how much one read takes, so size has to match what ffmpeg
    // sends, or each later picture starts at the wrong byte.
    r.frame = RgbaImage(static_cast<int>(size.width), static_cast<int>(size.height), Rgba{0, 0, 0, 0});
    return r;
}

bool read_video_frame(VideoFrameReader& r) {
    std::vector<uint8_t>& buf = r.frame.bytes();
    // An empty buffer would skip the loop and report success forever, so it counts as the end.
    if (r.fd < 0 || buf.empty()) return false;
    size_t got = 0;
    // A pipe hands over a picture in pieces, so reading goes on until the buffer is full. If the
    // stream ends midway the result is false and the image holds a mix of new and old bytes.
    while (got < buf.size()) {
        ssize_t n = ::read(r.fd, buf.data() + got, buf.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

Status finish_video_frames(VideoFrameReader& r) {
    // Closed before the wait, so a child that is still writing gets a write error instead of
    // blocking on a full pipe. Clearing both members makes a second call, or the destructor, do
    // nothing.
    if (r.fd >= 0) ::close(r.fd);
    r.fd = -1;
    if (r.pid <= 0) return {};
    const int code = wait_exit_code(r.pid);
    r.pid = -1;
    if (code != 0) return make_error("ffmpeg failed (exit " + std::to_string(code) + ")");
    return {};
}

void stop_video_frames(VideoFrameReader& r) {
    // The wait after the kill collects the child so that no zombie remains, and clearing pid keeps
    // a later call from signalling an id the system may have reused.
    if (r.pid > 0) {
        ::kill(r.pid, SIGKILL);  // our own child, by its id
        (void)wait_exit_code(r.pid);
        r.pid = -1;
    }
    if (r.fd >= 0) ::close(r.fd);
    r.fd = -1;
}

}  // namespace quorin
