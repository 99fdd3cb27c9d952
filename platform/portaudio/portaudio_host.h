#pragma once
// The audio layer of the card sound relay on PortAudio (ALSA or PulseAudio
// underneath, whichever is the default host).
#include <memory>

#include "app/card_sound/sound_host.h"

namespace quorin {

std::shared_ptr<SoundHost> portaudio_sound_host();

}  // namespace quorin
