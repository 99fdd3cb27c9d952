#include "app/card_sound/card_sound_relay.h"

#include "core/base/thread_pool.h"

namespace quorin {

void run_card_sound_relay(ConfigHandle, HubHandle) { idle_for_life(); }

}  // namespace quorin
