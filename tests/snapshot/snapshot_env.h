#pragma once
// What the snapshot tests share: a recogniser factory over one scripted
// recogniser the test keeps, and pictures with words of known places.
#include <memory>

#include "core/snapshot/pipeline.h"
#include "tests/support/frames.h"
#include "tests/support/gate.h"
#include "tests/support/scripted_recognizer.h"

namespace quorin::test {

// Hands the pipeline a recogniser that forwards to `shared`.
inline RecognizerFactory scripted_factory(std::shared_ptr<ScriptedRecognizer> shared) {
    class Forward final : public TextRecognizer {
    public:
        explicit Forward(std::shared_ptr<ScriptedRecognizer> r) : r_(std::move(r)) {}
        Result<std::vector<EngineWord>> recognize_words(std::span<const uint8_t> p, uint32_t w, uint32_t h) override {
            return r_->recognize_words(p, w, h);
        }
        uint32_t max_image_dimension() override { return r_->max_image_dimension(); }

    private:
        std::shared_ptr<ScriptedRecognizer> r_;
    };
    return [shared]() -> Result<TextRecognizerHandle> { return TextRecognizerHandle(std::make_unique<Forward>(shared)); };
}

// A recogniser that reads the given words in its first pass and nothing after.
inline std::shared_ptr<ScriptedRecognizer> reading(std::vector<EngineWord> words) {
    auto r = std::make_shared<ScriptedRecognizer>();
    r->then(std::move(words));
    return r;
}

// Holds a factory call until the gate opens, so a test can keep a snapshot running.
inline RecognizerFactory held_at(Gate& gate, RecognizerFactory inner) {
    return [&gate, inner]() {
        gate.pass();
        return inner();
    };
}

}  // namespace quorin::test
