#pragma once
// Tesseract's words in the form the text readers expect (kept apart from the
// engine so the mapping can be tested without it).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ocr/recognizer.h"

namespace quorin {

// The middle value of `v` (not empty), the upper of the two middle ones of an even count.
int upper_median(std::vector<int> v);

// One word as Tesseract's result iterator gives it.
struct TesseractWord {
    std::string text;
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    uint32_t line = 0;
    float confidence = 0;  // 0 … 100
    // The least of its letters', digits' and bars' own confidences (0 … 100; 0: none or not known).
    float least_letter_confidence = 0;
    // Where each character stands, left to right (right and bottom exclusive;
    // top = bottom: its height not known); empty: not known.
    struct Span {
        int left = 0, right = 0;
        int top = 0, bottom = 0;
        // The other characters the model weighed along this one's stretch of
        // the line, each with its highest share there (0 … 1), surest first.
        struct Alternative {
            char32_t c = 0;
            float share = 0;
        };
        std::vector<Alternative> alternatives{};
        float share = 0;  // the chosen character's own highest share there (0: not known)
        float confidence = 0;  // Tesseract's confidence in it (0 … 100; 0: not known)
    };
    std::vector<Span> chars{};
};

// The least share of a character the model weighed at a letter that the
// mapping takes for it: at 1 % two or more dictionary words were reached as
// often as one.
inline constexpr float kLeastWeighedShare = 0.02f;
// And only the characters the model weighed most there: at a letter it spread
// over ten («burred» for «burned», r at 25 % beside y at 27 %, j, g, q, m and
// i at 4 %), the dictionary finds a word among them by chance («buried»).
inline constexpr size_t kMostWeighed = 4;

// Words Tesseract is less sure of than this are its guesses at scenery; the
// readers were tuned on an engine that does not report such words.
inline constexpr float kLeastTesseractConfidence = 50;
// Tesseract's confidence in a word is the least along its stretch of the line,
// the spaces on either side included (which it shares with its neighbours): a
// word whose every character the model is this sure of is text, however
// unsure the space beside it (where one word ends and the next begins).
inline constexpr float kSureOfEveryLetter = 97;
// A leading stroke at least this share of the narrowest gap between its
// line's words away from the rest of its word is a capital I of its own.
inline constexpr double kIApartShare = 0.8;
// And at least this many times as far as every other gap between its letters.
inline constexpr double kIGapOverLetterGaps = 1.5;
// Two dictionary words read as one: the gap between them is wider, by this
// many times, than every other gap of the word (and stands apart as kIApartShare says).
inline constexpr double kWordGapOverLetterGaps = 2;
// A hyphen or comma joining two dictionary words into one the dictionary
// lacks is scenery across their gap when Tesseract is this sure of the whole;
// below, the parts are as often bits of scenery that happen to spell short
// words («ody-sai»).
inline constexpr float kSureOfJoinedWords = 80;
// Or, at a hyphen, when the model is this sure of every letter: the mark's stretch
// pulls the word's confidence down («reach-thé» at 72 % with letters at 96 %).
inline constexpr float kSureOfJoinedLetters = 96;
// A lone stroke beside a sure word of its line is the capital I the model
// mistakes for a bar, kept down to this confidence.
inline constexpr float kLeastLoneIConfidence = 30;
// A lone opening bracket is the stem of an I when it stands at most this many
// times as tall as the tallest other word of its line.
inline constexpr double kBracketStemHeight = 1.15;
// Below this, a word of at most kShortWord characters standing apart at a
// line's end is taken for scenery (real ones, such as «I» or «a», come out surer).
inline constexpr float kSureOfShortWord = 80;
inline constexpr size_t kShortWord = 3;

// Digits read as one number though they stand a word gap apart («5820» for
// «5 8 2 0»): two of them whose gap is kIApartShare of the line's narrowest
// word gap or more and whose centres stand this many times their height apart
// or more. A number's digits are of one width (tabular) and stand 0.6–0.95 of
// their height apart, a 1 included; the 1 is narrow in its room, so the gap
// alone would part «11» in monospaced type, whose word gaps are narrow too.
inline constexpr double kSpacedDigitsPitch = 0.95;

// The serifs of a capital I (Noto Sans's I has them, as the serif faces' do)
// make the model read it now and then as a T («Thate», «T'm», «Tf»). A T's
// crossbar makes it at least 0.56 of its height wide in the upright DejaVu,
// URW and Noto faces, a serifed I at most 0.49 (the bold serif faces' 0.51–0.55
// and the monospaced I aside): a T at a word's start narrower than this share
// of its height is that I when the I makes the reading words.
inline constexpr double kNarrowT = 0.5;

// A capital the model reads at a word's start whose small form has a tail
// (P, Y) is that small letter when it reaches this share of the word's small
// letters' height below their foot.
inline constexpr double kTailDrop = 0.25;

// A capital I at a word's start no taller than this share over the word's
// small letters, and no taller than kDotlessIOfLine of its line's tallest
// word, is a small i whose dot the scenery or the ink took («Is» for «is»).
// So is a capital J whose top stands no higher over the foot of the word's
// small letters (its tail hangs below it, as a j's does) and whose foot
// reaches kTailDrop of their height below theirs: a j's stem starts at the
// x-height, a capital J's top 1.31–1.40 of it over the foot.
inline constexpr double kDotlessIOverSmall = 1.1;
inline constexpr double kDotlessIOfLine = 0.85;
// In a word without such small letters («It», «If»), an I no taller than this
// share of its word's ascenders is that small i: a capital I stands as tall as
// a t or taller (0.92–1.11 of it at 720p), the small i without its dot about
// 0.8 of it.
inline constexpr double kDotlessIUnderAscender = 0.85;

// Whether Tesseract's dictionary holds a word (as read: any case, marks at its ends).
using DictionaryCheck = std::function<bool(std::string_view word)>;

// Splits off a capital I joined to the next word, digits a word gap apart
// read as one number, two dictionary words read
// as one across a gap as wide as a word gap (in a word the dictionary holds,
// only a one-letter word, «hima», or two words of two letters, «itis»), three
// or four words read as one where each gap stands out («Itisin»), a capital A
// run into its word with no gap («Abig»), a capital I whose box reaches into
// the next letter's («Ican») or the bar read for it («|need»),
// and dictionary words joined by a hyphen, a comma, a full stop, colon or
// semicolon before a small letter or an apostrophe that ends no contraction
// into a compound the dictionary lacks («need:a», «convoy'leaves»), a word of
// two letters run into «the» («atthe»), and a sentence's end and the
// next one's start read as one word («Elena.-Turn», «FRANKLIN:~Go»); joins a contraction read as two
// words («Let s»); drops a closing quote or bracket nothing opens («it.”», «back}»); drops guesses (but not
// words whose every letter is sure, nor a lone I or a word of two letters it
// starts beside a word), a lone stroke lying down (a box's edge), stray short
// words at line ends, lines of specks far shorter than the text, unsure lone capitals side by side (what the ink left of
// a word in capitals), words of small letters the dictionary lacks (but a
// sure compound of two words it holds, «medkit»), unsure
// pairs of small letters English does not write («ae») and empty words; puts back the group comma lost between
// the parts of a number («$1 200,000», «$1 500») and a time's colon («6 45»); reads a narrow T at a
// word's start as the I («Thate», «Tf», «T'm»: see kNarrowT); turns typographic quotes and ligatures into plain
// characters, the bar read for a capital I into that I, a P or Y with its
// small letter's tail into that letter («Your» for «your»), a capital I no
// taller than its word's small letters, or shorter than its ascenders, into
// the small i («Is», «It»; not at a sentence's start), a capital J whose top
// stands so low over the foot of its word's small letters into the small j
// («Job»; not at a sentence's start), and a word the
// dictionary lacks into the one it holds without its accents or stray
// capitals («Aré», «haVe»), an «@» read for its «a» («st@irs»; at a word's start the a or the O its
// height says, «@ld») or with one look-alike letter changed («dowh»,
// «GOLE»; «fo», held against English's words of two letters; a capitalised
// word only at a sentence's start, «Chetk») or with the one other letter
// the model weighed at an unsure letter that makes a word it holds («snape»
// with h at 7 %: «shape»), an ordinal's digit read as a
// letter into that digit («Sth»), or with its ones
// read as the i or l of monospaced type («1s», «wi11»), «'l» into «'ll»
// and an apostrophe read for an i into that i («r'sky»), a letter read three
// times into two («alll»), «if» ending a sentence into «it»; takes off underscores at a word's ends (an edge of the scene); and
// turns the 0 … 100 confidence into 0 … 1. Without `in_dictionary` no
// dictionary repair is made.
std::vector<EngineWord> map_tesseract_words(const std::vector<TesseractWord>& words,
                                            const DictionaryCheck& in_dictionary = {});

// Four small letters that are two words of two letters English writes («itis»).
bool reads_as_two_short_words(std::string_view word);

// Letters that end in «the» after two letters or more, marks after them
// aside («ifthe», «Pullthe,»): what may be a word run into «the», which the
// dictionary holds so.
bool ends_with_run_into_the(std::string_view word);

// Whether a word ends a sentence (or a speaker's name): its last mark before
// closing quotes or a bracket is «.», «!», «?» or «:».
bool ends_a_sentence(std::string_view word);

// The capitals that are their small letters drawn larger, standing on the
// line (C, O, S, U, V, W, X, Z): only their height tells their case.
bool capital_is_small_form_larger(char32_t c);

// A vote over three readings of one line: each word of `reading` whose place
// the two others each fill with one word alone, both read alike and
// otherwise than it, takes their word (with its box and letters).
void take_outvoted_words(std::vector<TesseractWord>& reading, const std::vector<TesseractWord>& second,
                         const std::vector<TesseractWord>& third);

// Whether a third voter could settle a word of `reading` the vote above
// leaves: one of its voters read it otherwise, and they do not agree.
bool voters_split(const std::vector<TesseractWord>& reading, const std::vector<TesseractWord>& second,
                  const std::vector<TesseractWord>& third);

// The vote settled by a reading of the same ink at another scale (`other`),
// where the two voters do not agree: a word of `reading` whose place `other`
// and one voter fill with one word alone each, both read alike and otherwise
// than it, while the other voter does not read it as `reading` does, takes
// their word (the surer of the two): two readings against one.
void take_words_outvoted_at_another_scale(std::vector<TesseractWord>& reading, const std::vector<TesseractWord>& second,
                                          const std::vector<TesseractWord>& third,
                                          const std::vector<TesseractWord>& other);

// Words the three readings of one line read alike, each in the others' place
// with one word alone, take the surest of their confidences: the engine's
// figure for one reading moves with a pixel's change of the ink, and a word
// it read the same through both changes is no less sure than its surest
// reading. A word the dictionary lacks (`in_dictionary` given) keeps its own:
// a lost space or a misread letter read alike thrice is still what the
// engine doubted («Putthe»).
void as_sure_as_its_voters(std::vector<TesseractWord>& reading, const std::vector<TesseractWord>& second,
                           const std::vector<TesseractWord>& third, const DictionaryCheck& in_dictionary = {});

// Blue-green-red-alpha pixels to one grey byte each (Rec. 601 weights).
void bgra_to_grey(std::span<const uint8_t> bgra, std::vector<uint8_t>& grey);

}  // namespace quorin
