/*
 * Runs a translation model's encoder and decoder sessions through ONNX Runtime's C interface.
 * open() makes both sessions on the shared environment. encode() must succeed first for each text:
 * it runs the encoder once and keeps the output and the mask as tensors in Impl, which
 * next_token_scores() then feeds to the decoder at every step together with the ids chosen so far.
 * The input tensors own no data but look into vectors of Impl, so a tensor has to go before its
 * vector is refilled. Statuses from the runtime pass through failure(), which turns them into text
 * and releases them.
 */
#include "core/translate/offline_onnx.h"

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/onnx_runtime.h"

namespace quorin {
namespace {

// The message of a failed call, the status released.
std::optional<std::string> failure(const OrtApi* api, OrtStatus* status) {
    // The runtime reports success as a null status, so there is nothing to release here.
    if (status == nullptr) return std::nullopt;
    std::string text = api->GetErrorMessage(status);
    api->ReleaseStatus(status);
    return text;
}

// unique_ptr skips the deleter for a null pointer, so the empty values in Impl may carry a null
// `api`; assigning a real value brings its own deleter along.
struct ValueDeleter {
    const OrtApi* api;
    void operator()(OrtValue* v) const { api->ReleaseValue(v); }
};
using Value = std::unique_ptr<OrtValue, ValueDeleter>;

std::string shape_text(const std::vector<int64_t>& dims) {
    std::string s = "[";
    for (size_t i = 0; i < dims.size(); ++i) s += (i ? ", " : "") + std::to_string(dims[i]);
    return s + "]";
}

// A float32 tensor of shape [1, rows, width]: its data and width, or an
// error naming `what` (a wrong shape would be read past its end).
struct FloatRows {
    // Points into the tensor's own buffer, so it must not be used after the OrtValue is released.
    float* data = nullptr;
    int64_t width = 0;
    std::vector<int64_t> dims;
};

// `rows` is the length the caller expects, while the third dimension is free and is returned;
// `width` is just the letter that stands for it in the error text.
Result<FloatRows> float_rows(const OrtApi* api, OrtValue* value, int64_t rows, const char* what, const char* width) {
    OrtTensorTypeAndShapeInfo* info = nullptr;
    if (auto e = failure(api, api->GetTensorTypeAndShape(value, &info))) return make_error(*e);
    size_t count = 0;
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    FloatRows out;
    // Errors are held in `e` rather than returned at once, so that `info` is released on one path
    // whatever fails.
    std::optional<std::string> e = failure(api, api->GetDimensionsCount(info, &count));
    out.dims.resize(count);
    if (!e) e = failure(api, api->GetDimensions(info, out.dims.data(), count));
    if (!e) e = failure(api, api->GetTensorElementType(info, &type));
    api->ReleaseTensorTypeAndShapeInfo(info);
    if (e) return make_error(*e);
    if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) return make_error(std::string(what) + ": not float32");
    const std::vector<int64_t>& d = out.dims;
    // The callers work out offsets from `rows` and the width, so the shape must match exactly: for
    // 7 ids, [1, 7, 512] passes and [1, 6, 512] or [7, 512] is refused.
    if (d.size() != 3 || d[0] != 1 || d[1] != rows || d[2] <= 0)
        return make_error(std::string(what) + ": shape " + shape_text(d) + " instead of [1, " + std::to_string(rows) +
                          ", " + width + "]");
    out.width = d[2];
    if (auto e2 = failure(api, api->GetTensorMutableData(value, reinterpret_cast<void**>(&out.data))))
        return make_error(*e2);
    return out;
}

}  // namespace

struct OnnxSeq2Seq::Impl {
    const OrtApi* api = nullptr;
    OrtSession* encoder = nullptr;
    OrtSession* decoder = nullptr;
    OrtMemoryInfo* memory = nullptr;

    // The current text: source ids, its mask and the encoder's output, with
    // tensors over them that every decoder step reuses.
    std::vector<int64_t> source;
    std::vector<int64_t> mask;
    std::vector<float> hidden;
    Value mask_value{nullptr, ValueDeleter{}};
    Value hidden_value{nullptr, ValueDeleter{}};
    // The decoder's input ids are copied here because the runtime takes a mutable pointer and the
    // caller's span is const.
    std::vector<int64_t> sequence;
    Value logits{nullptr, ValueDeleter{}};  // kept for the span handed out

    // Also runs when open() fails half way, hence the null checks. The tensors go first, before
    // the memory description and the sessions.
    ~Impl() {
        logits.reset();
        hidden_value.reset();
        mask_value.reset();
        if (memory) api->ReleaseMemoryInfo(memory);
        if (decoder) api->ReleaseSession(decoder);
        if (encoder) api->ReleaseSession(encoder);
    }

    // Wraps the caller's buffer without copying it: `data` must stay in place, unmoved and
    // unresized, for as long as the returned value is in use.
    Result<Value> tensor(void* data, size_t bytes, const std::vector<int64_t>& shape, ONNXTensorElementDataType type) {
        OrtValue* v = nullptr;
        if (auto e = failure(api, api->CreateTensorWithDataAsOrtValue(memory, data, bytes, shape.data(), shape.size(),
                                                                      type, &v)))
            return make_error(*e);
        return Value(v, ValueDeleter{api});
    }
};

Result<OrtEnv*> offline_onnx_env() {
    static std::mutex mutex;
    static OrtEnv* env = nullptr;  // never released: sessions may outlive any owner
    std::lock_guard lock(mutex);
    if (env != nullptr) return env;
    Result<const OrtApi*> api = onnx_runtime_api();
    if (!api) return Error{api.error()};
    OrtEnv* made = nullptr;
    if (auto e = failure(*api, (*api)->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "quorin-app", &made))) return make_error(*e);
    // The runtime would otherwise send usage events to its maker's collector.
    if (auto e = failure(*api, (*api)->DisableTelemetryEvents(made))) {
        (*api)->ReleaseEnv(made);
        return make_error(*e);
    }
    // Stored only once telemetry is off, so no caller is handed an environment that still reports;
    // after a failure `env` stays null.
    env = made;
    return env;
}

OnnxSeq2Seq::OnnxSeq2Seq(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OnnxSeq2Seq::~OnnxSeq2Seq() = default;

Result<std::unique_ptr<OnnxSeq2Seq>> OnnxSeq2Seq::open(const std::filesystem::path& encoder,
                                                       const std::filesystem::path& decoder) {
    Result<OrtEnv*> env = offline_onnx_env();
    if (!env) return Error{env.error()};
    auto impl = std::make_unique<Impl>();
    impl->api = *onnx_runtime_api();
    const OrtApi* api = impl->api;
    // Each session is written straight into Impl, so if the decoder fails to load, ~Impl releases
    // the encoder already made.
    for (auto [path, session] : {std::pair{&encoder, &impl->encoder}, std::pair{&decoder, &impl->decoder}}) {
        std::error_code ec;
        if (!std::filesystem::exists(*path, ec)) return make_error("File at `" + path->string() + "` does not exist");
        OrtSessionOptions* options = nullptr;
        if (auto e = failure(api, api->CreateSessionOptions(&options))) return make_error(*e);
        std::optional<std::string> e = failure(api, api->CreateSession(*env, path->c_str(), options, session));
        api->ReleaseSessionOptions(options);
        if (e) return make_error(*e);
    }
    if (auto e = failure(api, api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &impl->memory)))
        return make_error(*e);
    return std::unique_ptr<OnnxSeq2Seq>(new OnnxSeq2Seq(std::move(impl)));
}

Status OnnxSeq2Seq::encode(std::span<const int64_t> source_ids) {
    Impl& m = *impl_;
    const OrtApi* api = m.api;
    // The old tensors go before their vectors are refilled. It also means that an encode() that
    // fails leaves hidden_value null, and next_token_scores() then refuses to run on the previous
    // text's state.
    m.logits.reset();
    m.hidden_value.reset();
    m.mask_value.reset();
    m.source.assign(source_ids.begin(), source_ids.end());
    // One text without padding, so every position counts: 3 ids give the mask 1, 1, 1 and the
    // shape [1, 3].
    m.mask.assign(source_ids.size(), 1);
    const auto n = static_cast<int64_t>(source_ids.size());
    const std::vector<int64_t> shape{1, n};
    Result<Value> ids = m.tensor(m.source.data(), m.source.size() * sizeof(int64_t), shape,
                                 ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
    if (!ids) return Error{ids.error()};
    Result<Value> mask = m.tensor(m.mask.data(), m.mask.size() * sizeof(int64_t), shape,
                                  ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
    if (!mask) return Error{mask.error()};

    const char* input_names[] = {"input_ids", "attention_mask"};
    const OrtValue* inputs[] = {ids->get(), mask->get()};
    const char* output_names[] = {"last_hidden_state"};
    OrtValue* out = nullptr;
    if (auto e = failure(api, api->Run(m.encoder, nullptr, input_names, inputs, 2, output_names, 1, &out)))
        return make_error(*e);
    // Owned before the shape is checked, so the error returns below release it too.
    Value output(out, ValueDeleter{api});
    Result<FloatRows> rows = float_rows(api, out, n, "the encoder's output", "H");
    if (!rows) return Error{rows.error()};
    // The output is copied because its tensor is released on return: 5 ids at width 512 make 2560
    // floats, wrapped again below under the same shape.
    m.hidden.assign(rows->data, rows->data + n * rows->width);

    Result<Value> hidden = m.tensor(m.hidden.data(), m.hidden.size() * sizeof(float), rows->dims,
                                    ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    if (!hidden) return Error{hidden.error()};
    m.hidden_value = std::move(hidden).value();
    m.mask_value = std::move(mask).value();
    return {};
}

// Runs the decoder over the whole sequence each time, as no state of earlier steps is kept. The
// returned span looks into `logits`, so it ends with the next call to this method or to encode().
Result<std::span<const float>> OnnxSeq2Seq::next_token_scores(std::span<const int64_t> decoder_ids) {
    Impl& m = *impl_;
    const OrtApi* api = m.api;
    if (!m.hidden_value) return make_error("the decoder ran before the encoder");
    m.logits.reset();
    m.sequence.assign(decoder_ids.begin(), decoder_ids.end());
    const auto length = static_cast<int64_t>(decoder_ids.size());
    Result<Value> ids = m.tensor(m.sequence.data(), m.sequence.size() * sizeof(int64_t), {1, length},
                                 ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
    if (!ids) return Error{ids.error()};

    const char* input_names[] = {"input_ids", "encoder_hidden_states", "encoder_attention_mask"};
    const OrtValue* inputs[] = {ids->get(), m.hidden_value.get(), m.mask_value.get()};
    const char* output_names[] = {"logits"};
    OrtValue* out = nullptr;
    if (auto e = failure(api, api->Run(m.decoder, nullptr, input_names, inputs, 3, output_names, 1, &out)))
        return make_error(*e);
    m.logits = Value(out, ValueDeleter{api});
    Result<FloatRows> rows = float_rows(api, out, length, "the decoder's logits", "V");
    if (!rows) return Error{rows.error()};
    // The decoder scores every position, and the last row holds the scores for the token that
    // follows: with 3 ids and a width of 100, the span starts at float 200 and has 100 entries. At
    // least one id is therefore needed.
    return std::span<const float>(rows->data + (length - 1) * rows->width, static_cast<size_t>(rows->width));
}

}  // namespace quorin
