// Installing the pack files and importing a shared translations file.
#include <gtest/gtest.h>

#include <fstream>

#include "core/base/files.h"
#include "core/memory/lookup.h"
#include "core/secure/sealed.h"
#include "core/sync/packs.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;

// These tests write pack files into a temporary directory, run the install or import code on them,
// and compare what comes back with what is left on disk. The first half goes through
// install_pack_file, which returns the merged lines and stores a version in the status. The second
// half adds the shared file, whose lines pass into the encrypted per-language store and, for the
// loaded language, into the live memory. GoogleTest builds a new fixture for each test, so
// directory and status start fresh.
class PackInstall : public ::testing::Test {
protected:
    test::TempDir tmp;
    PackStatus status;
    fs::path dir() const { return tmp.path(); }
    void write(const std::string& name, const std::string& text) { std::ofstream(dir() / name, std::ios::binary) << text; }
    bool exists(const std::string& name) const { return fs::exists(dir() / name); }
    std::string text(const std::string& name) const { return read_file(dir() / name).value_or(""); }
};

// The qa lines come first and the main pack is laid over them by lowercased source text. "One"
// from qa keeps its first place but takes the main pack's value, and "Three" is appended. The line
// with an empty source is dropped, and 37 is read from the qa pack's name.
TEST_F(PackInstall, MainPackWinsInThePlaceOfTheAppPartLine) {
    write("velkor-pack-qa-gta6.bin", R"({"name":"qa-all-v37","lines":[["One","یک-qa"],["Two","دو"],["","x"]]})");
    write("velkor-pack-gta6.bin", R"({"lines":[["Three","سه"],["one","یک"]]})");
    EXPECT_EQ(install_pack_file(dir(), "gta6", status),
              (std::vector<Entry>{{"one", "یک", "reviewed"}, {"two", "دو", "reviewed"}, {"three", "سه", "reviewed"}}));
    EXPECT_EQ(status.version.load(), 37u);
}

TEST_F(PackInstall, MissingOrBrokenFilesAddNothing) {
    EXPECT_TRUE(install_pack_file(dir(), "gta6", status).empty());
    // A qa file that does not parse costs only its own lines; the main pack beside it still gives
    // its one entry, and the version stays 0 because no pack name carried one.
    write("velkor-pack-qa-gta6.bin", "not json");
    write("velkor-pack-gta6.bin", R"({"lines":[["A b","الف"]]})");
    EXPECT_EQ(install_pack_file(dir(), "gta6", status).size(), 1u);
    EXPECT_EQ(status.version.load(), 0u);
    EXPECT_TRUE(install_pack_file(dir(), "../x", status).empty()) << "no path from an invalid game id";
}

// A .json file takes the .bin name when no .bin exists and is otherwise deleted unread, so "Stale"
// never reaches the result. The contents move over byte for byte.
TEST_F(PackInstall, OlderJsonFilesAreCarriedOverAndLeftoversRemoved) {
    write("velkor-pack-qa-gta6.json", R"({"lines":[["Old qa","قدیم"]]})");
    write("velkor-pack-gta6.json", R"({"lines":[["Stale","کهنه"]]})");
    write("velkor-pack-gta6.bin", R"({"lines":[["New","نو"]]})");
    write("velkor-pack-gta6.json.123-4.tmp", "x");
    write("velkor-pack-gta6.bin.123-5.tmp", "kept: not a leftover of the older form");
    const std::vector<Entry> lines = install_pack_file(dir(), "gta6", status);
    EXPECT_EQ(lines, (std::vector<Entry>{{"old qa", "قدیم", "reviewed"}, {"new", "نو", "reviewed"}}));
    EXPECT_EQ(text("velkor-pack-qa-gta6.bin"), R"({"lines":[["Old qa","قدیم"]]})");
    EXPECT_FALSE(exists("velkor-pack-qa-gta6.json"));
    EXPECT_FALSE(exists("velkor-pack-gta6.json")) << "the .bin already there wins";
    EXPECT_FALSE(exists("velkor-pack-gta6.json.123-4.tmp"));
    EXPECT_TRUE(exists("velkor-pack-gta6.bin.123-5.tmp"));
}

TEST_F(PackInstall, OlderJsonFileStaysWhenItsBinCannotBeWritten) {
    write("velkor-pack-qa-gta6.json", R"({"lines":[["Old qa","قدیم"]]})");
    // The lines are not read from the .json directly, so a failed move gives an empty result. The
    // old file must survive it, since it is the sole copy of those lines.
    fs::create_directory(dir() / "velkor-pack-qa-gta6.bin");  // the rename onto it fails
    EXPECT_TRUE(install_pack_file(dir(), "gta6", status).empty());
    EXPECT_EQ(text("velkor-pack-qa-gta6.json"), R"({"lines":[["Old qa","قدیم"]]})");
}

class SharedImportTest : public PackInstall {
protected:
    fs::path db() const { return dir() / "db"; }
    void write_shared(const std::string& lines) { write("shared-gta6-fa.bin", test::gzip_compress(lines)); }
    // Reads the store back from disk, not from memory. Each line is opened with the label of its
    // language, and lines that fail to open or parse are skipped, so a missing store gives an
    // empty list. Repeated lines are not merged, which lets a count of 2 show that nothing was
    // appended twice.
    std::vector<Entry> store(const std::string& lang) const {
        std::vector<Entry> out;
        const std::string t = read_file(memory_store_path(db(), lang)).value_or("");
        for (std::string_view line : split_lines(t))
            if (auto json = open_secret(memory_label(lang), line))
                if (auto e = parse_entry(*json)) out.push_back(*e);
        return out;
    }
};

// Two of these five lines are usable, the first and the last. The second has no source, the third
// has a translation of spaces alone, and the fourth is not JSON. The last line has no newline
// after it and must still be read.
constexpr const char* kSharedLines =
    R"({"en":"Hello THERE","ar":"سلام","source":"libre","x":1})"
    "\n"
    R"({"en":"Only two","ar":"دو"})"
    "\n"
    R"({"en":"Blank","ar":"  ","source":"reviewed"})"
    "\n"
    "not json\n"
    R"({"en":"Bye","ar":"خداحافظ","source":"reviewed"})";

TEST_F(SharedImportTest, LoadedEntriesAreReviewedAndSkipIncompleteLines) {
    write_shared(kSharedLines);
    // Both entries come out as "reviewed", although the first line says "libre", and the unknown
    // field "x" does no harm.
    EXPECT_EQ(load_shared_pack(dir(), "gta6", "fa"),
              (std::vector<Entry>{{"hello there", "سلام", "reviewed"}, {"bye", "خداحافظ", "reviewed"}}));
    EXPECT_EQ(sync_once_for_cli(dir(), "gta6", "fa")->size(), 2u);
    EXPECT_TRUE(exists("shared-gta6-fa.bin")) << "the tools remove nothing";
    // The language is part of the file name, so asking for "ar" finds no file and gives no value,
    // which differs from an empty list.
    EXPECT_FALSE(load_shared_pack(dir(), "gta6", "ar"));
}

TEST_F(SharedImportTest, ImportedEntriesOutliveTheRemovedFile) {
    write_shared(kSharedLines);
    // The memory is loaded before the import, while the store does not exist yet, so a later hit
    // can come from the import alone.
    Guarded<TranslationMemory> memory(load_memory(db(), "fa"));
    EXPECT_EQ(refresh_shared_pack(memory, dir(), "gta6", "fa"), SharedImport::imported);
    EXPECT_FALSE(exists("shared-gta6-fa.bin"));
    memory.with([](TranslationMemory& m) { EXPECT_TRUE(memory_has(m, "Hello there")); });
    EXPECT_EQ(store("fa").size(), 2u);
    // The next start has no shared file, and still knows the lines.
    TranslationMemory again = load_memory(db(), "fa");
    EXPECT_TRUE(memory_has(again, "Bye"));
    // The file was removed by the first import, so this call has nothing to apply and the store
    // keeps its two lines.
    EXPECT_EQ(refresh_shared_pack(memory, dir(), "gta6", "fa"), SharedImport::none);
    EXPECT_EQ(store("fa").size(), 2u) << "one import applies the file once";
}

// The loaded memory belongs to "ar" while the file is for "fa". The lines are written to the "fa"
// store, and the live memory must not mix in another language.
TEST_F(SharedImportTest, ImportForAnotherLanguageGoesToThatStoreOnly) {
    write_shared(kSharedLines);
    Guarded<TranslationMemory> memory(load_memory(db(), "ar"));
    EXPECT_EQ(refresh_shared_pack(memory, dir(), "gta6", "fa"), SharedImport::imported);
    memory.with([](TranslationMemory& m) { EXPECT_FALSE(memory_has(m, "Bye")); });
    EXPECT_EQ(store("fa").size(), 2u);
}

TEST_F(SharedImportTest, UndecodableFileIsSetAsideAndMemoryUntouched) {
    write("shared-gta6-fa.bin", "plain text, no gzip");
    Guarded<TranslationMemory> memory(load_memory(db(), "fa"));
    EXPECT_EQ(refresh_shared_pack(memory, dir(), "gta6", "fa"), SharedImport::damaged);
    EXPECT_FALSE(exists("shared-gta6-fa.bin"));
    // The damaged file is renamed with its bytes unchanged, so its old name is free and the
    // content can still be looked at.
    EXPECT_EQ(text("shared-gta6-fa.bin.bad"), "plain text, no gzip");
    memory.with([](TranslationMemory& m) { EXPECT_TRUE(m.entries.empty()); });
}

TEST_F(SharedImportTest, FileStaysWhenTheStoreCannotBeWritten) {
    write_shared(kSharedLines);
    Guarded<TranslationMemory> memory(load_memory(db(), "fa"));
    // A directory in the place of the store file makes the write fail. It is created after
    // load_memory, so the failure hits the import and not the load. The shared file then stays for
    // another try, and the memory takes no lines that are not on disk.
    fs::create_directories(memory_store_path(db(), "fa"));  // the store cannot be opened
    EXPECT_EQ(refresh_shared_pack(memory, dir(), "gta6", "fa"), SharedImport::kept);
    EXPECT_TRUE(exists("shared-gta6-fa.bin"));
    memory.with([](TranslationMemory& m) { EXPECT_TRUE(m.entries.empty()); });
}

}  // namespace
}  // namespace quorin
