#pragma once
// What the card sound relay needs of the system's audio library (PortAudio on
// Linux; a fake in the tests): the input devices, the default speakers, their
// default configurations and streams with data and error callbacks.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

namespace quorin {

enum class SoundFormat { I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64, DsdU8, DsdU16, DsdU32 };
std::string_view sound_format_name(SoundFormat format);

struct SoundConfig {
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    SoundFormat format = SoundFormat::F32;
};

struct SoundDevice {
    std::optional<std::string> name;  // none: it can't be read
    std::string id;                   // how the host finds it again
};

// A built stream; destroying it stops it and ends its callbacks.
class SoundStream {
public:
    virtual ~SoundStream() = default;
    virtual Status play() = 0;
};

// Interleaved samples in the stream's format; count is in samples, not frames.
using SoundInputCallback = std::function<void(const void* samples, size_t count)>;
using SoundOutputCallback = std::function<void(void* samples, size_t count)>;
using SoundErrorCallback = std::function<void(const std::string& error)>;

class SoundHost {
public:
    virtual ~SoundHost() = default;
    // The devices of the default host that offer input, in the host's order.
    virtual Result<std::vector<SoundDevice>> input_devices() = 0;
    virtual std::optional<SoundDevice> default_output() = 0;
    virtual Result<SoundConfig> default_input_config(const SoundDevice& device) = 0;
    virtual Result<SoundConfig> default_output_config(const SoundDevice& device) = 0;
    // The default buffer size, no time-out.
    virtual Result<std::unique_ptr<SoundStream>> build_input_stream(const SoundDevice& device, const SoundConfig& config,
                                                                    SoundInputCallback data, SoundErrorCallback error) = 0;
    virtual Result<std::unique_ptr<SoundStream>> build_output_stream(const SoundDevice& device, const SoundConfig& config,
                                                                     SoundOutputCallback data,
                                                                     SoundErrorCallback error) = 0;
};

}  // namespace quorin
