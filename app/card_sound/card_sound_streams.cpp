/*
 * Carries sound from a named input to the default output through one queue guarded by a mutex.
 * open_card_sound_streams looks up both devices, builds the shared queue, volume, counters and
 * failure flag, and gives each callback its own state object. On each input block
 * push_card_samples resamples to the output's layout, queues the result and trims the oldest
 * sound; pull_card_samples drains the queue once enough has gathered. The resampler and the
 * scratch buffers belong to one callback each, so they need no lock, while volume, counters and
 * failure flag are atomics.
 */
#include "app/card_sound/card_sound_streams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorin {

std::string_view sound_format_name(SoundFormat f) {
    switch (f) {
    case SoundFormat::I8: return "I8";
    case SoundFormat::I16: return "I16";
    case SoundFormat::I24: return "I24";
    case SoundFormat::I32: return "I32";
    case SoundFormat::I64: return "I64";
    case SoundFormat::U8: return "U8";
    case SoundFormat::U16: return "U16";
    case SoundFormat::U24: return "U24";
    case SoundFormat::U32: return "U32";
    case SoundFormat::U64: return "U64";
    case SoundFormat::F32: return "F32";
    case SoundFormat::F64: return "F64";
    case SoundFormat::DsdU8: return "DsdU8";
    case SoundFormat::DsdU16: return "DsdU16";
    case SoundFormat::DsdU32: return "DsdU32";
    }
    // Reached only by a value outside the enumerators. With no default label, compilers can warn
    // when a new format is missing from the switch.
    return "?";
}

void SampleRing::push_back(std::span<const float> samples) {
    // The ring at least doubles, so a run of pushes seldom copies: with 8 slots, 6 of them used, a
    // push of 5 needs 11 and grows the ring to 16.
    if (size_ + samples.size() > ring_.size()) {
        std::vector<float> grown(std::max(ring_.size() * 2, size_ + samples.size()));
        // Lays the old samples out from index 0, oldest first, reading through the old head, so
        // head_ may only be reset afterwards. On the first growth size_ is 0, so the modulo by an
        // empty ring is not reached.
        for (size_t i = 0; i < size_; ++i) grown[i] = ring_[(head_ + i) % ring_.size()];
        ring_ = std::move(grown);
        head_ = 0;
    }
    const size_t n = ring_.size();
    // The first free slot, which may lie before the head: with 8 slots, head 6 and 3 samples it is
    // 1.
    size_t tail = (head_ + size_) % n;
    for (float s : samples) {
        ring_[tail] = s;
        if (++tail == n) tail = 0;
    }
    size_ += samples.size();
}

// The caller must check size() first: on an empty ring size_ would wrap around to a huge count.
float SampleRing::pop_front() {
    const float s = ring_[head_];
    if (++head_ == ring_.size()) head_ = 0;
    --size_;
    return s;
}

void SampleRing::drop_front(size_t n) {
    n = std::min(n, size_);
    // Also keeps the modulo below away from a ring that has no storage yet, since n is then cut to
    // 0.
    if (n == 0) return;
    head_ = (head_ + n) % ring_.size();
    size_ -= n;
}

uint64_t card_sound_capacity(uint32_t rate, uint16_t channels) {
    // Widened to 64 bits before multiplying, so a high rate with many channels can't overflow.
    // 48000 Hz stereo gives 11520 samples.
    return static_cast<uint64_t>(rate) * channels * 12 / 100;
}

uint64_t card_sound_start_threshold(uint32_t rate, uint16_t channels) {
    // A quarter of the capacity: 48000 Hz stereo gives 2880 samples.
    return static_cast<uint64_t>(rate) * channels * 3 / 100;
}

// Steps through the block in input frames and carries the fraction over to the next call. From
// 24000 to 48000 Hz the step is 0.5: a first block of 4 frames is read at 0, 0.5 and so on to 3.0,
// giving 7 frames, and leaves position at 3.5 - 4 = -0.5. The next block then starts halfway
// between the saved frame and its own first one, and gives 8.
void resample_samples(std::span<const float> in, uint16_t in_channels, uint32_t in_rate, uint16_t out_channels,
                      uint32_t out_rate, CardResampler& r, std::vector<float>& out) {
    // A zero input rate would make the step 0 and the loop endless; the other zeros would divide
    // by zero or leave nothing to write.
    if (in_channels == 0 || in_rate == 0 || out_rate == 0 || out_channels == 0) return;
    const size_t frames = in.size() / in_channels;
    if (frames < 1) return;
    // Covers the first block and a changed channel count: the history becomes one silent frame,
    // long enough for every index used below.
    if (r.previous.size() != in_channels) r.previous.assign(in_channels, 0.0f);
    const double step = static_cast<double>(in_rate) / static_cast<double>(out_rate);
    const double last = static_cast<double>(frames - 1);
    while (r.position <= last) {
        const double gf = std::floor(r.position);
        const auto g = static_cast<int64_t>(gf);
        const float t = static_cast<float>(r.position - gf);
        for (uint16_t c = 0; c < out_channels; ++c) {
            // Output channels beyond the input's repeat its last one, so mono reaches both
            // speakers; input channels beyond the output's are left out, not mixed in.
            const size_t s = std::min<size_t>(c, in_channels - 1);
            // g is never below -1, because the loop ends past the last frame and position then
            // drops by exactly the frame count.
            const float a = g < 0 ? r.previous[s] : in[static_cast<size_t>(g) * in_channels + s];
            if (g + 1 < static_cast<int64_t>(frames)) {
                const float b = in[static_cast<size_t>(g + 1) * in_channels + s];
                out.push_back(a + (b - a) * t);
            } else {
                // Reached only when position is exactly the last frame, so t is 0 and no following
                // frame is needed.
                out.push_back(a);
            }
        }
        r.position += step;
    }
    std::copy(in.begin() + static_cast<ptrdiff_t>((frames - 1) * in_channels),
              in.begin() + static_cast<ptrdiff_t>(frames * in_channels), r.previous.begin());
    r.position -= static_cast<double>(frames);
}

void push_card_samples(CardSoundInput& st, std::span<const float> block) {
    st.counters->samples_in.fetch_add(block.size());
    st.out.clear();
    // Done before the lock is taken, so the output callback waits only for the copy into the
    // queue. st.out is cleared first because the resampler appends.
    resample_samples(block, st.in_channels, st.in_rate, st.out_channels, st.out_rate, st.resampler, st.out);
    CardSoundQueue& q = *st.queue;
    std::lock_guard lock(q.m);
    q.samples.push_back(st.out);
    const uint64_t len = q.samples.size();
    // When the input runs ahead of the speakers the oldest sound goes, which keeps the delay
    // bounded.
    const uint64_t excess = len > q.capacity ? len - q.capacity : 0;
    // Whole frames only, so the channels never swap.
    const uint64_t ch = st.out_channels == 0 ? 1 : st.out_channels;
    // With two channels an excess of 3 drops 2, so the queue may stay over capacity by less than
    // one frame.
    q.samples.drop_front(static_cast<size_t>(excess - excess % ch));
}

void pull_card_samples(CardSoundOutput& st, std::span<float> buffer) {
    CardSoundQueue& q = *st.queue;
    std::lock_guard lock(q.m);
    const float volume = st.volume->load(std::memory_order_relaxed);
    bool play = true;
    if (!st.started) {
        // Until the threshold is reached the buffer is silence and nothing is taken from the
        // queue, so the sound keeps gathering.
        if (q.samples.size() < card_sound_start_threshold(st.rate, st.channels)) {
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            play = false;
        } else {
            st.started = true;
        }
    }
    if (play) {
        // If the queue runs dry midway, the rest of the buffer is zeros; samples_out counts those
        // too.
        for (float& s : buffer) s = q.samples.size() != 0 ? q.samples.pop_front() * volume : 0.0f;
        st.counters->samples_out.fetch_add(buffer.size());
    }
    // A drained queue has to fill to the threshold again, giving one longer pause instead of a gap
    // in each buffer.
    if (q.samples.size() == 0) st.started = false;
}

int16_t speaker_sample_i16(float sample) {
    const float c = std::clamp(sample, -1.0f, 1.0f);
    // 0.5 gives 16383, and -1.0 gives -32767, so -32768 is never produced.
    return static_cast<int16_t>(c * 32767.0f);
}

namespace {

Result<SoundDevice> find_input(SoundHost& host, const std::string& name) {
    Result<std::vector<SoundDevice>> devices = host.input_devices();
    if (!devices) return make_error(devices.error());
    // A device without a readable name never equals a string, so it is passed over; of several
    // with the same name the first in the host's order wins.
    for (SoundDevice& d : *devices)
        if (d.name == name) return std::move(d);
    return make_error("\"" + name + "\" not found");
}

}  // namespace

// Both formats are checked and both callbacks made before any stream is built, so an unsupported
// format opens nothing.
Result<CardSoundStreams> open_card_sound_streams(SoundHost& host, const std::string& input_name, float volume) {
    Result<SoundDevice> input = find_input(host, input_name);
    if (!input) return make_error(input.error());
    std::optional<SoundDevice> output = host.default_output();
    if (!output) return make_error("no speakers or headphones");
    Result<SoundConfig> in_cfg = host.default_input_config(*input);
    if (!in_cfg) return make_error(in_cfg.error());
    Result<SoundConfig> out_cfg = host.default_output_config(*output);
    if (!out_cfg) return make_error(out_cfg.error());

    CardSoundStreams streams;
    // Sized by the output's configuration, because samples are queued after resampling. The
    // callbacks' states own the queue; the returned struct doesn't hold it.
    auto queue = std::make_shared<CardSoundQueue>(card_sound_capacity(out_cfg->sample_rate, out_cfg->channels));
    streams.failed = std::make_shared<std::atomic<bool>>(false);
    streams.volume = std::make_shared<std::atomic<float>>(volume);
    streams.counters = std::make_shared<CardSoundCounters>();
    // Captures the flag's shared pointer, not `streams`, which is moved to the caller while the
    // callback lives on. The error text is dropped.
    auto on_error = [failed = streams.failed](const std::string&) { failed->store(true); };

    // Held by shared pointer so that every copy of the std::function works on the same resampler
    // and buffers.
    auto in_state = std::make_shared<CardSoundInput>();
    in_state->queue = queue;
    in_state->counters = streams.counters;
    in_state->in_channels = in_cfg->channels;
    in_state->in_rate = in_cfg->sample_rate;
    in_state->out_channels = out_cfg->channels;
    in_state->out_rate = out_cfg->sample_rate;
    SoundInputCallback on_input;
    if (in_cfg->format == SoundFormat::I16) {
        on_input = [in_state](const void* data, size_t n) {
            const auto* s = static_cast<const int16_t*>(data);
            in_state->scratch.resize(n);
            // -32768 maps to exactly -1.0 and 32767 to just below 1.0.
            for (size_t i = 0; i < n; ++i) in_state->scratch[i] = static_cast<float>(s[i]) * (1.0f / 32768.0f);
            push_card_samples(*in_state, in_state->scratch);
        };
    } else if (in_cfg->format == SoundFormat::F32) {
        on_input = [in_state](const void* data, size_t n) {
            push_card_samples(*in_state, std::span<const float>(static_cast<const float*>(data), n));
        };
    } else {
        return make_error("the card's sound comes as " + std::string(sound_format_name(in_cfg->format)) +
                          ", which isn't supported");
    }

    auto out_state = std::make_shared<CardSoundOutput>();
    out_state->queue = queue;
    out_state->volume = streams.volume;
    out_state->counters = streams.counters;
    out_state->channels = out_cfg->channels;
    out_state->rate = out_cfg->sample_rate;
    SoundOutputCallback on_output;
    if (out_cfg->format == SoundFormat::F32) {
        on_output = [out_state](void* data, size_t n) {
            pull_card_samples(*out_state, std::span<float>(static_cast<float*>(data), n));
        };
    } else if (out_cfg->format == SoundFormat::I16) {
        on_output = [out_state](void* data, size_t n) {
            out_state->scratch.resize(n);
            pull_card_samples(*out_state, out_state->scratch);
            auto* d = static_cast<int16_t*>(data);
            for (size_t i = 0; i < n; ++i) d[i] = speaker_sample_i16(out_state->scratch[i]);
        };
    } else {
        return make_error("the speakers take " + std::string(sound_format_name(out_cfg->format)) +
                          ", which isn't supported");
    }

    Result<std::unique_ptr<SoundStream>> in_stream = host.build_input_stream(*input, *in_cfg, on_input, on_error);
    if (!in_stream) return make_error(in_stream.error());
    Result<std::unique_ptr<SoundStream>> out_stream = host.build_output_stream(*output, *out_cfg, on_output, on_error);
    if (!out_stream) return make_error(out_stream.error());
    streams.input = std::move(*in_stream);
    streams.output = std::move(*out_stream);
    // Starting the input first lets the queue begin to fill before the speakers draw on it.
    if (Status s = streams.input->play(); !s) return make_error(s.error());  // both close with `streams`
    if (Status s = streams.output->play(); !s) return make_error(s.error());
    return streams;
}

std::vector<std::string> list_sound_inputs(SoundHost* host) {
    std::vector<std::string> names;
    if (!host) return names;
    Result<std::vector<SoundDevice>> devices = host->input_devices();
    if (!devices) return names;
    for (const SoundDevice& d : *devices)
        if (d.name) names.push_back(*d.name);
    // std::unique removes only neighbours that are equal, so the sort has to come first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace quorin
