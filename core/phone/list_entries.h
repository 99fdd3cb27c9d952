#pragma once
// Finishing the entries of a phone list (contacts, conversations) once their
// pictures are settled: the highlighted entry, badges, names and labels.
#include <vector>

#include "core/base/image.h"
#include "core/phone/phone_line.h"

namespace quorin {

// The entry inside the highlight frame gets the frame's colour as its edge;
// no other entry with a picture keeps one.
void mark_highlighted_entry(RgbaView picture, PixelRect screen, std::vector<PhoneLine>& lines);

// A small mark in the screen's right fifth beside each entry with a picture.
void find_entry_badges(RgbaView picture, PixelRect screen, std::vector<PhoneLine>& lines);

// Entries with a picture take their name from the first row; lines without one
// become labels, lose a stray first word that was an icon, and may get the icon.
void finish_list_entries(RgbaView picture, PixelRect screen, std::vector<PhoneLine>& lines);

}  // namespace quorin
