#include "tests/support/scripted_recognizer.h"

namespace quorin::test {

ScriptedRecognizer& ScriptedRecognizer::then(std::vector<EngineWord> words) {
    std::lock_guard lock(mutex_);
    script_.emplace_back(std::move(words));
    return *this;
}

ScriptedRecognizer& ScriptedRecognizer::then_fail(std::string error) {
    std::lock_guard lock(mutex_);
    script_.emplace_back(make_error(std::move(error)));
    return *this;
}

ScriptedRecognizer& ScriptedRecognizer::otherwise(Responder responder) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(responder);
    return *this;
}

void ScriptedRecognizer::set_max_dimension(uint32_t m) {
    std::lock_guard lock(mutex_);
    max_dimension_ = m;
}

Result<std::vector<EngineWord>> ScriptedRecognizer::recognize_words(std::span<const uint8_t> pixels, uint32_t width,
                                                                    uint32_t height) {
    Call call{width, height, std::vector<uint8_t>(pixels.begin(), pixels.end())};
    Responder fallback;
    {
        std::lock_guard lock(mutex_);
        log_.push_back(call);
        if (next_ < script_.size()) return script_[next_++];
        fallback = fallback_;
    }
    if (fallback) return fallback(call);
    return std::vector<EngineWord>{};
}

uint32_t ScriptedRecognizer::max_image_dimension() {
    std::lock_guard lock(mutex_);
    ++dimension_queries_;
    return max_dimension_;
}

size_t ScriptedRecognizer::calls() const {
    std::lock_guard lock(mutex_);
    return log_.size();
}

std::vector<ScriptedRecognizer::Call> ScriptedRecognizer::call_log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

size_t ScriptedRecognizer::dimension_queries() const {
    std::lock_guard lock(mutex_);
    return dimension_queries_;
}

EngineWord engine_word(std::string text, double x, double y, double w, double h, uint32_t line) {
    return EngineWord{std::move(text), x, y, w, h, line};
}

}  // namespace quorin::test
