/*
 * Checks how numbered translations are read out of a free-text answer and how an image's data is
 * found in a JSON answer. The tests pass answers to read_snapshot_answer and compare the resulting
 * map or the exact error text, then run find_image_part on parsed trees. They share no state, so
 * they can run in any order.
 */
#include <gtest/gtest.h>

#include "core/translate/snapshot_llm.h"

namespace quorin {
namespace {

using Map = std::map<uint64_t, std::string>;

TEST(SnapshotAnswer, ReadTable) {
    // Unusable members are dropped without failing the answer, so an object with nothing usable
    // gives an empty map, not an error. Keys may carry spaces or a plus sign: " 2 " is 2 and "+3"
    // is 3.
    struct Case {
        const char* answer;
        Map map;
    } cases[] = {
        {"Here you go: {\"1\": \" Start \", \"2\": \"\"} done", {{1, "Start"}, {2, ""}}},
        {"{\"1\": \"a\", \" 2 \": \"b\", \"+3\": \"c\"}", {{1, "a"}, {2, "b"}, {3, "c"}}},
        {"{\"x\": \"a\", \"-1\": \"b\", \"1.0\": \"c\", \"4\": 5, \"+\": \"d\", \"5\": null}", {}},
        {"{\"1\": \"a\", \"01\": \"b\"}", {{1, "b"}}},  // the later member of a number wins
        {"[\"a\"] {}", {}},
        {"[{\"1\": \"a\"}]", {{1, "a"}}},
        {"{\"99999999999999999999\": \"too big\", \"7\": \"ok\"}", {{7, "ok"}}},
    };
    for (const Case& c : cases) {
        auto r = read_snapshot_answer(c.answer);
        ASSERT_TRUE(r.ok()) << c.answer << ": " << r.error();
        EXPECT_EQ(*r, c.map) << c.answer;
    }
}

TEST(SnapshotAnswer, Errors) {
    EXPECT_EQ(read_snapshot_answer("{\"1\": \"a\"} and {\"2\": \"b\"}").error(), "the answer wasn't valid JSON");
    EXPECT_EQ(read_snapshot_answer("[\"a\", \"b\"]").error(), "the answer had no translations: [\"a\", \"b\"]");
    EXPECT_EQ(read_snapshot_answer("} {").error(), "the answer had no translations: } {");
    EXPECT_EQ(read_snapshot_answer("").error(), "the answer had no translations: ");
    std::string long_answer;
    // 200 letters make 400 bytes; the error keeps the first 320, which is 160 whole letters.
    for (int i = 0; i < 200; ++i) long_answer += "\u0645";  // two bytes each
    EXPECT_EQ(read_snapshot_answer(long_answer).error(),
              "the answer had no translations: " + long_answer.substr(0, 320));
}

TEST(FindImagePart, DepthFirst) {
    Json answer = Json::parse(R"({"output": [{"type": "text", "text": "hi"}, {"type": "image", "data": "QUJD"}]})");
    EXPECT_EQ(find_image_part(answer), "QUJD");
    // The outer image has no data of its own, so the search goes on inside it and finds IN.
    Json passed_over = Json::parse(
        R"([{"type": "image", "inner": {"type": "image", "data": "IN"}}, {"type": "image", "data": 5}, {"data": "X"}])");
    EXPECT_EQ(find_image_part(passed_over), "IN");
    Json data_not_text = Json::parse(R"([{"type": "image", "data": 5}, {"type": "image", "data": "LATER"}])");
    EXPECT_EQ(find_image_part(data_not_text), "LATER");
    EXPECT_EQ(find_image_part(Json::parse(R"({"a": [1, "image", {"type": "img", "data": "x"}]})")), std::nullopt);
    EXPECT_EQ(find_image_part(Json("image")), std::nullopt);
}

}  // namespace
}  // namespace quorin
