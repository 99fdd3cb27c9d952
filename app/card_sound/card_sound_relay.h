#pragma once
// The capture card's sound relay: follows the card-sound settings, finds the
// card's sound input (the chosen one, or the one named like the card), plays it
// on the default speakers, applies volume changes at once, reopens after errors
// and keeps a short status text in the hub for the main window.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/card_sound/card_sound_streams.h"
#include "app/state/app_state.h"
#include "core/base/clock.h"

namespace quorin {

struct CardSoundChoice {
    std::string device;  // the card's name
    std::string input;   // empty: automatic
    float volume = 1.0f;  // 0.0 to 1.0
};

// None unless the source is a capture card and the relay is switched on. Call under the settings lock.
std::optional<CardSoundChoice> card_sound_choice(const Config& config);

// The pieces between non-letters and non-digits longer than 2 bytes, in order, repeats kept.
std::vector<std::string> significant_words(std::string_view text);

struct SoundMatch {
    size_t index = 0;
    size_t hits = 0;
};
// Walks lowered_inputs from `from` on: a later candidate with at least the best's hits becomes the best.
SoundMatch match_sound_input(const std::vector<std::string>& lowered_inputs, size_t from,
                             const std::vector<std::string>& words, SoundMatch best);

// The input to play for this choice from the sorted input list; none when nothing fits.
std::optional<std::string> pick_sound_input(const std::vector<std::string>& inputs, const CardSoundChoice& choice);

class CardSoundRelay {
public:
    CardSoundRelay(std::shared_ptr<SoundHost> host, HubHandle hub) : host_(std::move(host)), hub_(std::move(hub)) {}
    // One pass for this choice; gives the pause before the next.
    std::chrono::milliseconds pass(const std::optional<CardSoundChoice>& choice);
    bool playing() const { return current_.has_value(); }

private:
    struct Current {
        CardSoundStreams streams;
        std::string device, input;
        float volume;
    };
    void set_status(std::string text);
    std::shared_ptr<SoundHost> host_;
    HubHandle hub_;
    std::optional<Current> current_;
};

[[noreturn]] void run_card_sound_relay(ConfigHandle config, HubHandle hub, std::shared_ptr<SoundHost> host,
                                       Clock& clock = system_clock());

// "--test-sound": lists the inputs, plays the given (or first) one silently for 2 s, tells the counts.
void test_card_sound(SoundHost* host, const std::optional<std::string>& input, Clock& clock,
                     const std::function<void(const std::string&)>& print_line);

}  // namespace quorin
