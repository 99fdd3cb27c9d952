#pragma once
// The capture card's sound relay: follows the card-sound settings and opens or
// closes the card's sound input and the speaker output.
// Until the subsystem is in, the thread idles for the life of the process.
#include "app/state/app_state.h"

namespace quorin {

void run_card_sound_relay(ConfigHandle config, HubHandle hub);

}  // namespace quorin
