/*
 * Finds an event's entry by exact name, with null for an unknown one, and gives each receiver
 * group its word.
 */
#include "app/events/event_table.h"

namespace quorin {

const EventEntry* find_event(std::string_view name) {
    for (const EventEntry& e : kEvents)
        if (e.name == name) return &e;
    return nullptr;
}

std::string_view receivers_word(Receivers to) {
    switch (to) {
        case Receivers::Main: return "main";
        case Receivers::Pages: return "pages";
        case Receivers::OwnArea: return "own-area";
        case Receivers::GamePage: return "game-page";
        case Receivers::OneWindow: return "one-window";
        case Receivers::Settings: return "settings";
    }
    // Reached only by a value outside the cases above.
    return "pages";
}

}  // namespace quorin
