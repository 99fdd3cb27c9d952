// The exact JSON the pages receive for every smaller record: key order,
// number forms, nulls for absent values, text escaping.
#include <gtest/gtest.h>

#include "app/commands/payloads.h"

namespace quorin {
namespace {

// Compares the JSON writers' output with exact text, because key order and number forms are part
// of what is checked. written() hands a writer a string that already holds "<", and the expected
// texts start with that mark, so a writer that replaced the string instead of appending would
// fail. The functions that return a whole string are compared directly. Language rows are checked
// differently, by searching for the keys in order in the row of each known language.
template <class R, class F>
std::string written(const R& r, F write) {
    std::string out = "<";  // writers append: what was there stays
    write(r, out);
    return out;
}

TEST(PayloadWriters, TelevisionRows) {
    EXPECT_EQ(written(TvRow{"tv-1", "Living room \"TV\"", true, false}, serialize_tv_row),
              "<{\"id\":\"tv-1\",\"name\":\"Living room \\\"TV\\\"\",\"online\":true,\"on\":false}");
    EXPECT_EQ(written(FoundTv{"192.168.1.20:8792", "abc", "تلویزیون", true}, serialize_found_tv),
              "<{\"address\":\"192.168.1.20:8792\",\"id\":\"abc\",\"name\":\"تلویزیون\",\"connected\":true}");
    EXPECT_EQ(serialize_rows(std::vector<TvRow>{{"a", "A", false, true}, {"b", "B", true, true}}, serialize_tv_row),
              "[{\"id\":\"a\",\"name\":\"A\",\"online\":false,\"on\":true},"
              "{\"id\":\"b\",\"name\":\"B\",\"online\":true,\"on\":true}]");
    // No rows still give a valid empty array.
    EXPECT_EQ(serialize_rows(std::vector<FoundTv>{}, serialize_found_tv), "[]");
}

TEST(PayloadWriters, LanguageRows) {
    const std::string fa = written(language_by_code("fa"), serialize_language_row);
    // The text is cut before "rtl", so this compares just the opening keys and leaves the provider
    // codes and fonts open.
    EXPECT_EQ(fa.substr(0, fa.find(",\"rtl\"")), "<{\"code\":\"fa\",\"name\":\"Persian\",\"native\":\"فارسی\"");
    EXPECT_NE(fa.find(",\"local\":null,"), std::string::npos) << fa;
    const std::vector<std::string> order = {"code", "name", "native", "rtl", "google",
                                            "azure", "deepl", "libre", "local", "fonts"};
    for (const LanguageInfo& row : all_languages()) {
        std::string out;
        serialize_language_row(row, out);
        size_t at = 0;
        for (const std::string& k : order) {
            // The search starts where the previous key was found, so a key written before its
            // predecessor is not found and fails the same way as a missing one.
            const size_t found = out.find("\"" + k + "\":", at);
            ASSERT_NE(found, std::string::npos) << k << " missing or out of order in " << out;
            at = found;
        }
        // A language without a local code must keep the key with a null value, which the parsed
        // row confirms.
        if (!row.local) {
            EXPECT_TRUE(Json::parse(out)["local"].is_null()) << out;
        }
    }
}

TEST(PayloadWriters, MemoryStats) {
    // The averages are written with a decimal part even when whole, 0.0 here and 12.0 below, while
    // the counts have none.
    EXPECT_EQ(serialize_memory_stats(MemoryStats{}),
              "{\"entries\":0,\"reviewed\":0,\"hits\":0,\"misses\":0,\"avg_hit_ms\":0.0,\"avg_miss_ms\":0.0}");
    // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value. It would turn negative
    // through a signed type and lose digits through a double.
    EXPECT_EQ(serialize_memory_stats(MemoryStats{18446744073709551615ull, 3, 40, 7, 0.25, 12.0}),
              "{\"entries\":18446744073709551615,\"reviewed\":3,\"hits\":40,\"misses\":7,\"avg_hit_ms\":0.25,"
              "\"avg_miss_ms\":12.0}");
}

TEST(PayloadWriters, LanPageStatus) {
    // Absent values keep their keys and are written as null, so the page gets the same five keys
    // in each state.
    EXPECT_EQ(serialize_lan_status(LanPageStatus{}),
              "{\"enabled\":false,\"running\":false,\"url\":null,\"qr\":null,\"error\":null}");
    EXPECT_EQ(serialize_lan_status(LanPageStatus{true, true, "http://192.168.1.5:8791/", "<svg/>", std::nullopt}),
              "{\"enabled\":true,\"running\":true,\"url\":\"http://192.168.1.5:8791/\",\"qr\":\"<svg/>\",\"error\":null}");
    // The tab inside the error must leave as the two characters \t, because JSON allows no raw
    // control characters in a string.
    EXPECT_EQ(serialize_lan_status(LanPageStatus{true, false, std::nullopt, std::nullopt, "port 8791 is taken\t(x)"}),
              "{\"enabled\":true,\"running\":false,\"url\":null,\"qr\":null,\"error\":\"port 8791 is taken\\t(x)\"}");
}

TEST(PayloadWriters, OverlayGeometryAndFrameStatus) {
    // The writer's name has overloads, from which the template could not deduce its function type,
    // so the cast picks the one that takes an output string. The height comes before the width in
    // both the record and the text, and negative window positions keep their sign.
    EXPECT_EQ(written(OverlayGeometry{"below", 1080, 1920, -1920, -5},
                      static_cast<void (*)(const OverlayGeometry&, std::string&)>(serialize_overlay_geometry)),
              "<{\"placement\":\"below\",\"client_h\":1080,\"client_w\":1920,\"win_x\":-1920,\"win_y\":-5}");
    // An empty status is written as an empty string, not as null.
    EXPECT_EQ(written(FrameStatus{false, 0, 0, "", "http://127.0.0.1:8790/preview"}, serialize_frame_status),
              "<{\"live\":false,\"w\":0,\"h\":0,\"status\":\"\",\"preview_url\":\"http://127.0.0.1:8790/preview\"}");
    EXPECT_EQ(written(FrameStatus{true, 4294967295u, 1080, "Capturing \"Game\"\x01", "u"}, serialize_frame_status),
              "<{\"live\":true,\"w\":4294967295,\"h\":1080,\"status\":\"Capturing \\\"Game\\\"\\u0001\",\"preview_url\":\"u\"}");
}

}  // namespace
}  // namespace quorin
