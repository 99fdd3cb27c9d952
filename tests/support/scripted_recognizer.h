#pragma once
// A recogniser that answers from a script, for every test that reads text
// without the real engine. Each call takes the next scripted answer; once the
// script is used up, the fallback answers (no words unless set).
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/ocr/recognizer.h"

namespace quorin::test {

class ScriptedRecognizer final : public TextRecognizer {
public:
    // One call as the recogniser saw it (the prepared picture, blue-green-red-alpha).
    struct Call {
        uint32_t width = 0, height = 0;
        std::vector<uint8_t> pixels;
        uint8_t grey_at(uint32_t x, uint32_t y) const { return pixels[(static_cast<size_t>(y) * width + x) * 4]; }
    };
    using Answer = Result<std::vector<EngineWord>>;
    using Responder = std::function<Answer(const Call&)>;

    // Words in pixels of the picture the recogniser is handed.
    ScriptedRecognizer& then(std::vector<EngineWord> words);
    ScriptedRecognizer& then_fail(std::string error);
    // Answers every call after the script, e.g. by the size of the crop.
    ScriptedRecognizer& otherwise(Responder responder);
    void set_max_dimension(uint32_t m);

    Result<std::vector<EngineWord>> recognize_words(std::span<const uint8_t> pixels, uint32_t width,
                                                    uint32_t height) override;
    uint32_t max_image_dimension() override;

    size_t calls() const;
    std::vector<Call> call_log() const;
    size_t dimension_queries() const;

private:
    mutable std::mutex mutex_;
    std::vector<Answer> script_;
    size_t next_ = 0;
    Responder fallback_;
    uint32_t max_dimension_ = kFallbackMaxImageDimension;
    std::vector<Call> log_;
    size_t dimension_queries_ = 0;
};

// A word with its box and engine line.
EngineWord engine_word(std::string text, double x, double y, double w, double h, uint32_t line = 0);

}  // namespace quorin::test
