/*
 * Picks the sound input that belongs to the chosen capture card and keeps its streams open. The
 * relay loop fetches the current choice, hands it to pass and sleeps for the time pass returns.
 * pass compares the choice with the streams it holds and leaves them, changes their volume, or
 * closes and reopens them, reporting the outcome in the hub's status slot. An input is found by
 * its set name or, when none is set, by its likeness to the card's name.
 */
#include "app/card_sound/card_sound_relay.h"

#include <algorithm>

#include "core/base/unicode.h"
#include "core/config/fields.h"

namespace quorin {

std::optional<CardSoundChoice> card_sound_choice(const Config& c) {
    if (!c.window_title.starts_with("device:") || !c.card_sound) return std::nullopt;
    // The percentage becomes a factor: 50 gives 0.5.
    return CardSoundChoice{c.window_title.substr(7), c.card_sound_input,
                           static_cast<float>(fields::held(c.card_sound_volume, fields::limit("Config", "card_sound_volume"))) / 100.0f};
}

std::vector<std::string> significant_words(std::string_view text) {
    std::vector<std::string> words;
    std::string piece;
    auto flush = [&] {
        // Length is counted in UTF-8 bytes, so "HD" and "4K" are dropped and "USB" stays. A
        // repeated word is kept and counts twice in the matching.
        if (piece.size() > 2) words.push_back(piece);
        piece.clear();
    };
    for (char32_t c : to_u32(text)) {
        if (is_alphanumeric(c)) piece += to_utf8(c);
        else flush();
    }
    // The last word has no separator after it to flush it.
    flush();
    return words;
}

namespace {

// Finds words inside longer ones too; both sides must already be in lower case.
size_t hits_in(const std::string& lowered_name, const std::vector<std::string>& words) {
    size_t hits = 0;
    for (const std::string& w : words)
        if (lowered_name.find(w) != std::string::npos) ++hits;
    return hits;
}

// More than half of the words must occur: of four words two are too few (4 > 4 fails) and three
// are enough.
bool candidate(size_t hits, const std::vector<std::string>& words) { return 2 * hits > words.size(); }

}  // namespace

SoundMatch match_sound_input(const std::vector<std::string>& lowered, size_t from, const std::vector<std::string>& words,
                             SoundMatch best) {
    for (size_t i = from; i < lowered.size(); ++i) {
        const size_t hits = hits_in(lowered[i], words);
        // With >= the later input wins a tie: hits of 2, 3 and 3 give the third one.
        if (candidate(hits, words) && hits >= best.hits) best = {i, hits};
    }
    return best;
}

std::optional<std::string> pick_sound_input(const std::vector<std::string>& inputs, const CardSoundChoice& choice) {
    // A set input must match exactly; when it's absent, no other input is guessed in its place.
    if (!choice.input.empty()) {
        for (const std::string& name : inputs)
            if (name == choice.input) return name;
        return std::nullopt;
    }
    const std::string device = to_lower(choice.device);
    std::vector<std::string> lowered;
    for (const std::string& name : inputs) lowered.push_back(to_lower(name));
    // An input containing the whole card name beats any match by words.
    for (size_t i = 0; i < lowered.size(); ++i)
        if (lowered[i].find(device) != std::string::npos) return inputs[i];
    const std::vector<std::string> words = significant_words(device);
    if (words.empty()) return std::nullopt;
    for (size_t i = 0; i < lowered.size(); ++i) {
        const size_t hits = hits_in(lowered[i], words);
        if (!candidate(hits, words)) continue;
        // The first candidate is the one to beat, and the search goes on behind it, so the result
        // is the best of the whole list.
        return inputs[match_sound_input(lowered, i + 1, words, {i, hits}).index];
    }
    return std::nullopt;
}

void CardSoundRelay::set_status(std::string text) { set_slot(hub_->card_sound_status, std::move(text)); }

std::chrono::milliseconds CardSoundRelay::pass(const std::optional<CardSoundChoice>& choice) {
    using std::chrono::milliseconds;
    if (!choice) {
        current_.reset();
        if (!hub_->card_sound_status.copy().empty()) set_status("");
        return milliseconds(1500);
    }
    // Volume is left out of this test, because it can change while the streams run. A failed
    // stream falls through and is reopened.
    if (current_ && current_->device == choice->device && current_->input == choice->input &&
        !current_->streams.failed->load()) {
        if (current_->volume != choice->volume) {
            current_->streams.volume->store(choice->volume);
            current_->volume = choice->volume;
        }
        return milliseconds(500);
    }
    // The old streams are let go before the inputs are listed and opened, and a failure below
    // leaves nothing held, so the next pass starts over.
    current_.reset();
    const std::vector<std::string> inputs = list_sound_inputs(host_.get());
    std::optional<std::string> picked = pick_sound_input(inputs, *choice);
    if (!picked) {
        // "none" means that no input resembled the card; "missing|" carries the set name that
        // wasn't found.
        set_status(choice->input.empty() ? "none" : "missing|" + choice->input);
        return milliseconds(1500);
    }
    Result<CardSoundStreams> opened = open_card_sound_streams(*host_, *picked, choice->volume);
    if (!opened) {
        set_status("error|" + opened.error());
        return milliseconds(1500);
    }
    current_ = Current{std::move(*opened), choice->device, choice->input, choice->volume};
    set_status("playing|" + *picked);
    return milliseconds(500);
}

void run_card_sound_relay(ConfigHandle config, HubHandle hub, std::shared_ptr<SoundHost> host, Clock& clock) {
    // Lives outside the loop, since the open streams must last from one pass to the next.
    CardSoundRelay relay(std::move(host), std::move(hub));
    for (;;) {
        const std::optional<CardSoundChoice> choice = config->with([](const Config& c) { return card_sound_choice(c); });
        clock.sleep_for(relay.pass(choice));
    }
}

void test_card_sound(SoundHost* host, const std::optional<std::string>& input, Clock& clock,
                     const std::function<void(const std::string&)>& print_line) {
    const std::vector<std::string> inputs = list_sound_inputs(host);
    std::string listed = "inputs: [";
    for (size_t i = 0; i < inputs.size(); ++i) {
        listed += i ? ", \"" : "\"";
        for (char c : inputs[i]) {
            // Quotes and backslashes are escaped, so each name in the printed list has a clear
            // end.
            if (c == '"' || c == '\\') listed += '\\';
            listed += c;
        }
        listed += '"';
    }
    print_line(listed + "]");
    std::optional<std::string> name = input;
    if (!name && !inputs.empty()) name = inputs.front();
    // A name given by the caller can be present without a host, hence the separate message.
    if (!name || !host) {
        if (name) print_line("\"" + *name + "\": no sound system");
        return;
    }
    // Opened at volume 0; the test reports sample counts after two seconds.
    Result<CardSoundStreams> streams = open_card_sound_streams(*host, *name, 0.0f);
    if (!streams) {
        print_line("\"" + *name + "\": " + streams.error());
        return;
    }
    clock.sleep_for(std::chrono::seconds(2));
    print_line("\"" + *name + "\": " + std::to_string(streams->counters->samples_in.load()) + " samples in, " +
               std::to_string(streams->counters->samples_out.load()) + " out, alive " +
               (streams->failed->load() ? "false" : "true"));
}

}  // namespace quorin
