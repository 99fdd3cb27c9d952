#pragma once
// The relay streams: the card's sound input to the default speakers with a
// short delay. The input callback converts and resamples each block into the
// output's layout and queues it; the output callback plays it with the volume.
// Neither callback allocates once the buffers have grown to their working size.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "app/card_sound/sound_host.h"

namespace quorin {

// A first-in first-out ring of samples that grows as needed and never shrinks.
class SampleRing {
public:
    size_t size() const { return size_; }
    void push_back(std::span<const float> samples);
    float pop_front();
    void drop_front(size_t n);

private:
    std::vector<float> ring_;
    size_t head_ = 0, size_ = 0;
};

struct CardSoundQueue {
    explicit CardSoundQueue(uint64_t capacity_samples) : capacity(capacity_samples) {}
    std::mutex m;
    SampleRing samples;  // under m; already in the output's channels and rate
    const uint64_t capacity;  // 120 ms of output
};

// rate × channels × 12 / 100: 120 ms.
uint64_t card_sound_capacity(uint32_t rate, uint16_t channels);
// rate × channels × 3 / 100: the 30 ms that are queued before playing starts.
uint64_t card_sound_start_threshold(uint32_t rate, uint16_t channels);

struct CardSoundCounters {
    std::atomic<uint64_t> samples_in{0}, samples_out{0};
};

struct CardResampler {
    double position = 0.0;        // in input frames, from the start of the next block
    std::vector<float> previous;  // the previous block's last frame
};

// Appends the block, linearly resampled to the output's channels and rate, to out.
void resample_samples(std::span<const float> in, uint16_t in_channels, uint32_t in_rate, uint16_t out_channels,
                      uint32_t out_rate, CardResampler& resampler, std::vector<float>& out);

struct CardSoundInput {
    std::shared_ptr<CardSoundQueue> queue;
    std::shared_ptr<CardSoundCounters> counters;
    uint16_t in_channels = 0, out_channels = 0;
    uint32_t in_rate = 0, out_rate = 0;
    CardResampler resampler;
    std::vector<float> scratch;  // 16-bit input as f32
    std::vector<float> out;
};

struct CardSoundOutput {
    std::shared_ptr<CardSoundQueue> queue;
    std::shared_ptr<std::atomic<float>> volume;
    std::shared_ptr<CardSoundCounters> counters;
    uint16_t channels = 0;
    uint32_t rate = 0;
    bool started = false;
    std::vector<float> scratch;  // for 16-bit speakers
};

void push_card_samples(CardSoundInput& state, std::span<const float> block);
void pull_card_samples(CardSoundOutput& state, std::span<float> buffer);
// Clamped to [-1, 1], × 32767, truncated toward zero.
int16_t speaker_sample_i16(float sample);

struct CardSoundStreams {
    std::shared_ptr<std::atomic<float>> volume;
    std::shared_ptr<std::atomic<bool>> failed;
    std::shared_ptr<CardSoundCounters> counters;
    // Last, so that they stop first.
    std::unique_ptr<SoundStream> input, output;
};

Result<CardSoundStreams> open_card_sound_streams(SoundHost& host, const std::string& input_name, float volume);

// Sorted, without repeats; empty when the host can't be asked.
std::vector<std::string> list_sound_inputs(SoundHost* host);

}  // namespace quorin
