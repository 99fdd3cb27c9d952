/*
 * Simulates a sound host without any audio hardware. A test sets up inputs, the default output and
 * errors, lets the code under test build its streams, then finds each stream's callbacks in the
 * streams list and calls them itself; no audio flows on its own. A stream and the list share one
 * state record, so playing and closed can be checked after the stream is destroyed. Nothing here
 * locks, so calls to a host and its streams must not overlap between threads.
 */
#pragma once
// An audio host in memory: named inputs, a default output and streams whose
// callbacks the test drives by hand.
#include <map>
#include <mutex>

#include "app/card_sound/sound_host.h"

namespace quorin::test {

// Either input or output is set, depending on which build call made the stream; calling the other,
// empty one would throw.
struct FakeSoundStreamState {
    SoundInputCallback input;
    SoundOutputCallback output;
    SoundErrorCallback error;
    SoundConfig config;
    std::string device;
    bool playing = false, closed = false;
};

class FakeSoundHost final : public SoundHost {
public:
    struct Input {
        // An input may have no name; a stream built on it records an empty device string.
        std::optional<std::string> name;
        SoundConfig config{2, 48000, SoundFormat::F32};
    };
    std::vector<Input> inputs;
    std::optional<std::string> walk_error;
    // Clear it to simulate a machine with no default output.
    std::optional<SoundConfig> output = SoundConfig{2, 48000, SoundFormat::F32};
    std::optional<std::string> build_error, play_error;
    // Every stream ever built, in order.
    std::vector<std::shared_ptr<FakeSoundStreamState>> streams;
    int walks = 0;

    Result<std::vector<SoundDevice>> input_devices() override {
        // Failed walks count too, so a test can tell a retry from a cached answer.
        ++walks;
        if (walk_error) return make_error(*walk_error);
        std::vector<SoundDevice> out;
        // The id is the index into inputs, and default_input_config() looks the config up by it.
        // Changing the order of inputs after a walk makes earlier ids point at other entries.
        for (size_t i = 0; i < inputs.size(); ++i) out.push_back({inputs[i].name, std::to_string(i)});
        return out;
    }
    std::optional<SoundDevice> default_output() override {
        if (!output) return std::nullopt;
        return SoundDevice{"Speakers", "out"};
    }
    Result<SoundConfig> default_input_config(const SoundDevice& d) override { return inputs.at(std::stoul(d.id)).config; }
    // Needs output to be set; callers should ask for the config only after default_output() has
    // returned a device.
    Result<SoundConfig> default_output_config(const SoundDevice&) override { return *output; }
    Result<std::unique_ptr<SoundStream>> build_input_stream(const SoundDevice& d, const SoundConfig& c,
                                                            SoundInputCallback data, SoundErrorCallback error) override {
        // Refused before a state is made, so streams holds successful builds only.
        if (build_error) return make_error(*build_error);
        auto s = std::make_shared<FakeSoundStreamState>();
        s->input = std::move(data);
        s->error = std::move(error);
        s->config = c;
        s->device = d.name.value_or("");
        return make(s);
    }
    Result<std::unique_ptr<SoundStream>> build_output_stream(const SoundDevice& d, const SoundConfig& c,
                                                             SoundOutputCallback data, SoundErrorCallback error) override {
        if (build_error) return make_error(*build_error);
        auto s = std::make_shared<FakeSoundStreamState>();
        s->output = std::move(data);
        s->error = std::move(error);
        s->config = c;
        s->device = d.name.value_or("");
        return make(s);
    }
    // The streams still open.
    size_t open_streams() const {
        size_t n = 0;
        // Adds one for each state whose stream has not been destroyed; a stream that was built but
        // never played counts as open.
        for (const auto& s : streams) n += !s->closed;
        return n;
    }

private:
    // The handle given to the caller. It points at the host's play_error instead of copying it, so
    // an error set after the build still makes play() fail; the host must therefore be alive
    // whenever play() is called.
    class Stream final : public SoundStream {
    public:
        Stream(std::shared_ptr<FakeSoundStreamState> s, const std::optional<std::string>* play_error)
            : s_(std::move(s)), play_error_(play_error) {}
        // Only marks the state: playing keeps its last value and the callbacks stay in the record.
        ~Stream() override { s_->closed = true; }
        Status play() override {
            if (*play_error_) return make_error(**play_error_);
            s_->playing = true;
            return {};
        }

    private:
        std::shared_ptr<FakeSoundStreamState> s_;
        const std::optional<std::string>* play_error_;
    };
    // Shared last step of both build calls: the list keeps one reference to the state and the
    // stream the other.
    Result<std::unique_ptr<SoundStream>> make(std::shared_ptr<FakeSoundStreamState> s) {
        streams.push_back(s);
        return std::unique_ptr<SoundStream>(std::make_unique<Stream>(s, &play_error));
    }
};

}  // namespace quorin::test
