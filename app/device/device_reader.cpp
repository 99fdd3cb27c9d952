/*
 * Runs the capture of one card on its own thread, from opening it to publishing into the FrameHub.
 * The thread body needs true from open before its first read, since opened_ is used without a
 * check afterwards, and then calls read_once until that answers false or the stop flag is set. A
 * sample passes from read_once to handle_sample, which copies it once and publishes an engine
 * frame, a preview or both, as they fall due. Failures to open or read become the hub's status
 * text, which the single-frame grab reuses for its error.
 */
#include "app/device/device_reader.h"

#include <cstdio>
#include <system_error>

#include "core/base/diag.h"
#include "core/frames/conversions.h"

namespace quorin {
namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The # adds the 0x prefix, so both end flags together read "flags 0x3".
std::string flags_text(uint32_t flags) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "flags %#x", flags);
    return buf;
}

double ms_of(Clock::Duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

const std::string kBusySentence =
    "another app is using it (OBS's Video Capture Device keeps it to itself) \u2014 pick the card's OBS source "
    "(\U0001F4FA) instead";

}  // namespace

// Totals and maxima belong to one window of at least a second and are cleared once its line is
// made. The first instant and timestamp stay for the reader's life, so drift builds up across
// windows.
std::optional<std::string> log_device_line(DeviceReadStats& s, Clock::Duration wait, int64_t timestamp,
                                           Clock::TimePoint now) {
    ++s.reads;
    s.wait_total += wait;
    if (wait > s.wait_max) s.wait_max = wait;
    if (!s.first_instant) {
        s.first_instant = now;
        s.first_timestamp = timestamp;
    }
    const Clock::Duration window = now - s.window_start;
    if (window < std::chrono::seconds(1)) return std::nullopt;
    const double reads = s.reads == 0 ? 1.0 : s.reads;
    const double secs = std::chrono::duration<double>(window).count();
    const int64_t since_first =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - *s.first_instant).count();
    // Timestamps count 100 ns, so 10'000 make a millisecond. After 5000 ms on our clock, a
    // timestamp advance of 49'900'000 is 4990 ms and the drift is 10 ms: the card's time lags
    // ours.
    const int64_t drift = since_first - (timestamp - s.first_timestamp) / 10'000;
    char line[320];
    std::snprintf(line, sizeof line,
                  "%.1f fps | wait for frame avg %.1f ms max %.1f | our work avg %.1f ms max %.1f | drift %lld ms | "
                  "copies skipped %u",
                  s.reads / secs, ms_of(s.wait_total) / reads, ms_of(s.wait_max), ms_of(s.work_total) / reads,
                  ms_of(s.work_max), static_cast<long long>(drift), s.skipped);
    s.window_start = now;
    // read_once calls this before it handles the sample, so the work on the read that closes a
    // window is counted in the next one.
    s.wait_total = s.wait_max = s.work_total = s.work_max = {};
    s.reads = s.skipped = 0;
    return std::string(line);
}

DeviceReader::DeviceReader(DeviceReaderJob job, DeviceReaderTiming timing)
    : job_(std::move(job)), timing_(std::move(timing)), stats_on_(diag_enabled(DiagSwitch::Debug)) {}

void DeviceReader::show_capturing() {
    set_capture_status(*job_.hub, "Capturing device " + quoted(job_.name) + " (" + std::to_string(opened_->width) +
                                      "\u00d7" + std::to_string(opened_->height) + ")");
}

// A mode can be accepted and still fail on reading, so an attempt counts as good after its first
// answer. A failed attempt's device is destroyed at the end of its pass, before the next one
// activates the card again.
bool DeviceReader::open(const std::atomic<bool>& stop) {
    std::string last_error;
    for (bool choose_native : {true, false}) {
        Result<OpenedDevice> opened = open_capture_device(*job_.system, job_.name, choose_native, job_.want_4k);
        if (!opened) {
            last_error = opened.error();
            continue;
        }
        // A test read: the first answer of the card, looked at only for failure.
        std::optional<std::string> failed;
        for (;;) {
            // Empty waits repeat without a limit, so for a silent card this check is the way out,
            // at most about one poll after the stop.
            if (stop.load()) return false;
            Result<CardRead> r = opened->reader->read_sample(timing_.poll);
            if (!r) failed = r.error();
            else if (r->flags & kCardReadError) failed = flags_text(r->flags);
            else if (!r->sample && r->flags == 0) continue;  // nothing yet within the wait
            break;
        }
        if (failed) {
            last_error = *failed;
            continue;
        }
        opened_ = std::move(*opened);
        break;
    }
    if (!opened_) {
        // By now last_error holds the second attempt's text, the first one's being overwritten.
        // Either mark in it replaces the whole text with the busy sentence.
        if (last_error.find("0xC00D3704") != std::string::npos || last_error.find(kCardBusyMark) != std::string::npos)
            last_error = kBusySentence;
        set_capture_status(*job_.hub, "Capture device " + quoted(job_.name) + ": " + last_error);
        // The pause keeps the supervisor from reopening a missing card every second.
        const auto until = timing_.clock->now() + std::chrono::seconds(2);
        while (!stop.load() && timing_.clock->now() < until) timing_.clock->sleep_for(std::chrono::milliseconds(100));
        // The pause above sleeps in steps of 100 ms, so a stop cuts it short.
        return false;
    }
    show_capturing();
    if (stats_on_)
        diag_line("device", "reading " + std::to_string(opened_->width) + "x" + std::to_string(opened_->height) +
                                " as " + format_name(opened_->format));
    const int64_t now = timing_.clock->now_ms();
    // Set back by a second, so the first sample is judged as if the last publishing were 1000 ms
    // ago.
    last_engine_ms_ = last_preview_ms_ = now - 1000;
    // The first window starts after the opening, which keeps the time spent there out of the first
    // rate.
    stats_.window_start = timing_.clock->now();
    return true;
}

// The order of the steps matters: an ended stream is dealt with before a changed format, and a
// changed format before the sample, which is read by opened_'s size and format.
bool DeviceReader::read_once() {
    const Clock::TimePoint before = timing_.clock->now();
    Result<CardRead> r = opened_->reader->read_sample(timing_.poll);
    // Waits that ran out empty are left out, so the averages describe reads that brought a sample,
    // a flag or an error.
    if (stats_on_ && (!r || r->sample || r->flags)) {
        const Clock::TimePoint after = timing_.clock->now();
        if (auto line = log_device_line(stats_, after - before, r ? r->timestamp : 0, after)) diag_line("device", *line);
    }
    std::optional<std::string> ended;
    // A sample arriving with one of these flags is dropped with the read.
    if (!r) ended = r.error();
    else if (r->flags & (kCardReadError | kCardEndOfStream)) ended = flags_text(r->flags);
    if (ended) {
        set_capture_status(*job_.hub, "Capture device " + quoted(job_.name) + " stopped sending frames (" + *ended + ")");
        return false;
    }
    // The new size and format must be in opened_ before this read's sample is copied, or its rows
    // would be cut by the old ones.
    if (r->flags & (kCardNativeTypeChanged | kCardCurrentTypeChanged)) {
        std::optional<CurrentFormat> now = current_device_format(*opened_->reader);
        if (!now) {
            set_capture_status(*job_.hub, "Capture device " + quoted(job_.name) + " changed its picture: opening it again");
            return false;
        }
        opened_->width = now->width;
        opened_->height = now->height;
        opened_->format = now->format;
        show_capturing();
    }
    if (r->sample) {
        const Clock::TimePoint start = timing_.clock->now();
        handle_sample(*r->sample);
        if (stats_on_) {
            const Clock::Duration work = timing_.clock->now() - start;
            stats_.work_total += work;
            if (work > stats_.work_max) stats_.work_max = work;
        }
    }
    return true;
}

void DeviceReader::publish_yuy2_preview(std::vector<uint8_t> bytes, YuvColor color, int64_t now) {
    FrameHub& hub = *job_.hub;
    const uint32_t w = opened_->width, h = opened_->height;
    // Compares under the slot's access with the picture last published there; the pointer is null
    // while there is none.
    const bool same = hub.yuy2.with([&](const Numbered<Yuy2Frame>& slot) {
        const Yuy2Frame* p = slot.picture.get();
        return p && p->width == w && p->height == h && p->data == bytes;
    });
    // last_preview_ms_ stays as it was, so a still picture is compared again on the next sample
    // and a change shows without a new waiting time.
    if (same) {
        ++stats_.skipped;
        return;
    }
    last_preview_ms_ = now;
    publish_yuy2_frame(hub, Yuy2Frame{std::move(bytes), w, h, color.bt709, color.full_range});
}

void DeviceReader::handle_sample(CardSample& sample) {
    FrameHub& hub = *job_.hub;
    const int64_t now = timing_.clock->now_ms();
    // Both questions come before the sample is locked, so one that nobody is due to get costs no
    // copy.
    const bool engine_due = frame_due(hub, now - last_engine_ms_);
    const bool preview = preview_due(hub, now - last_preview_ms_, previews_wanted(hub, timing_.page_ms()));
    if (!engine_due && !preview) return;  // released unread
    const uint32_t w = opened_->width, h = opened_->height;

    if (const auto* yuy2 = std::get_if<DeviceYuy2>(&opened_->format)) {
        Result<std::vector<uint8_t>> bytes = read_device_frame(sample, w, h, 2);
        // A refused copy leaves both publishing times untouched, so the next sample can take its
        // place.
        if (!bytes) return;
        // The engine's conversion has to come first: it reads the bytes, which the preview then
        // takes over by move.
        if (engine_due) {
            last_engine_ms_ = now;
            publish_frame(hub, frame_pixels_from_yuy2(*bytes, w, h, yuy2->color));
        }
        if (preview) publish_yuy2_preview(std::move(*bytes), yuy2->color, now);
        return;
    }

    Result<std::vector<uint8_t>> bytes = read_device_frame(sample, w, h, 4);
    if (!bytes) return;
    std::vector<uint8_t>& px = *bytes;
    // Here the preview goes first, the reverse of the YUY2 case, because the engine's frame takes
    // over the pixel buffer itself.
    if (preview) {
        // YUY2 shares U and V between two pixels, so an odd width can't be packed and goes out as
        // a preview picture instead.
        if (w % 2 != 0) {
            last_preview_ms_ = now;
            publish_preview_picture(hub, downscale_to_max_width(px, w, h, static_cast<size_t>(w) * 4, true));
        } else {
            publish_yuy2_preview(bgra_to_yuy2(px, w, h), YuvColor{true, false}, now);
        }
    }
    if (engine_due) {
        last_engine_ms_ = now;
        publish_frame(hub, frame_pixels_in_place(std::move(px), w, h, RowForm::bgrx));
    }
}

// The reader lives on this stack, so returning destroys it together with its opened device. A stop
// is noticed between two reads, after at most one poll and the handling of a sample.
void run_device_reader(DeviceReaderJob job, const std::atomic<bool>& stop, const DeviceReaderTiming& timing) {
    DeviceReader reader(std::move(job), timing);
    if (!reader.open(stop)) return;
    while (!stop.load())
        if (!reader.read_once()) return;
}

namespace {

class DeviceReaderWorker final : public SourceWorker {
public:
    // The closure holds the job and its shared pointers, which keeps hub and system alive for the
    // thread. The clock is a plain pointer and must outlive it.
    DeviceReaderWorker(DeviceReaderJob job, DeviceReaderTiming timing)
        : thread_("device-reader", [job = std::move(job), timing = std::move(timing)](WorkerControl& control) {
              run_device_reader(job, control.stop_flag(), timing);
          }) {}
    bool alive() const override { return thread_.alive(); }
    void request_stop() override { thread_.request_stop(); }
    bool join_for(std::chrono::milliseconds limit) override { return thread_.join_for(limit); }

private:
    WorkerThread thread_;
};

}  // namespace

std::unique_ptr<SourceWorker> start_device_reader(std::shared_ptr<CardSystem> system, const std::string& name,
                                                  std::shared_ptr<FrameHub> hub, bool want_4k,
                                                  DeviceReaderTiming timing) {
    // Failure to start a thread arrives as std::system_error and becomes a null result; other
    // exceptions pass on to the caller.
    try {
        return std::make_unique<DeviceReaderWorker>(DeviceReaderJob{name, std::move(hub), std::move(system), want_4k},
                                                    std::move(timing));
    } catch (const std::system_error& e) {
        diag_line("device", std::string("no reader thread: ") + e.what());
        return nullptr;
    }
}

Result<std::shared_ptr<const Frame>> grab_device_frame(std::shared_ptr<CardSystem> system, const std::string& name,
                                                       DeviceReaderTiming timing) {
    auto hub = std::make_shared<FrameHub>(nullptr);
    Clock& clock = *timing.clock;
    std::unique_ptr<SourceWorker> reader = start_device_reader(std::move(system), name, hub, false, timing);
    if (!reader) return make_error("no frame from the device: no reader thread");
    const auto start = clock.now();
    std::shared_ptr<const Frame> frame;
    for (;;) {
        frame = latest_frame(*hub);
        // Three ways out: a frame, a reader that ended by itself, for example because the card is
        // missing, or 8 s gone by.
        if (frame || !reader->alive() || clock.now() - start > std::chrono::seconds(8)) break;
        clock.sleep_for(std::chrono::milliseconds(50));
    }
    // The reader may have published while it ended.
    if (!frame) frame = latest_frame(*hub);
    (void)stop_source_worker(*reader, std::chrono::milliseconds(6000));
    // The reader's last status text gives the reason, such as a device that was not found.
    if (!frame) return make_error("no frame from the device: " + hub->capture_status.copy());
    return frame;
}

}  // namespace quorin
