/*
 * Tests the 64-bit prints of pixel rows and the memos built on them. The first tests pin the print
 * itself: the same value from each available code path, and different values for different rows.
 * The next checks that frames built from several pixel formats carry prints matching their pixels.
 * The rest keep a span of rows from one frame with `keep_rows`, then ask `kept_rows_unchanged` or
 * `refresh_kept_rows` about a later frame. Several of them spoil a kept byte on purpose, so the
 * outcome shows whether pixels were looked at or the prints alone decided.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "core/frames/conversions.h"
#include "core/frames/row_prints.h"

namespace quorin {
namespace {

// The generator is seeded by the caller, so a given size and seed give the same bytes on each run
// and a failure can be repeated.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Passing no output buffer makes `print_row` compute the print without writing. The row must hold
// whole 4-byte pixels, because its size is divided by 4 to get the width.
uint64_t print_of(const std::vector<uint8_t>& row) {
    return print_row(row.data(), nullptr, static_cast<uint32_t>(row.size() / 4), RowForm::rgba);
}

// Rows on both sides of a stripe (16 pixels) and of a block (256): every
// path writes the frame's pixels and gives the print of what it wrote.
TEST(RowPrints, EveryPathWritesAndPrintsAlike) {
    for (uint32_t width : {1u, 3u, 15u, 16u, 17u, 255u, 256u, 257u, 1920u}) {
        for (RowForm form : {RowForm::rgba, RowForm::bgrx}) {
            SCOPED_TRACE(std::to_string(width) + (form == RowForm::bgrx ? " bgrx" : " rgba"));
            const std::vector<uint8_t> src = random_bytes(size_t{width} * 4, width);
            std::vector<uint8_t> want = src;
            // The print belongs to the RGBA pixels that come out, not to the source bytes, so the
            // expected value is taken after the conversion. A BGRX row and its RGBA twin must
            // therefore print alike.
            if (form == RowForm::bgrx) bgrx_to_rgba_in_place(want);
            const uint64_t print = print_of(want);
            for (PrintPath path : {PrintPath::scalar, PrintPath::sse2, PrintPath::avx2}) {
                if (!print_path_available(path)) continue;
                // Eight spare bytes of 0xAB follow the row. They must still be 0xAB afterwards,
                // which catches a wide store that runs past a width such as 17.
                std::vector<uint8_t> out(src.size() + 8, 0xAB);
                EXPECT_EQ(print_row(src.data(), out.data(), width, form, path), print);
                EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 8), want);
                EXPECT_EQ(std::vector<uint8_t>(out.end() - 8, out.end()), std::vector<uint8_t>(8, 0xAB))
                    << "nothing written past the row";
                // Source and destination are the same memory here, so a path that wrote a pixel
                // before reading it would print or convert the wrong bytes.
                std::vector<uint8_t> in_place = src;
                EXPECT_EQ(print_row(in_place.data(), in_place.data(), width, form, path), print);
                EXPECT_EQ(in_place, want);
                EXPECT_EQ(print_row(src.data(), nullptr, width, form, path), print);
            }
        }
    }
}

// A changed byte anywhere, and data moved to another place, give prints that
// differ from the row's and from each other's.
TEST(RowPrints, EveryChangeOfARowChangesItsPrint) {
    const std::vector<uint8_t> row = random_bytes(1920 * 4, 7);
    std::set<uint64_t> prints{print_of(row)};
    // Counts the rows tried, starting with the unchanged one already in the set. The set drops
    // duplicates, so its size equals this count only if no two prints are the same.
    size_t made = 1;
    auto add = [&](const std::vector<uint8_t>& changed) {
        prints.insert(print_of(changed));
        ++made;
    };
    std::mt19937 rng(11);
    for (size_t at = 0; at < row.size(); ++at) {
        std::vector<uint8_t> changed = row;
        // Flipping one bit always changes the byte, whereas storing a random value could leave the
        // old one in place and count a duplicate row.
        changed[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        add(changed);
    }
    // Two 4-byte pixels or 16-byte groups swapped, near and far (a stripe, a block apart).
    for (size_t size : {4u, 16u})
        for (size_t apart : {size, size_t{64}, size_t{1024}, size_t{2048}}) {
            // The distance is at least the size, so the two ranges do not overlap, as
            // `std::swap_ranges` requires. The furthest swap ends at byte 96 + 2048 + 16 = 2160,
            // well inside the 7680-byte row.
            std::vector<uint8_t> changed = row;
            std::swap_ranges(changed.begin() + 96, changed.begin() + 96 + size, changed.begin() + 96 + apart);
            add(changed);
        }
    // The row moved along by a pixel, a stripe and a block.
    for (size_t by : {4u, 64u, 1024u}) {
        std::vector<uint8_t> changed = row;
        std::rotate(changed.begin(), changed.begin() + by, changed.end());
        add(changed);
    }
    // A flat row with one pixel of another colour, at every place.
    std::vector<uint8_t> flat(1920 * 4, 90);
    add(flat);
    for (size_t x = 0; x < 1920; ++x) {
        std::vector<uint8_t> changed = flat;
        // Only the second byte of pixel x goes from 90 to 91, so these rows differ from each other
        // just in where the odd pixel lies. A print that ignored position would give them all one
        // value.
        changed[x * 4 + 1] = 91;
        add(changed);
    }
    // The rows add up to 1 original, 7680 byte changes, 8 swaps, 3 rotations, 1 flat row and 1920
    // flat rows with an odd pixel: 9613 distinct prints.
    EXPECT_EQ(prints.size(), made);
}

// Recomputes each row's print from the frame's own pixels. The row count is asserted before the
// loop because the loop indexes `rows` by y; a failed ASSERT leaves this helper only, and the
// calling test goes on.
void expect_printed(const FramePixels& p) {
    ASSERT_TRUE(p.prints);
    EXPECT_EQ(p.prints->width, p.width);
    ASSERT_EQ(p.prints->rows.size(), p.height);
    const size_t row = size_t{p.width} * 4;
    for (uint32_t y = 0; y < p.height; ++y)
        EXPECT_EQ(p.prints->rows[y], print_row(&p.pixels[y * row], nullptr, p.width, RowForm::rgba)) << "row " << y;
}

// What the sources make frames with: the pixels of the conversions without
// prints, and the prints of those pixels' rows.
TEST(FramePixels, SourcesPrintTheRowsTheyWrite) {
    const uint32_t w = 37, h = 5;
    // Each row is 37 * 4 = 148 bytes followed by 12 bytes of padding, 160 in all. The padding is
    // random too, so copying it into the pixels or the prints would show.
    const size_t stride = w * 4 + 12;
    const std::vector<uint8_t> rows = random_bytes(stride * h, 3);
    std::vector<uint8_t> packed(size_t{w} * h * 4);
    for (uint32_t y = 0; y < h; ++y) std::copy_n(&rows[y * stride], w * 4, &packed[y * w * 4]);
    std::vector<uint8_t> converted(packed.size());
    bgrx_rows_to_rgba(rows.data(), stride, w, h, converted.data());

    FramePixels from_bgrx = frame_pixels_from_rows(rows.data(), stride, w, h, RowForm::bgrx);
    EXPECT_EQ(from_bgrx.pixels, converted);
    expect_printed(from_bgrx);
    FramePixels from_rgba = frame_pixels_from_rows(rows.data(), stride, w, h, RowForm::rgba);
    EXPECT_EQ(from_rgba.pixels, packed);
    expect_printed(from_rgba);
    FramePixels in_place = frame_pixels_in_place(packed, w, h, RowForm::bgrx);
    EXPECT_EQ(in_place.pixels, converted);
    expect_printed(in_place);
    // A buffer one byte short of w * h * 4 is refused with empty pixels rather than read past its
    // end.
    EXPECT_TRUE(frame_pixels_in_place(std::vector<uint8_t>(packed.size() - 1), w, h, RowForm::rgba).pixels.empty());

    for (uint32_t yw : {36u, 37u}) {  // pairs within rows, and running across them
        // YUY2 stores two pixels in 4 bytes. At width 36 a row is 72 bytes, 18 whole pairs; at 37
        // it is 74 bytes, so the last pixel of one row shares its pair with the first pixel of the
        // next.
        const std::vector<uint8_t> yuy2 = random_bytes(size_t{yw} * h * 2, yw);
        FramePixels from_yuy2 = frame_pixels_from_yuy2(yuy2, yw, h, {true, false});
        EXPECT_EQ(from_yuy2.pixels, yuy2_to_rgba(yuy2, yw, h, {true, false})) << yw;
        expect_printed(from_yuy2);
    }

    // The left edge falls at 0.25 * 37 = 9.25 pixels. The expected pixels come from the same
    // function without prints, so this checks that asking for prints leaves the cut unchanged, not
    // how the edge is rounded.
    const Crop crop{0.25, 0.2, 0.5, 0.6};
    auto cut = crop_frame_pixels(packed, w, h, crop, true);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->pixels, crop_frame_pixels(packed, w, h, crop)->pixels);
    expect_printed(*cut);
    EXPECT_FALSE(crop_frame_pixels(packed, w, h, crop)->prints) << "unprinted pixels are cut unprinted";
}

// A memo's rows against a later frame, by every path of the compare.
TEST(KeptRows, EveryPathOfTheCompare) {
    const uint32_t w = 40, h = 12;
    // The right and bottom edges are exclusive: columns 8 to 23 and rows 2 to 10, which makes 9
    // rows of 64 bytes. The last number is the step between the rows read.
    const RowSpan span{8, 2, 24, 11, 1};
    const std::vector<uint8_t> base = random_bytes(size_t{w} * h * 4, 5);
    auto printed = [&](const std::vector<uint8_t>& px) {
        return print_rows(px.data(), w * 4, w, h, nullptr, RowForm::rgba);
    };
    auto set = [&](std::vector<uint8_t>& px, uint32_t x, uint32_t y) { px[(size_t{y} * w + x) * 4] ^= 0x40; };
    struct Case {
        const char* what;
        bool memo_printed, frame_printed;
        std::function<void(std::vector<uint8_t>& frame, std::vector<uint8_t>& kept)> change;
        bool unchanged;
        bool takes_prints;  // the memo then holds the frame's prints
        RowSpan rows;
    };
    // Pixel 30 lies right of the span, so row 4 gets a new print while its kept pixels still
    // match. With step 2 the rows read are 2, 4, 6, 8 and 10, so a change in row 3 does not
    // matter.
    const Case cases[] = {
        {"equal prints, another frame object", true, true, [](auto&, auto&) {}, true, true, span},
        {"equal prints answer without the pixels", true, true, [&](auto&, auto& kept) { kept[5] ^= 1; }, true, true,
         span},
        {"a row's print differs, the span's pixels are the same", true, true, [&](auto& f, auto&) { set(f, 30, 4); },
         true, true, span},
        {"a pixel of the span differs", true, true, [&](auto& f, auto&) { set(f, 20, 9); }, false, false, span},
        {"a pixel on the span's last row and column", true, true, [&](auto& f, auto&) { set(f, 23, 10); }, false, false,
         span},
        {"a row the memo does not read", true, true, [&](auto& f, auto&) { set(f, 20, 3); }, true, true,
         RowSpan{8, 2, 24, 11, 2}},
        {"a frame without prints, the same pixels", true, false, [](auto&, auto&) {}, true, false, span},
        {"a frame without prints, a pixel differs", true, false, [&](auto& f, auto&) { set(f, 8, 2); }, false, false,
         span},
        {"a memo without prints, the same pixels", false, true, [](auto&, auto&) {}, true, true, span},
        {"a memo without prints, a pixel differs", false, true, [&](auto& f, auto&) { set(f, 9, 5); }, false, false,
         span},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto first = std::make_shared<const std::vector<uint8_t>>(base);
        const std::shared_ptr<const RowPrints> first_prints = c.memo_printed ? printed(*first) : nullptr;
        std::vector<uint8_t> kept(c.rows.row_bytes() * c.rows.rows());
        std::shared_ptr<const RowPrints> memo =
            keep_rows(PrintedView{RgbaView(first->data(), w, h), &first_prints}, c.rows, kept.data());
        EXPECT_EQ(memo, first_prints);
        std::vector<uint8_t> now = base;
        c.change(now, kept);
        // A new prints object is made even when no pixel changed, so equality has to be found by
        // value and not by the pointer.
        const std::shared_ptr<const RowPrints> now_prints = c.frame_printed ? printed(now) : nullptr;
        EXPECT_EQ(kept_rows_unchanged(PrintedView{RgbaView(now.data(), w, h), &now_prints}, c.rows, kept.data(), memo),
                  c.unchanged);
        // An unchanged answer moves the memo on to the later frame's prints, so the next compare
        // can start from them. The second condition keeps two null pointers from counting as taken
        // prints.
        EXPECT_EQ(memo == now_prints && now_prints, c.takes_prints);
    }
}

// A memo that points into the rows of the frame it read (not packed, every
// `step`-th row) is compared where those rows lie.
TEST(KeptRows, RowsOfAnEarlierFrameAreComparedWhereTheyLie) {
    const uint32_t w = 24, h = 12;
    const std::vector<uint8_t> before = random_bytes(size_t{w} * h * 4, 5);
    const std::shared_ptr<const RowPrints> before_prints = print_rows(before.data(), w * 4, w, h, nullptr, RowForm::rgba);
    struct Case {
        const char* what;
        uint32_t x, y;  // the pixel changed, or none past the frame
        RowSpan span;
        bool unchanged;
    } cases[] = {
        {"nothing changed", w, h, {4, 2, 20, 10, 1}, true},
        {"a pixel inside the span", 19, 9, {4, 2, 20, 10, 1}, false},
        {"a pixel of the span's row outside its columns", 20, 5, {4, 2, 20, 10, 1}, true},
        {"a row the memo does not read", 8, 3, {4, 2, 20, 10, 2}, true},
        {"a row the memo reads", 8, 4, {4, 2, 20, 10, 2}, false},
    };
    for (const bool printed_now : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (printed_now ? ", printed" : ", no prints"));
            std::vector<uint8_t> now = before;
            // The first case names pixel (24, 12), just outside the 24x12 frame, and so leaves the
            // copy as it was.
            if (c.x < w && c.y < h) now[(size_t{c.y} * w + c.x) * 4 + 1] ^= 0x10;
            const std::shared_ptr<const RowPrints> now_prints =
                printed_now ? print_rows(now.data(), w * 4, w, h, nullptr, RowForm::rgba) : nullptr;
            std::shared_ptr<const RowPrints> memo = before_prints;
            // Points at the span's first pixel inside the earlier frame, byte (2 * 24 + 4) * 4 =
            // 208. The last argument of the compare gives the distance between kept rows: 96 bytes
            // for step 1, 192 for step 2, where the second kept row is frame row 4.
            const uint8_t* kept = before.data() + (size_t{c.span.y0} * w + c.span.x0) * 4;
            EXPECT_EQ(kept_rows_unchanged(PrintedView{RgbaView(now.data(), w, h), &now_prints}, c.span, kept, memo,
                                          size_t{w} * 4 * c.span.step),
                      c.unchanged);
        }
    }
}

TEST(KeptRows, TheSameFrameIsNotComparedAndPrintsOfAnotherSizeAreNot) {
    const uint32_t w = 16, h = 8;
    std::vector<uint8_t> px = random_bytes(size_t{w} * h * 4, 9);
    const RowSpan span{0, 0, 16, 8, 1};
    const std::shared_ptr<const RowPrints> prints = print_rows(px.data(), w * 4, w, h, nullptr, RowForm::rgba);
    std::vector<uint8_t> kept(span.row_bytes() * span.rows());
    std::shared_ptr<const RowPrints> memo =
        keep_rows(PrintedView{RgbaView(px.data(), w, h), &prints}, span, kept.data());
    // Spoils a kept byte so that any look at the pixels would report a change. The true answer
    // below can only come from the frame carrying the prints the memo already holds.
    kept[0] ^= 1;
    EXPECT_TRUE(kept_rows_unchanged(PrintedView{RgbaView(px.data(), w, h), &prints}, span, kept.data(), memo))
        << "the frame whose prints the memo holds";

    // Prints of a wider picture do not describe these rows: the pixels are compared.
    auto wide = std::make_shared<RowPrints>(*prints);
    wide->width = w + 1;
    const std::shared_ptr<const RowPrints> wrong = wide;
    // Equal in value to the frame's real prints but a separate object. Were the mismatched width
    // overlooked, the row prints would agree and the spoiled byte would go unnoticed.
    std::shared_ptr<const RowPrints> same_values = std::make_shared<RowPrints>(*prints);
    EXPECT_FALSE(kept_rows_unchanged(PrintedView{RgbaView(px.data(), w, h), &wrong}, span, kept.data(), same_values));
    EXPECT_EQ(prints_of(PrintedView{RgbaView(px.data(), w, h), &wrong}), nullptr);
    EXPECT_FALSE(kept_rows_unchanged(PrintedView{RgbaView(px.data(), w, h - 1), &prints}, span, kept.data(), memo))
        << "a span past the frame";
}

// Rows kept from one frame, brought up to the next: the result is what a fresh
// keep of the next frame writes, whichever rows changed (the span's, others,
// outside its columns, a row it steps over), and a row whose print did not
// change is not copied again.
TEST(KeptRows, RefreshedRowsAreThoseAFreshKeepWrites) {
    const uint32_t w = 32, h = 16;
    const std::vector<uint8_t> base = random_bytes(size_t{w} * h * 4, 11);
    auto printed = [&](const std::vector<uint8_t>& px) {
        return print_rows(px.data(), w * 4, w, h, nullptr, RowForm::rgba);
    };
    auto set = [&](std::vector<uint8_t>& px, uint32_t x, uint32_t y) { px[(size_t{y} * w + x) * 4 + 1] ^= 0x21; };
    // The plain span has 10 rows of 64 bytes. The stepped one reads rows 2, 5, 8 and 11, so its
    // case changes two rows it reads, 2 and 11, and one it steps over, 3.
    const RowSpan span{8, 2, 24, 12, 1}, stepped{8, 2, 24, 12, 3}, whole{0, 0, 32, 16, 1};
    struct Case {
        const char* what;
        RowSpan rows;
        std::function<void(std::vector<uint8_t>&)> change;
        bool kept_printed = true, frame_printed = true;
    };
    const Case cases[] = {
        {"nothing changed", span, [](auto&) {}},
        {"the span's first row", span, [&](auto& f) { set(f, 8, 2); }},
        {"the span's last row and column", span, [&](auto& f) { set(f, 23, 11); }},
        {"rows inside and outside the span", span, [&](auto& f) { set(f, 0, 0), set(f, 12, 5), set(f, 9, 6), set(f, 30, 15); }},
        {"a span row outside the span's columns", span, [&](auto& f) { set(f, 30, 7); }},
        {"every row", whole, [&](auto& f) { for (uint32_t y = 0; y < h; ++y) set(f, y, y); }},
        {"rows of a stepped span and rows between", stepped, [&](auto& f) { set(f, 10, 2), set(f, 10, 3), set(f, 20, 11); }},
        {"kept without prints", span, [&](auto& f) { set(f, 12, 4); }, false, true},
        {"a frame without prints", span, [&](auto& f) { set(f, 12, 4); }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::shared_ptr<const RowPrints> first_prints = c.kept_printed ? printed(base) : nullptr;
        std::vector<uint8_t> kept(c.rows.row_bytes() * c.rows.rows());
        keep_rows(PrintedView{RgbaView(base.data(), w, h), &first_prints}, c.rows, kept.data());
        std::vector<uint8_t> now = base;
        c.change(now);
        const std::shared_ptr<const RowPrints> now_prints = c.frame_printed ? printed(now) : nullptr;
        const PrintedView frame{RgbaView(now.data(), w, h), &now_prints};
        std::vector<uint8_t> fresh(kept.size());
        keep_rows(frame, c.rows, fresh.data());
        // The returned prints are the ones to hand in at the next refresh; they are null when the
        // frame has none. Without prints on either side the rows must still come out right.
        EXPECT_EQ(refresh_kept_rows(frame, c.rows, kept.data(), first_prints.get()), now_prints);
        EXPECT_EQ(kept, fresh);
    }

    // A kept row whose print the frame shares holds its pixels already.
    const std::shared_ptr<const RowPrints> prints = printed(base);
    std::vector<uint8_t> kept(span.row_bytes() * span.rows());
    keep_rows(PrintedView{RgbaView(base.data(), w, h), &prints}, span, kept.data());
    // The spoiled byte belongs to the span's first row, frame row 2, whose print stays the same.
    // It survives the refresh only if that row is not copied.
    kept[0] ^= 1;
    std::vector<uint8_t> now = base;
    set(now, 12, 5);
    const std::shared_ptr<const RowPrints> now_prints = printed(now);
    refresh_kept_rows(PrintedView{RgbaView(now.data(), w, h), &now_prints}, span, kept.data(), prints.get());
    EXPECT_EQ(kept[0], base[(size_t{2} * w + 8) * 4] ^ 1) << "an unchanged row is not copied again";
    // Kept row 3 is frame row 2 + 3 = 5, and byte 17 is the second byte of the span's pixel 4,
    // which is column 8 + 4 = 12: the byte changed above.
    EXPECT_EQ(kept[span.row_bytes() * 3 + 17], now[(size_t{5} * w + 12) * 4 + 1]) << "a changed row is";

    // Prints of a picture of another height describe other rows: all are copied.
    std::vector<uint8_t> taller = random_bytes(size_t{w} * (h + 1) * 4, 12);
    const std::shared_ptr<const RowPrints> other = print_rows(taller.data(), w * 4, w, h + 1, nullptr, RowForm::rgba);
    // The copy of every row also repairs the byte spoiled earlier, which is why the kept rows can
    // equal a fresh keep afterwards.
    refresh_kept_rows(PrintedView{RgbaView(now.data(), w, h), &now_prints}, span, kept.data(), other.get());
    std::vector<uint8_t> fresh(kept.size());
    keep_rows(PrintedView{RgbaView(now.data(), w, h), &now_prints}, span, fresh.data());
    EXPECT_EQ(kept, fresh);
}

}  // namespace
}  // namespace quorin
