/*
 * Gives callers a state's platform layers without a null check.
 */
#include "app/state/app_state.h"

namespace quorin {

const PlatformLayers& layers_of(const AppState& state) {
    // Static, so the returned reference outlives the call; the clock and update key in it keep
    // their defaults.
    static const PlatformLayers none{};
    return state.layers ? *state.layers : none;
}

}  // namespace quorin
