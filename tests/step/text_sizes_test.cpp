/*
 * Checks how text heights are learned for each area, kept in a JSON file and dropped when the
 * picture size changes. Readings go through text_sizes_record into a TextSizeStore: first a
 * running median, then a locked value, then a run of outliers that can replace it. The store
 * carries its own file path, so recording and resolution changes write the file themselves, and
 * the tests compare both the store and the file on disk.
 */
#include "core/engine/text_sizes.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/base/files.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

std::string file_text(const std::filesystem::path& p) { return read_file(p).value_or("<missing>"); }

// Each case feeds one area a series of heights and checks the answer after every reading, then
// what stayed locked, how many outliers are pending and whether a file appeared.
TEST(TextSizes, RecordSequences) {
    struct Case {
        const char* what;
        std::optional<double> locked;  // locked before the readings
        std::vector<double> readings;
        std::vector<double> answers;
        std::optional<double> locked_after;
        // Length of the current run of outliers; it returns to 0 when the run relocks the value or
        // a normal reading breaks it.
        size_t pending_after;
        // The directory starts empty and only locking a value writes here, so the file's existence
        // shows whether a lock happened.
        bool saved;
    };
    const double nan = std::nan("");
    // An even count takes the upper middle: after 0.040 and 0.042 the answer is 0.042, and after
    // four readings it is the third of 0.040, 0.041, 0.042, 0.043. Against a locked 0.040, both
    // 0.050 and 0.030 are 25 % off and count as outliers, while 0.041 is 2.5 % off. Five outliers
    // on one side relock, and the fifth is already answered with the new value.
    const Case cases[] = {
        {"running median, locks on the fifth", std::nullopt, {0.040, 0.042, 0.041, 0.043, 0.039},
         {0.040, 0.042, 0.041, 0.042, 0.041}, 0.041, 0, true},
        {"four outliers keep the value", 0.040, {0.050, 0.050, 0.050, 0.050}, {0.040, 0.040, 0.040, 0.040}, 0.040, 4,
         false},
        {"a fifth outlier relocks", 0.040, {0.050, 0.050, 0.050, 0.050, 0.050}, {0.04, 0.04, 0.04, 0.04, 0.050}, 0.050,
         0, true},
        {"the run restarts at a change of side", 0.040, {0.050, 0.030, 0.050}, {0.04, 0.04, 0.04}, 0.040, 1, false},
        {"a reading within 15 % empties the run", 0.040, {0.050, 0.050, 0.041}, {0.04, 0.04, 0.04}, 0.040, 0, false},
        {"invalid heights answer the locked value", 0.040, {0.6, 0, -0.1, nan}, {0.04, 0.04, 0.04, 0.04}, 0.040, 0,
         false},
        {"invalid heights without a value answer 0", std::nullopt, {0.6, 0, nan}, {0, 0, 0}, std::nullopt, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir tmp;
        TextSizeStore store = text_sizes_load(tmp.path() / "text-sizes.json");
        if (c.locked) store.locked["subtitles"] = *c.locked;
        for (size_t i = 0; i < c.readings.size(); ++i)
            EXPECT_DOUBLE_EQ(text_sizes_record(store, "subtitles", c.readings[i]), c.answers[i]) << "reading " << i;
        if (c.locked_after) {
            EXPECT_DOUBLE_EQ(store.locked.at("subtitles"), *c.locked_after);
        } else {
            EXPECT_FALSE(store.locked.contains("subtitles"));
        }
        EXPECT_EQ(store.pending["subtitles"].size(), c.pending_after);
        EXPECT_EQ(std::filesystem::exists(tmp.path() / "text-sizes.json"), c.saved);
    }
}

// The written text is compared byte for byte; the table then checks which texts load and which are
// refused as a whole.
TEST(TextSizes, FileFormatAndLoadRules) {
    test::TempDir tmp;
    TextSizeStore store = text_sizes_load(tmp.path() / "sub" / "text-sizes.json");
    EXPECT_EQ(text_sizes_json(store), "{\n  \"locked\": {},\n  \"res\": null\n}");
    store.locked["subtitles"] = 0.0351;
    store.res = std::pair{1920u, 1080u};
    text_sizes_save(store);  // creates the missing folder
    EXPECT_EQ(file_text(tmp.path() / "sub" / "text-sizes.json"),
              "{\n  \"locked\": {\n    \"subtitles\": 0.0351\n  },\n  \"res\": [\n    1920,\n    1080\n  ]\n}");

    struct Case {
        const char* what;
        std::string text;
        std::map<std::string, double, std::less<>> locked;
        std::optional<std::pair<uint32_t, uint32_t>> res;
    };
    // A value out of range costs only itself: 0 and 0.7 go, while 0.5 still counts. A wrong shape,
    // a repeated key or trailing text costs the whole file, so even a good 0.03 beside it is not
    // taken.
    const Case cases[] = {
        {"out-of-range values are dropped", R"({"locked": {"a": 0.7, "b": 0.02, "c": 0, "d": 0.5}, "res": [1280, 720]})",
         {{"b", 0.02}, {"d", 0.5}}, std::pair{1280u, 720u}},
        {"res missing", R"({"locked": {"a": 0.03}})", {{"a", 0.03}}, std::nullopt},
        {"res null, other keys ignored", R"({"x": [1, {}], "locked": {"a": 0.03}, "res": null})", {{"a", 0.03}},
         std::nullopt},
        {"array form with res", R"([{"a": 0.03}, [640, 480]])", {{"a", 0.03}}, std::pair{640u, 480u}},
        {"array form without res", R"([{"a": 0.03}])", {{"a", 0.03}}, std::nullopt},
        {"empty array refused", "[]", {}, std::nullopt},
        {"locked missing", R"({"res": [1, 2]})", {}, std::nullopt},
        {"broken JSON", R"({"locked": {"a": 0.03})", {}, std::nullopt},
        {"key given twice", R"({"locked": {"a": 0.03, "a": 0.04}})", {}, std::nullopt},
        {"locked given twice", R"({"locked": {}, "locked": {"a": 0.04}})", {}, std::nullopt},
        {"res of three", R"({"locked": {"a": 0.03}, "res": [1, 2, 3]})", {}, std::nullopt},
        {"res of one", R"({"locked": {"a": 0.03}, "res": [1]})", {}, std::nullopt},
        {"negative res", R"({"locked": {"a": 0.03}, "res": [-1, 2]})", {}, std::nullopt},
        {"a text value", R"({"locked": {"a": "0.03"}})", {}, std::nullopt},
        {"text after the value", R"({"locked": {"a": 0.03}} x)", {}, std::nullopt},
        {"white space after the value", "{\"locked\": {\"a\": 0.03}}\n  ", {{"a", 0.03}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = tmp.path() / "load.json";
        ASSERT_TRUE(write_file_atomically(path, c.text).ok());
        const TextSizeStore loaded = text_sizes_load(path);
        EXPECT_EQ(loaded.locked, c.locked);
        EXPECT_EQ(loaded.res, c.res);
        EXPECT_EQ(loaded.path, path);
        EXPECT_EQ(file_text(path), c.text) << "loading never touches the file";
    }
    EXPECT_TRUE(text_sizes_load(tmp.path() / "none.json").locked.empty());
}

TEST(TextSizes, ResolutionRule) {
    test::TempDir tmp;
    const auto path = tmp.path() / "text-sizes.json";
    ASSERT_TRUE(write_file_atomically(path, R"({"locked": {"a": 0.03}, "res": [1920, 1080]})").ok());
    TextSizeStore store = text_sizes_load(path);
    // One entry in each map beside the locked one, so the checks below can tell that a change
    // empties all three.
    store.samples["b"] = {0.02};
    store.pending["a"] = {0.05};

    // The same size changes nothing, and a size with a zero side is ignored, not taken as a
    // change.
    EXPECT_FALSE(text_sizes_apply_resolution(store, 1920, 1080));
    EXPECT_FALSE(text_sizes_apply_resolution(store, 0, 720));
    EXPECT_EQ(store.locked.size(), 1u);

    EXPECT_TRUE(text_sizes_apply_resolution(store, 1280, 720));
    EXPECT_TRUE(store.locked.empty());
    EXPECT_TRUE(store.samples.empty());
    EXPECT_TRUE(store.pending.empty());
    EXPECT_EQ(file_text(path), "{\n  \"locked\": {},\n  \"res\": [\n    1280,\n    720\n  ]\n}");

    // A file without a size is emptied and rewritten at the first picture.
    ASSERT_TRUE(write_file_atomically(path, R"({"locked": {"a": 0.03}})").ok());
    store = text_sizes_load(path);
    EXPECT_TRUE(text_sizes_apply_resolution(store, 1280, 720));
    EXPECT_TRUE(store.locked.empty());

    // A store without a path is never written.
    TextSizeStore unsaved;
    EXPECT_TRUE(text_sizes_apply_resolution(unsaved, 800, 600));
    EXPECT_EQ(unsaved.res, (std::pair{800u, 600u}));
}

// The file goes through the atomic write: a failed write leaves the old file whole.
class FailingRename final : public FileOps {
public:
    Status create_dirs(const fs::path& d) override { return real_file_ops().create_dirs(d); }
    Result<int> open_for_write(const fs::path& p) override { return real_file_ops().open_for_write(p); }
    Result<size_t> write(int fd, const char* data, size_t n) override { return real_file_ops().write(fd, data, n); }
    Status sync(int fd) override { return real_file_ops().sync(fd); }
    Status close(int fd) override { return real_file_ops().close(fd); }
    // The last step before the new content would take the old file's place. The other calls are
    // real, so a temporary file does exist by then and has to be removed.
    Status rename(const fs::path&, const fs::path&) override { return make_error("disk full"); }
    Status remove(const fs::path& p) override { return real_file_ops().remove(p); }
    Status sync_dir(const fs::path& d) override { return real_file_ops().sync_dir(d); }
};

// Both a resolution change and a lock try to save here and fail at the rename; neither may lose
// the learned values or touch the old file.
TEST(TextSizes, SaveIsAtomic) {
    test::TempDir tmp;
    const auto path = tmp.path() / "text-sizes.json";
    const std::string before = R"({"locked": {"a": 0.03}, "res": [1920, 1080]})";
    ASSERT_TRUE(write_file_atomically(path, before).ok());
    TextSizeStore store = text_sizes_load(path);
    FailingRename ops;
    // True reports the change of size, not a successful save.
    EXPECT_TRUE(text_sizes_apply_resolution(store, 1280, 720, ops));
    // Five equal readings fill the median and lock 0.02, which triggers the second failing save.
    for (double x : {0.02, 0.02, 0.02, 0.02, 0.02}) text_sizes_record(store, "b", x, ops);
    EXPECT_EQ(store.locked.at("b"), 0.02) << "the store keeps what it learned";
    EXPECT_EQ(file_text(path), before);
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tmp.path())) ++files;
    EXPECT_EQ(files, 1u) << "no temporary file left behind";
}

}  // namespace
}  // namespace quorin
