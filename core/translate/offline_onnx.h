#pragma once
// The encoder and decoder sessions of an offline model on ONNX Runtime's CPU
// provider, through the run-time-loaded library.
#include <filesystem>
#include <memory>

#include "core/base/result.h"
#include "core/translate/offline_decode.h"

struct OrtEnv;

namespace quorin {

// The process's one ONNX Runtime environment ("quorin-app"), made by the first
// call that gets this far and kept for the life of the process. A failure is
// returned and the next call tries again.
Result<OrtEnv*> offline_onnx_env();

class OnnxSeq2Seq final : public Seq2SeqBackend {
public:
    // Sessions with default options; a missing file fails with
    // "File at `<path>` does not exist".
    static Result<std::unique_ptr<OnnxSeq2Seq>> open(const std::filesystem::path& encoder,
                                                     const std::filesystem::path& decoder);
    ~OnnxSeq2Seq() override;
    OnnxSeq2Seq(const OnnxSeq2Seq&) = delete;
    OnnxSeq2Seq& operator=(const OnnxSeq2Seq&) = delete;

    Status encode(std::span<const int64_t> source_ids) override;
    Result<std::span<const float>> next_token_scores(std::span<const int64_t> decoder_ids) override;

    struct Impl;

private:
    explicit OnnxSeq2Seq(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorin
