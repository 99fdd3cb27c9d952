#pragma once
// JSON forms of the layout records.
//
// Reading: an object by its keys (exact, case-sensitive; unknown keys skipped
// unread; missing keys take the defaults) or an array by position (shorter
// arrays leave defaults, longer ones are refused). Null is taken only by
// optional members. One refused value anywhere refuses the whole layout; the
// error names what was found, what was expected and where.
//
// Writing: every key, always; absent optionals and non-finite numbers as null.
// The value form is a `Json` (keys in byte order, as the pages receive it); the
// text form is pretty JSON (two-space indent) with the keys in record order.
// Signatures are never read or written.
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/screens/layout.h"

namespace quorin {

// The readers take the value over (its texts are moved, not copied).
Result<ScreenLayout> screen_layout_from_value(Json value);
Result<Rect> rect_from_value(Json value);
Result<Button> button_from_value(Json value);
Result<Label> label_from_value(Json value);
Result<PlayerInfo> player_info_from_value(Json value);
Result<Card> card_from_value(Json value);
Result<CardLine> card_line_from_value(Json value);
Result<CardRow> card_row_from_value(Json value);
Result<MenuText> menu_text_from_value(Json value);
Result<std::vector<Button>> button_list_from_value(Json value);
Result<std::vector<Label>> label_list_from_value(Json value);
Result<std::vector<Card>> card_list_from_value(Json value);
Result<std::vector<CardLine>> card_line_list_from_value(Json value);
Result<std::vector<CardRow>> card_row_list_from_value(Json value);
Result<std::vector<MenuText>> menu_text_list_from_value(Json value);

Json screen_layout_to_value(const ScreenLayout& layout);
Json rect_to_value(const Rect& rect);
Json button_to_value(const Button& button);
Json label_to_value(const Label& label);
Json player_info_to_value(const PlayerInfo& player);
Json card_to_value(const Card& card);
Json card_line_to_value(const CardLine& line);
Json card_row_to_value(const CardRow& row);
Json menu_text_to_value(const MenuText& text);

// Append the text form to `out`.
void write_screen_layout_json(const ScreenLayout& layout, std::string& out);
void write_rect_json(const Rect& rect, std::string& out);
void write_button_json(const Button& button, std::string& out);
void write_label_json(const Label& label, std::string& out);
void write_player_info_json(const PlayerInfo& player, std::string& out);
void write_card_json(const Card& card, std::string& out);
void write_card_line_json(const CardLine& line, std::string& out);
void write_card_row_json(const CardRow& row, std::string& out);
void write_menu_text_json(const MenuText& text, std::string& out);

}  // namespace quorin
