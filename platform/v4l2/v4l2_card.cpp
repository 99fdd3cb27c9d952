// The card layer on V4L2. libv4l2 stands between us and the driver so that
// cards that only send MJPG can still be read as RGB (its converter does the
// decoding); native modes are the driver's own, never the converter's.
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/v4l2/v4l2_devices.h"

namespace quorin {

// Gives text such as "No such device (ENODEV)". strerrorname_np returns null for a number it
// doesn't know, so 9999 ends in "(errno 9999)" instead.
std::string errno_text(int err) {
    const char* name = strerrorname_np(err);
    return std::string(std::strerror(err)) + " (" + (name ? name : "errno " + std::to_string(err)) + ")";
}

namespace {

// Starts the call again when a signal breaks it off, so callers see only real failures. It goes
// through libv4l2, so formats made by the converter work here too.
int xioctl(int fd, unsigned long request, void* arg) {
    int rc;
    do rc = v4l2_ioctl(fd, request, arg);
    while (rc < 0 && errno == EINTR);
    return rc;
}

// Reads errno, so it has to be called straight after the failed call, before anything else can
// change it.
Error last_error(const char* what) { return make_error(std::string(what) + ": " + errno_text(errno)); }

// BGR24 falls under other here; current_mode() reports it as rgb32 only when convert_to_rgb32()
// asked for it.
std::optional<CardSubtype> subtype_of(uint32_t fourcc) {
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV: return CardSubtype::yuy2;
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG: return CardSubtype::mjpg;
    case V4L2_PIX_FMT_XBGR32:
    case V4L2_PIX_FMT_BGR32: return CardSubtype::rgb32;
    default: return CardSubtype::other;
    }
}

// The first character sits in the lowest byte. Padding spaces are dropped, so 'Y','1','6',' '
// becomes "Y16"; fourcc_of() puts them back.
std::string fourcc_text(uint32_t f) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((f >> (8 * i)) & 0xff);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// An interval of 1001/30000 s becomes the rate 30000/1001. An interval of 0/0 means the rate is
// unknown and stays 0/0, which set_mode() takes as "leave the rate alone".
CardMode mode_of(uint32_t fourcc, uint32_t w, uint32_t h, uint32_t interval_num, uint32_t interval_den) {
    CardMode m;
    m.width = w;
    m.height = h;
    // A frame interval is the reciprocal of the rate.
    m.fps_num = interval_den;
    m.fps_den = interval_num;
    m.subtype = subtype_of(fourcc);
    m.subtype_name = fourcc_text(fourcc);
    return m;
}

// MAP_FAILED, not null, marks an entry without a mapping, as that is what a failed mmap returns.
struct Mapped {
    void* start = MAP_FAILED;
    size_t length = 0;
};

// The streaming state shared with the samples still out.
struct Stream {
    int fd = -1;
    std::mutex m;
    uint64_t generation = 0;  // a sample of an older stream is not queued again
    std::vector<Mapped> buffers;
};

// One dequeued driver buffer, lent out until the sample is destroyed. It holds the Stream by
// shared_ptr, so the mutex and the generation are still there if the sample outlives the card.
class V4l2Sample final : public CardSample {
public:
    V4l2Sample(std::shared_ptr<Stream> stream, uint64_t generation, v4l2_buffer buf, const uint8_t* data, size_t used,
               uint32_t pitch, uint32_t width, uint32_t height, bool expand_bgr24)
        : stream_(std::move(stream)),
          generation_(generation),
          buf_(buf),
          data_(data),
          used_(used),
          pitch_(pitch),
          width_(width),
          height_(height),
          expand_(expand_bgr24) {}
    // Hands the buffer back to the driver, but only to the stream it came from. stop_streaming()
    // raises the generation under the same mutex, so a late sample neither queues a stale index
    // into a newer stream nor touches a descriptor the card has closed.
    ~V4l2Sample() override {
        std::lock_guard lock(stream_->m);
        if (stream_->generation == generation_) (void)xioctl(stream_->fd, VIDIOC_QBUF, &buf_);
    }
    // Without expansion the view points straight into the driver's mapping and nothing is copied.
    // With it, the view points into expanded_, which belongs to this sample and is filled anew by
    // each call.
    Result<CardBufferView> lock() override {
        if (!expand_) {
            CardBufferView v{data_, used_, pitch_ != 0, data_, static_cast<ptrdiff_t>(pitch_)};
            return v;
        }
        // The converter gives B, G, R; the reader takes B, G, R, X.
        const size_t row = static_cast<size_t>(pitch_ ? pitch_ : width_ * 3);
        // Checked before the loop because it reads whole rows. At 640 × 480 with a pitch of 1920
        // the frame must hold 921600 bytes, and the expanded picture takes 1228800.
        if (used_ < row * height_) return make_error("short frame");
        expanded_.resize(static_cast<size_t>(width_) * height_ * 4);
        uint8_t* out = expanded_.data();
        for (uint32_t y = 0; y < height_; ++y) {
            const uint8_t* in = data_ + y * row;
            for (uint32_t x = 0; x < width_; ++x, in += 3, out += 4) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 0;
            }
        }
        return CardBufferView{expanded_.data(), expanded_.size(), false, nullptr, 0};
    }

private:
    std::shared_ptr<Stream> stream_;
    uint64_t generation_;
    v4l2_buffer buf_;
    const uint8_t* data_;
    size_t used_;
    uint32_t pitch_, width_, height_;
    bool expand_;
    std::vector<uint8_t> expanded_;
};

// An open card. Streaming starts lazily with the first read_sample() and is stopped by a mode
// change, a change of source or the destructor; the next read starts it again with the format then
// in force.
class V4l2Card final : public CardDevice {
public:
    explicit V4l2Card(int fd) : stream_(std::make_shared<Stream>()) {
        stream_->fd = fd;
        v4l2_event_subscription sub{};
        sub.type = V4L2_EVENT_SOURCE_CHANGE;
        // Not every driver reports source changes. Where the subscription fails, read_sample()
        // doesn't wait for events at all.
        events_ = xioctl(fd, VIDIOC_SUBSCRIBE_EVENT, &sub) == 0;
    }
    // The order matters: stopping raises the generation, so samples still out leave the descriptor
    // alone once it is closed.
    ~V4l2Card() override {
        stop_streaming();
        v4l2_close(stream_->fd);
    }

    std::optional<CardMode> native_mode(size_t index) override {
        // The card is asked once, on the first call, and the list is kept for the card's life, so
        // an index keeps its meaning.
        if (!modes_) modes_ = enumerate();
        if (index >= modes_->size()) return std::nullopt;
        return (*modes_)[index];
    }

    Status set_mode(const CardMode& mode) override {
        // V4L2 drivers refuse a new format while buffers are allocated, so the stream has to go
        // first.
        stop_streaming();
        v4l2_format f = current_format_raw();
        f.fmt.pix.width = mode.width;
        f.fmt.pix.height = mode.height;
        f.fmt.pix.pixelformat = fourcc_of(mode);
        f.fmt.pix.field = V4L2_FIELD_ANY;
        if (xioctl(stream_->fd, VIDIOC_S_FMT, &f) < 0) return last_error("VIDIOC_S_FMT");
        rgb_out_ = false;
        if (mode.fps_num != 0 && mode.fps_den != 0) {
            v4l2_streamparm p{};
            p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            // V4L2 takes the interval, not the rate, so the fraction is turned over again: 30/1 is
            // sent as 1/30.
            p.parm.capture.timeperframe.numerator = mode.fps_den;
            p.parm.capture.timeperframe.denominator = mode.fps_num;
            (void)xioctl(stream_->fd, VIDIOC_S_PARM, &p);  // a card may keep its own rate
        }
        return {};
    }

    Result<CardMode> current_mode() override {
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(stream_->fd, VIDIOC_G_FMT, &f) < 0) return last_error("VIDIOC_G_FMT");
        v4l2_streamparm p{};
        p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        uint32_t num = 0, den = 0;
        // A card that can't tell its interval still has a mode; its rate is then 0/0.
        if (xioctl(stream_->fd, VIDIOC_G_PARM, &p) == 0) {
            num = p.parm.capture.timeperframe.numerator;
            den = p.parm.capture.timeperframe.denominator;
        }
        CardMode m = mode_of(f.fmt.pix.pixelformat, f.fmt.pix.width, f.fmt.pix.height, num, den);
        // Both conditions count: rgb_out_ records the request, the pixel format what is really in
        // force. The samples are expanded to four bytes a pixel, hence rgb32, though the driver
        // side delivers three.
        if (rgb_out_ && f.fmt.pix.pixelformat == V4L2_PIX_FMT_BGR24) {
            m.subtype = CardSubtype::rgb32;
            m.subtype_name = "BGR3";
        }
        // Only an encoding or range the driver names outright is passed on; with any other value
        // the fields keep their defaults.
        if (f.fmt.pix.ycbcr_enc == V4L2_YCBCR_ENC_709) m.yuv_matrix = 1;
        else if (f.fmt.pix.ycbcr_enc == V4L2_YCBCR_ENC_601) m.yuv_matrix = 2;
        if (f.fmt.pix.quantization == V4L2_QUANTIZATION_FULL_RANGE) m.nominal_range = 1;
        else if (f.fmt.pix.quantization == V4L2_QUANTIZATION_LIM_RANGE) m.nominal_range = 2;
        return m;
    }

    Status convert_to_rgb32(uint32_t width, uint32_t height) override {
        stop_streaming();
        v4l2_format f = current_format_raw();
        f.fmt.pix.width = width;
        f.fmt.pix.height = height;
        f.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
        f.fmt.pix.field = V4L2_FIELD_ANY;
        if (xioctl(stream_->fd, VIDIOC_S_FMT, &f) < 0) return last_error("VIDIOC_S_FMT");
        // VIDIOC_S_FMT may succeed and yet put another format in place of the one asked for, so
        // the answer has to be compared.
        if (f.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24) return make_error("no RGB conversion");
        rgb_out_ = true;
        return {};
    }

    // Returns an error when the card fails, otherwise a CardRead that may be empty: on a timeout,
    // a damaged picture or nothing ready yet. A change of source comes back as a flag without a
    // sample.
    Result<CardRead> read_sample(std::chrono::milliseconds max_wait) override {
        if (!streaming_)
            if (Status s = start_streaming(); !s) return make_error(s.error());
        pollfd p{stream_->fd, static_cast<short>(POLLIN | (events_ ? POLLPRI : 0)), 0};
        int rc;
        do rc = ::poll(&p, 1, static_cast<int>(max_wait.count()));
        while (rc < 0 && errno == EINTR);
        if (rc < 0) return last_error("poll");
        CardRead out;
        if (rc == 0) return out;
        // Poll sets these bits without an errno of its own, so the failure is reported as a
        // missing device.
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return make_error(errno_text(ENODEV));
        if (p.revents & POLLPRI) {
            v4l2_event ev{};
            // Empties the event queue, since one left over would wake the next poll at once. The
            // descriptor is non-blocking, so the call fails when the queue is empty and ends the
            // loop.
            while (xioctl(stream_->fd, VIDIOC_DQEVENT, &ev) == 0)
                if (ev.type == V4L2_EVENT_SOURCE_CHANGE) out.flags |= kCardCurrentTypeChanged;
            if (out.flags) {
                // The new picture needs buffers of its own size.
                stop_streaming();
                return out;
            }
        }
        if (!(p.revents & POLLIN)) return out;
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        if (xioctl(stream_->fd, VIDIOC_DQBUF, &buf) < 0) {
            if (errno == EAGAIN) return out;
            return last_error("VIDIOC_DQBUF");
        }
        // Counts in units of 100 ns: 2 s and 500000 µs give 20000000 + 5000000 = 25000000.
        out.timestamp = static_cast<int64_t>(buf.timestamp.tv_sec) * 10'000'000 + buf.timestamp.tv_usec * 10;
        // start_streaming() adds the mappings in index order, so the driver's index finds its own.
        const Mapped& m = stream_->buffers.at(buf.index);
        if (buf.flags & V4L2_BUF_FLAG_ERROR) {
            (void)xioctl(stream_->fd, VIDIOC_QBUF, &buf);  // a damaged picture: none this time
            return out;
        }
        // The sample keeps a copy of buf to queue it again later. The used size is capped at the
        // mapping's length, so a reader never gets past its end.
        out.sample = std::make_unique<V4l2Sample>(stream_, stream_->generation, buf, static_cast<const uint8_t*>(m.start),
                                                  std::min<size_t>(buf.bytesused, m.length), pitch_, width_, height_,
                                                  rgb_out_);
        return out;
    }

private:
    // The reverse of fourcc_text(): short names are filled up with spaces to four characters, and
    // an empty name stands for YUYV.
    static uint32_t fourcc_of(const CardMode& m) {
        const std::string& n = m.subtype_name;
        if (n.empty()) return V4L2_PIX_FMT_YUYV;
        uint32_t f = 0;
        for (size_t i = 0; i < 4; ++i) f |= static_cast<uint32_t>(i < n.size() ? n[i] : ' ') << (8 * i);
        return f;
    }

    // The starting point for a change: callers overwrite the fields they care about and leave the
    // rest as the driver had it.
    v4l2_format current_format_raw() {
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        (void)xioctl(stream_->fd, VIDIOC_G_FMT, &f);
        return f;
    }

    // Walks formats, then sizes, then intervals; each list ends at the first index the driver
    // refuses.
    std::vector<CardMode> enumerate() {
        std::vector<CardMode> modes;
        const int fd = stream_->fd;
        for (uint32_t fi = 0;; ++fi) {
            v4l2_fmtdesc d{};
            d.index = fi;
            d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (xioctl(fd, VIDIOC_ENUM_FMT, &d) < 0) break;
            // Emulated formats come from libv4l2's converter and are not the card's own.
            if (d.flags & V4L2_FMT_FLAG_EMULATED) continue;
            for (uint32_t si = 0;; ++si) {
                v4l2_frmsizeenum s{};
                s.index = si;
                s.pixel_format = d.pixelformat;
                if (xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &s) < 0) break;
                uint32_t w = 0, h = 0;
                if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                    w = s.discrete.width;
                    h = s.discrete.height;
                } else {
                    // A size range is one entry, so only its largest size is listed and the loop
                    // over sizes ends after it.
                    w = s.stepwise.max_width;
                    h = s.stepwise.max_height;
                }
                bool any_rate = false;
                for (uint32_t ii = 0;; ++ii) {
                    v4l2_frmivalenum iv{};
                    iv.index = ii;
                    iv.pixel_format = d.pixelformat;
                    iv.width = w;
                    iv.height = h;
                    if (xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) < 0) break;
                    any_rate = true;
                    if (iv.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
                        modes.push_back(mode_of(d.pixelformat, w, h, iv.discrete.numerator, iv.discrete.denominator));
                    } else {
                        // The shortest interval is the highest rate, and it alone stands for the
                        // whole range.
                        modes.push_back(mode_of(d.pixelformat, w, h, iv.stepwise.min.numerator, iv.stepwise.min.denominator));
                        break;
                    }
                }
                // A size for which the driver lists no intervals is still offered, with the rate
                // unknown.
                if (!any_rate) modes.push_back(mode_of(d.pixelformat, w, h, 0, 0));
                if (s.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
            }
        }
        return modes;
    }

    // Buffers are requested, mapped and queued before the stream is switched on, so the driver has
    // somewhere to put the first picture. Size and pitch are read afresh because a source change
    // may have altered them.
    Status start_streaming() {
        const int fd = stream_->fd;
        v4l2_format f = current_format_raw();
        width_ = f.fmt.pix.width;
        height_ = f.fmt.pix.height;
        pitch_ = f.fmt.pix.bytesperline;
        v4l2_requestbuffers req{};
        req.count = 4;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd, VIDIOC_REQBUFS, &req) < 0) return last_error("VIDIOC_REQBUFS");
        std::lock_guard lock(stream_->m);
        // The driver may grant more or fewer than four and writes the real number back into
        // req.count.
        for (uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            b.index = i;
            if (xioctl(fd, VIDIOC_QUERYBUF, &b) < 0) return last_error("VIDIOC_QUERYBUF");
            Mapped m;
            m.length = b.length;
            m.start = v4l2_mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, b.m.offset);
            if (m.start == MAP_FAILED) return last_error("mmap");
            stream_->buffers.push_back(m);
            if (xioctl(fd, VIDIOC_QBUF, &b) < 0) return last_error("VIDIOC_QBUF");
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd, VIDIOC_STREAMON, &type) < 0) return last_error("VIDIOC_STREAMON");
        streaming_ = true;
        return {};
    }

    // Also works when nothing is streaming. The lock keeps samples from queueing buffers in the
    // middle of it; the buffers are unmapped before the request with a count of zero asks the
    // driver to free them.
    void stop_streaming() {
        std::lock_guard lock(stream_->m);
        ++stream_->generation;
        if (streaming_) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            (void)xioctl(stream_->fd, VIDIOC_STREAMOFF, &type);
        }
        for (Mapped& m : stream_->buffers)
            if (m.start != MAP_FAILED) v4l2_munmap(m.start, m.length);
        stream_->buffers.clear();
        if (streaming_) {
            v4l2_requestbuffers req{};
            req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            req.memory = V4L2_MEMORY_MMAP;
            (void)xioctl(stream_->fd, VIDIOC_REQBUFS, &req);
        }
        streaming_ = false;
    }

    std::shared_ptr<Stream> stream_;
    std::optional<std::vector<CardMode>> modes_;
    // rgb_out_ is set by convert_to_rgb32() and cleared by set_mode(); it decides whether samples
    // expand their pixels.
    bool events_ = false, streaming_ = false, rgb_out_ = false;
    uint32_t width_ = 0, height_ = 0, pitch_ = 0;
};

class V4l2CardSystem final : public CardSystem {
public:
    explicit V4l2CardSystem(std::filesystem::path dev_dir) : dev_dir_(std::move(dev_dir)) {}
    Result<std::vector<CardEntry>> list() override {
        Result<std::vector<CaptureNode>> nodes = list_capture_nodes(dev_dir_);
        if (!nodes) return make_error(nodes.error());
        std::vector<CardEntry> out;
        // The node's path serves as the entry's id, and activate() opens exactly that.
        for (const CaptureNode& n : *nodes) out.push_back({n.name, n.path.string()});
        return out;
    }
    Result<std::unique_ptr<CardDevice>> activate(const CardEntry& entry) override {
        // O_NONBLOCK is needed by read_sample(): waiting is left to poll, and dequeueing with
        // nothing there returns at once.
        const int fd = v4l2_open(entry.id.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return last_error(entry.id.c_str());
        // From here on the card owns the descriptor and closes it in its destructor.
        return std::unique_ptr<CardDevice>(std::make_unique<V4l2Card>(fd));
    }

private:
    std::filesystem::path dev_dir_;
};

}  // namespace

std::shared_ptr<CardSystem> v4l2_card_system(const std::filesystem::path& dev_dir) {
    return std::make_shared<V4l2CardSystem>(dev_dir);
}

}  // namespace quorin
