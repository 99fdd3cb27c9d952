/*
 * Lists sound devices and opens input and output streams through PortAudio. PaSoundHost starts the
 * library on demand, hands out device ids tied to that start, and turns them back into indices
 * when a configuration or a stream is asked for. A stream's callbacks reach the caller's functions
 * through a StreamState that the PaSoundStream owns. The lock, the start's result, its generation
 * and the number of open streams are shared by all hosts in the process, because PortAudio itself
 * is one per process.
 */
#include "platform/portaudio/portaudio_host.h"

#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace quorin {
namespace {

// PortAudio learns its devices when it starts; to see a card plugged in later it
// is started afresh at a listing while no stream is open. Every call into it
// holds this lock (the data callbacks make none).
std::mutex g_pa;
// Means that a start was tried, not that it succeeded; g_start_error holds the result.
bool g_started = false;
PaError g_start_error = paNoError;
uint64_t g_generation = 0;  // device indices are valid within one start
// Raised in open and lowered in the destructor of PaSoundStream. While it is above zero PortAudio
// must not be terminated, since that would close the streams under their owners.
int g_open_streams = 0;

// While PortAudio probes its back ends, ALSA and JACK print dozens of lines about
// cards and servers that aren't there; they would bury the program's own.
PaError initialize_quietly() {
    // Flushed before the switch, so that text already buffered still reaches the real stderr.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Redirected only when the old descriptor was saved, as stderr could not be restored
    // otherwise.
    if (saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    const PaError e = Pa_Initialize();
    if (saved >= 0) {
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
    }
    if (null >= 0) ::close(null);
    return e;
}

// Under g_pa. fresh: start again when nothing plays.
PaError start_portaudio(bool fresh) {
    if (g_started && fresh && g_open_streams == 0) {
        // Pa_Terminate may only answer a Pa_Initialize that succeeded.
        if (g_start_error == paNoError) Pa_Terminate();
        g_started = false;
    }
    if (!g_started) {
        // A failure is kept too: calls with fresh false get the same error back without probing
        // again, and the next listing with no stream open tries anew.
        g_start_error = initialize_quietly();
        g_started = true;
        // Makes the ids of earlier starts invalid, as the same index may now be another card.
        ++g_generation;
    }
    return g_start_error;
}

Error pa_error(PaError e) { return make_error(Pa_GetErrorText(e)); }

// Generation and index, e.g. "2:5" for device 5 of the second start. Call it under g_pa, after
// start_portaudio.
std::string device_id(PaDeviceIndex d) { return std::to_string(g_generation) + ":" + std::to_string(d); }

// Under g_pa; none for an id of an earlier start.
std::optional<PaDeviceIndex> device_index(const SoundDevice& device) {
    // The colon belongs to the prefix, so that generation 1 does not accept an id such as "12:3".
    const std::string prefix = std::to_string(g_generation) + ":";
    if (!device.id.starts_with(prefix)) return std::nullopt;
    try {
        return static_cast<PaDeviceIndex>(std::stoi(device.id.substr(prefix.size())));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Call it under g_pa. It never restarts a running PortAudio, which would invalidate the very id
// being looked up; null means a failed start, an id of an earlier start or an index PortAudio
// doesn't know.
const PaDeviceInfo* info_of(const SoundDevice& device) {
    if (start_portaudio(false) != paNoError) return nullptr;
    std::optional<PaDeviceIndex> d = device_index(device);
    return d ? Pa_GetDeviceInfo(*d) : nullptr;
}

// Stereo at most: a "default" device may claim dozens of channels.
uint16_t usable_channels(int max_channels) { return static_cast<uint16_t>(std::clamp(max_channels, 1, 2)); }

// Lives on the heap because PortAudio keeps its address as the callbacks' user pointer; moving the
// unique_ptr leaves that address as it is. Each stream sets either input or output, and the other
// stays empty.
struct StreamState {
    SoundInputCallback input;
    SoundOutputCallback output;
    SoundErrorCallback error;
    uint16_t channels = 0;
    std::atomic<bool> stopping{false};
};

int on_audio(const void* in, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
             void* user) {
    auto* s = static_cast<StreamState*>(user);
    // The callbacks get a count of samples, not frames: 480 frames of 2 channels make 960.
    const size_t n = static_cast<size_t>(frames) * s->channels;
    if (s->input && in) s->input(in, n);
    if (s->output && out) s->output(out, n);
    return paContinue;
}

// A stream that ends without being asked to has lost its device.
void on_finished(void* user) {
    auto* s = static_cast<StreamState*>(user);
    // The destructor sets stopping before it aborts, so closing a stream on purpose reports no
    // error.
    if (!s->stopping.load() && s->error) s->error("the stream ended");
}

class PaSoundStream final : public SoundStream {
public:
    PaSoundStream(PaStream* stream, std::unique_ptr<StreamState> state) : stream_(stream), state_(std::move(state)) {}
    // The order matters: the flag first, then abort and close, and state_ is freed only after this
    // body, when no callback can use it any more. Aborting drops the sound still buffered instead
    // of waiting for it to play.
    ~PaSoundStream() override {
        state_->stopping.store(true);
        std::lock_guard lock(g_pa);
        Pa_AbortStream(stream_);
        Pa_CloseStream(stream_);
        --g_open_streams;
    }
    Status play() override {
        std::lock_guard lock(g_pa);
        if (PaError e = Pa_StartStream(stream_); e != paNoError) return pa_error(e);
        return {};
    }

private:
    PaStream* stream_;
    std::unique_ptr<StreamState> state_;
};

PaSampleFormat pa_format(SoundFormat f) { return f == SoundFormat::I16 ? paInt16 : paFloat32; }

class PaSoundHost final : public SoundHost {
public:
    Result<std::vector<SoundDevice>> input_devices() override {
        std::lock_guard lock(g_pa);
        // A listing asks for a fresh start, so with no stream open the ids of the previous listing
        // stop working; with one open they stay valid, but new cards don't show up.
        if (PaError e = start_portaudio(true); e != paNoError) return pa_error(e);
        const PaHostApiIndex api = Pa_GetDefaultHostApi();
        // A negative index is itself a PaError code.
        if (api < 0) return pa_error(api);
        const PaHostApiInfo* info = Pa_GetHostApiInfo(api);
        if (!info) return make_error("no default audio host");
        std::vector<SoundDevice> out;
        for (int i = 0; i < info->deviceCount; ++i) {
            // The host API counts its own devices from 0; the ids need PortAudio's global index.
            const PaDeviceIndex d = Pa_HostApiDeviceIndexToDeviceIndex(api, i);
            const PaDeviceInfo* di = d >= 0 ? Pa_GetDeviceInfo(d) : nullptr;
            if (!di || di->maxInputChannels <= 0) continue;
            SoundDevice dev;
            if (di->name) dev.name = di->name;
            dev.id = device_id(d);
            out.push_back(std::move(dev));
        }
        return out;
    }

    std::optional<SoundDevice> default_output() override {
        std::lock_guard lock(g_pa);
        // No fresh start here, so that asking for the default output leaves listed ids usable.
        if (start_portaudio(false) != paNoError) return std::nullopt;
        const PaHostApiIndex api = Pa_GetDefaultHostApi();
        const PaHostApiInfo* info = api >= 0 ? Pa_GetHostApiInfo(api) : nullptr;
        if (!info || info->defaultOutputDevice == paNoDevice) return std::nullopt;
        const PaDeviceInfo* di = Pa_GetDeviceInfo(info->defaultOutputDevice);
        if (!di) return std::nullopt;
        SoundDevice dev;
        if (di->name) dev.name = di->name;
        dev.id = device_id(info->defaultOutputDevice);
        return dev;
    }

    Result<SoundConfig> default_input_config(const SoundDevice& device) override {
        std::lock_guard lock(g_pa);
        const PaDeviceInfo* di = info_of(device);
        if (!di || di->maxInputChannels <= 0) return make_error("the device offers no sound input");
        return SoundConfig{usable_channels(di->maxInputChannels), static_cast<uint32_t>(di->defaultSampleRate),
                           SoundFormat::F32};
    }

    Result<SoundConfig> default_output_config(const SoundDevice& device) override {
        std::lock_guard lock(g_pa);
        const PaDeviceInfo* di = info_of(device);
        if (!di || di->maxOutputChannels <= 0) return make_error("the device offers no sound output");
        return SoundConfig{usable_channels(di->maxOutputChannels), static_cast<uint32_t>(di->defaultSampleRate),
                           SoundFormat::F32};
    }

    Result<std::unique_ptr<SoundStream>> build_input_stream(const SoundDevice& device, const SoundConfig& config,
                                                            SoundInputCallback data, SoundErrorCallback error) override {
        auto state = std::make_unique<StreamState>();
        state->input = std::move(data);
        state->error = std::move(error);
        return open(device, config, std::move(state), true);
    }

    Result<std::unique_ptr<SoundStream>> build_output_stream(const SoundDevice& device, const SoundConfig& config,
                                                             SoundOutputCallback data, SoundErrorCallback error) override {
        auto state = std::make_unique<StreamState>();
        state->output = std::move(data);
        state->error = std::move(error);
        return open(device, config, std::move(state), false);
    }

private:
    static Result<std::unique_ptr<SoundStream>> open(const SoundDevice& device, const SoundConfig& config,
                                                     std::unique_ptr<StreamState> state, bool input) {
        std::lock_guard lock(g_pa);
        const PaDeviceInfo* di = info_of(device);
        if (!di) return make_error("the sound device is gone");
        state->channels = config.channels;
        PaStreamParameters p{};
        // info_of found the device under this same lock, so the index is there to dereference.
        p.device = *device_index(device);
        p.channelCount = config.channels;
        p.sampleFormat = pa_format(config.format);
        p.suggestedLatency = input ? di->defaultLowInputLatency : di->defaultLowOutputLatency;
        PaStream* stream = nullptr;
        PaError e = Pa_OpenStream(&stream, input ? &p : nullptr, input ? nullptr : &p, config.sample_rate,
                                  paFramesPerBufferUnspecified, paNoFlag, on_audio, state.get());
        // On failure no stream holds the state, which goes with this return.
        if (e != paNoError) return pa_error(e);
        // PortAudio accepts this callback only while the stream is stopped, hence before play.
        Pa_SetStreamFinishedCallback(stream, on_finished);
        ++g_open_streams;
        return std::unique_ptr<SoundStream>(std::make_unique<PaSoundStream>(stream, std::move(state)));
    }
};

}  // namespace

std::shared_ptr<SoundHost> portaudio_sound_host() { return std::make_shared<PaSoundHost>(); }

}  // namespace quorin
