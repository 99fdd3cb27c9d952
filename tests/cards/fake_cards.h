/*
 * Plays the part of capture hardware from scripted state in memory. A test gets a device's shared
 * state from add(), fills in modes, errors and reads, and hands the system to code that lists,
 * activates and reads cards through the CardSystem and CardDevice interfaces. What that code did
 * is recorded in the same state and in the system's own counters. One mutex, shared by the system
 * and its devices, guards all of this, so a test that touches the state while another thread uses
 * the card must hold lock().
 */
#pragma once
// A capture card layer in memory: devices with their modes and a script of
// what each read answers, for the card access and reader tests.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "app/device/card_layer.h"

namespace quorin::test {

// Owns the bytes of one sample and lends them out through lock(). The view points into this
// object, so it must not be used after the sample is gone.
class FakeSample final : public CardSample {
public:
    // Without a pitch the sample offers only the packed bytes and first_line_offset has no effect.
    // The pitch is signed: for a bottom-up picture, pass a negative pitch and the offset of the
    // last stored line.
    explicit FakeSample(std::vector<uint8_t> bytes, std::optional<ptrdiff_t> pitch = std::nullopt,
                        size_t first_line_offset = 0)
        : bytes_(std::move(bytes)), pitch_(pitch), first_(first_line_offset) {}
    Result<CardBufferView> lock() override {
        ++locks;
        CardBufferView v{bytes_.data(), bytes_.size()};
        if (pitch_) {
            v.two_d = true;
            v.first_line = bytes_.data() + first_;
            v.pitch = *pitch_;
        }
        return v;
    }
    int locks = 0;

private:
    std::vector<uint8_t> bytes_;
    std::optional<ptrdiff_t> pitch_;
    size_t first_;
};

// One answer of read_sample.
struct FakeRead {
    // With an error set, the read fails and this entry's flags and sample are dropped, but
    // new_current still takes effect.
    std::optional<std::string> error;
    uint32_t flags = 0;
    std::optional<std::vector<uint8_t>> sample;  // packed bytes
    std::optional<CardMode> new_current;         // the card's mode from this read on
};

// Script and log of one device, held jointly by the test, the system and each activated device, so
// it can still be inspected after the device is destroyed.
struct FakeCardState {
    std::vector<CardMode> modes;
    CardMode current;
    // Unlike the queued reads, these are not used up: the call keeps failing until the test clears
    // the field.
    std::optional<std::string> set_mode_error, convert_error, current_error;
    bool convert_gives_no_size = false;
    std::deque<FakeRead> reads;  // then: stalled (each read waits its whole max_wait)
    // Seen by the tests.
    std::vector<CardMode> set_modes;
    std::vector<std::chrono::milliseconds> waits;
    // Counts failed and stalled reads too.
    int read_count = 0;
    bool closed = false;
};

class FakeCardDevice final : public CardDevice {
public:
    FakeCardDevice(std::shared_ptr<FakeCardState> s, std::shared_ptr<std::mutex> m) : s_(std::move(s)), m_(std::move(m)) {}
    // Takes the shared mutex, which is not recursive: destroying a device while the same thread
    // holds the system's lock() would deadlock.
    ~FakeCardDevice() override {
        std::lock_guard lock(*m_);
        s_->closed = true;
    }
    std::optional<CardMode> native_mode(size_t i) override {
        std::lock_guard lock(*m_);
        // An index past the end gives no mode, which is how a caller walking the modes finds the
        // end.
        if (i >= s_->modes.size()) return std::nullopt;
        return s_->modes[i];
    }
    Status set_mode(const CardMode& mode) override {
        std::lock_guard lock(*m_);
        // Logged before the error check, so refused modes show up in set_modes as well, while
        // current stays as it was.
        s_->set_modes.push_back(mode);
        if (s_->set_mode_error) return make_error(*s_->set_mode_error);
        s_->current = mode;
        return {};
    }
    Result<CardMode> current_mode() override {
        std::lock_guard lock(*m_);
        if (s_->current_error) return make_error(*s_->current_error);
        return s_->current;
    }
    Status convert_to_rgb32(uint32_t w, uint32_t h) override {
        std::lock_guard lock(*m_);
        if (s_->convert_error) return make_error(*s_->convert_error);
        CardMode m = s_->current;
        m.subtype = CardSubtype::rgb32;
        m.subtype_name = "RGB4";
        // The conversion still succeeds with this flag set, but current_mode() then reports 0 × 0,
        // so the caller has to get the size elsewhere.
        m.width = s_->convert_gives_no_size ? 0 : w;
        m.height = s_->convert_gives_no_size ? 0 : h;
        s_->current = m;
        return {};
    }
    Result<CardRead> read_sample(std::chrono::milliseconds max_wait) override {
        std::unique_lock lock(*m_);
        s_->waits.push_back(max_wait);
        ++s_->read_count;
        if (s_->reads.empty()) {
            // A card that went quiet: the wait runs out with nothing.
            lock.unlock();
            // Sleeps with the mutex released, so the test and other threads can reach the state
            // during a long wait.
            std::this_thread::sleep_for(max_wait);
            return CardRead{};
        }
        FakeRead r = std::move(s_->reads.front());
        s_->reads.pop_front();
        // Applied before the error check, so a read can fail and change the mode at once.
        if (r.new_current) s_->current = *r.new_current;
        if (r.error) return make_error(*r.error);
        CardRead out;
        out.flags = r.flags;
        // Derived from the read count, so timestamps rise with each read: the third gives 3 ×
        // 166,666 = 499,998. Stalled and failed reads leave gaps.
        out.timestamp = s_->read_count * 166'666;
        if (r.sample) out.sample = std::make_unique<FakeSample>(std::move(*r.sample));
        return out;
    }

private:
    std::shared_ptr<FakeCardState> s_;
    std::shared_ptr<std::mutex> m_;
};

class FakeCardSystem final : public CardSystem {
public:
    // Adds a device; its state stays readable (under lock()) by the test.
    std::shared_ptr<FakeCardState> add(const std::string& name, CardMode current = {}) {
        auto s = std::make_shared<FakeCardState>();
        s->current = std::move(current);
        std::lock_guard lock(*m_);
        devices_.push_back({name, s});
        return s;
    }
    Result<std::vector<CardEntry>> list() override {
        std::lock_guard lock(*m_);
        if (list_error) return make_error(*list_error);
        std::vector<CardEntry> out;
        // The id is the position in devices_, which activate() parses back. Devices are only ever
        // appended, so an id stays valid, and two devices of one name remain distinct.
        for (size_t i = 0; i < devices_.size(); ++i) out.push_back({devices_[i].first, std::to_string(i)});
        return out;
    }
    Result<std::unique_ptr<CardDevice>> activate(const CardEntry& e) override {
        std::lock_guard lock(*m_);
        // Counts refused attempts too, whereas activated lists only ids that got past
        // activate_error.
        ++activations;
        if (activate_error) return make_error(*activate_error);
        activated.push_back(e.id);
        return std::unique_ptr<CardDevice>(std::make_unique<FakeCardDevice>(devices_.at(std::stoul(e.id)).second, m_));
    }
    // Hold the returned lock just around direct access to the state; calling a method of the
    // system or a device under it on the same thread would deadlock.
    std::unique_lock<std::mutex> lock() { return std::unique_lock(*m_); }

    std::optional<std::string> list_error, activate_error;
    int activations = 0;
    std::vector<std::string> activated;

private:
    // Shared with the devices, so one that outlives the system still has a mutex to lock.
    std::shared_ptr<std::mutex> m_ = std::make_shared<std::mutex>();
    std::vector<std::pair<std::string, std::shared_ptr<FakeCardState>>> devices_;
};

inline CardMode mode(uint32_t w, uint32_t h, uint32_t num, uint32_t den, CardSubtype t) {
    CardMode m;
    m.width = w;
    m.height = h;
    m.fps_num = num;
    m.fps_den = den;
    m.subtype = t;
    // A subtype other than yuy2 or mjpg is named "RGB4", the same name convert_to_rgb32() gives.
    m.subtype_name = t == CardSubtype::yuy2 ? "YUYV" : t == CardSubtype::mjpg ? "MJPG" : "RGB4";
    return m;
}

}  // namespace quorin::test
