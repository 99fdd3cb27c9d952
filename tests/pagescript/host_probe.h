#pragma once
// Runs a snippet of page-script code inside a hook call with a given frame
// and recogniser, and answers what it returned. `__spend(ms)` inside the
// snippet moves the fake clock as host time (past 5000 ms the hard deadline
// has passed).
#include <memory>
#include <string>
#include <string_view>

#include "tests/pagescript/script_fixture.h"

namespace quorin::test {

class HostProbe {
public:
    explicit HostProbe(std::string_view preamble = "")
        : script_(load_script(std::string(preamble) +
                                  "\npages.add({id: 'p', present(f, a) { return new Function('f', a.code)(f); }});"
                                  "\npages.add({id: 'late', present(f, a) { globalThis.__late = undefined; __spend(5001);"
                                  " globalThis.__late = new Function('f', a.code)(f); for (;;) {} }});"
                                  "\npages.add({id: 'out', present() { return globalThis.__late; }});",
                              fake_clock_options(clock_))) {}

    // The hook's answer; null when the call failed.
    Json run(std::string_view code, const std::shared_ptr<const Frame>& frame, TextRecognizer* recognizer = nullptr) {
        return call_page_hook(script_, "p", "present", frame, recognizer, Json{{"code", std::string(code)}});
    }
    // What the snippet returned when run after the call's hard deadline (the
    // call itself is then stopped; null when it was stopped before the
    // snippet ended).
    Json run_late(std::string_view code, const std::shared_ptr<const Frame>& frame,
                  TextRecognizer* recognizer = nullptr) {
        call_page_hook(script_, "late", "present", frame, recognizer, Json{{"code", std::string(code)}});
        return call_page_hook(script_, "out", "present", frame, nullptr, nullptr);
    }
    // The error text of a call that throws, "" when it did not.
    std::string thrown(std::string_view code, const std::shared_ptr<const Frame>& frame) {
        const std::string wrapped = "try { " + std::string(code) + "; return ''; } catch (e) { return e.name; }";
        const Json j = run(wrapped, frame);
        return j.is_string() ? j.get<std::string>() : "(no answer)";
    }
    PageScript& script() { return script_; }

private:
    FakeClock clock_;
    PageScript script_;
};

// A frame of one grey with some pixels painted.
struct PaintedFrame {
    std::shared_ptr<Frame> frame;
    PaintedFrame(uint32_t w, uint32_t h, uint8_t grey = 0) : frame(std::make_shared<Frame>(grey_frame(w, h, grey))) {
        frame->seq = 1;
    }
    PaintedFrame& set(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = &frame->pixels[(static_cast<size_t>(y) * frame->width + x) * 4];
        p[0] = r;
        p[1] = g;
        p[2] = b;
        return *this;
    }
    PaintedFrame& fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
        for (uint32_t yy = y; yy < y + h; ++yy)
            for (uint32_t xx = x; xx < x + w; ++xx) set(xx, yy, r, g, b);
        return *this;
    }
    RgbaView view() const { return RgbaView(frame->pixels.data(), frame->width, frame->height); }
    std::shared_ptr<const Frame> shared() const { return frame; }
};

}  // namespace quorin::test
