// The one JSON form of a translated snapshot: key order, number forms, nulls,
// escaping; and the value form read from it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/snapshot/records.h"

namespace quorin {
namespace {

// Built to touch the special cases of the text form: a line break to escape, a segment with a
// colour and one without, and a whole number, 1.0, that has to keep its decimal part.
SnapshotBlock sample_block() {
    SnapshotBlock b;
    b.en = "Press E\nto open";
    b.segs = {{"فشار", std::nullopt}, {"E", std::string("#ffcc00")}};
    b.rect = {0.1, 0.25, 0.5, 1.0};
    b.line_h = 0.04;
    b.lines = 2;
    b.align = "center";
    b.fg = "#ffffff";
    b.bg = "#000000";
    return b;
}

SnapshotResult sample_result() {
    SnapshotResult r;
    r.id = "2026-03-04_09-05-03";
    r.w = 1920;
    r.h = 1080;
    r.image = "data:image/jpeg;base64,AAAA";
    r.blocks = {sample_block()};
    r.service = "velkor";
    r.lang = "fa";
    r.rtl = true;
    r.ms = 1234;
    return r;
}

// The exact text expected for `sample_block`, key order included. It is compared as text and also
// parsed for the value form, so a change to the block's fields has to be made here too.
const std::string kBlock =
    "{\"en\":\"Press E\\nto open\",\"segs\":[[\"فشار\",null],[\"E\",\"#ffcc00\"]],\"rect\":[0.1,0.25,0.5,1.0],"
    "\"line_h\":0.04,\"lines\":2,\"align\":\"center\",\"fg\":\"#ffffff\",\"bg\":\"#000000\"}";

TEST(SnapshotRecords, GoldenTextForm) {
    std::string out = "<";  // the writers append: what was there stays
    serialize_snapshot_block(sample_block(), out);
    EXPECT_EQ(out, "<" + kBlock);
    EXPECT_EQ(write_snapshot_result_json(sample_result()),
              "{\"id\":\"2026-03-04_09-05-03\",\"w\":1920,\"h\":1080,\"image\":\"data:image/jpeg;base64,AAAA\","
              "\"translated_image\":null,\"blocks\":[" + kBlock + "],\"service\":\"velkor\",\"lang\":\"fa\","
              "\"rtl\":true,\"ms\":1234}");
}

TEST(SnapshotRecords, NumbersThatAreNotFiniteAndEmptyLists) {
    SnapshotResult r = sample_result();
    r.translated_image = "data:image/png;base64,BBBB";
    r.rtl = false;
    // The largest 64-bit value must come out digit for digit. Passing it through a double would
    // round it to 18446744073709551616.
    r.ms = std::numeric_limits<uint64_t>::max();
    r.w = std::numeric_limits<uint32_t>::max();
    // A default block shows that empty strings, an empty list and zero are written out and no key
    // is left out.
    r.blocks = {SnapshotBlock{}};
    // JSON has no NaN or infinity, so both become null. The others check the shortest exponent
    // forms and that negative zero keeps its sign.
    r.blocks[0].rect = {std::nan(""), 1e16, 1.5e-7, -0.0};
    r.blocks[0].line_h = std::numeric_limits<double>::infinity();
    EXPECT_EQ(write_snapshot_result_json(r),
              "{\"id\":\"2026-03-04_09-05-03\",\"w\":4294967295,\"h\":1080,\"image\":\"data:image/jpeg;base64,AAAA\","
              "\"translated_image\":\"data:image/png;base64,BBBB\",\"blocks\":[{\"en\":\"\",\"segs\":[],"
              "\"rect\":[null,1e16,1.5e-7,-0.0],\"line_h\":null,\"lines\":0,\"align\":\"\",\"fg\":\"\",\"bg\":\"\"}],"
              "\"service\":\"velkor\",\"lang\":\"fa\",\"rtl\":false,\"ms\":18446744073709551615}");
    r.blocks.clear();
    EXPECT_NE(write_snapshot_result_json(r).find(",\"blocks\":[],"), std::string::npos);
}

TEST(SnapshotRecords, ValueFormHoldsTheSameKeysAndValues) {
    SnapshotResult r = sample_result();
    r.blocks[0].rect[0] = std::nan("");
    // The value form follows the same rule for NaN as the text form: null, not a number.
    const Json v = snapshot_result_value(r);
    EXPECT_TRUE(v["translated_image"].is_null());
    EXPECT_TRUE(v["blocks"][0]["rect"][0].is_null());
    EXPECT_EQ(v["blocks"][0]["segs"], Json::parse(R"([["فشار",null],["E","#ffcc00"]])"));
    EXPECT_EQ(v["ms"], 1234);
    EXPECT_EQ(v["rtl"], true);
    // All ten keys are there even though `translated_image` is empty: it is held as null, not left
    // out.
    EXPECT_EQ(v.size(), 10u);
    // Ties the two forms together: the value built directly must equal the written text when it is
    // parsed.
    EXPECT_EQ(snapshot_block_value(sample_block()), Json::parse(kBlock));
}

}  // namespace
}  // namespace quorin
