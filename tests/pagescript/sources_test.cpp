// Which script a game gets (built in or a signed download), the two header
// lines, and the installs of layout updates, with a key made for the test.
#include <gtest/gtest.h>

#include <limits>

#include "core/base/crypto.h"
#include "core/base/files.h"
#include "core/pagescript/script_source.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_signer.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestSigner;

// Checks which page script a game ends up with and how a layout update puts one on disk. The
// header tests feed text straight to the parsers. Folder then supplies a temporary data folder
// plus a signing key, so load runs the real choice between the built-in script and a download.
// Installer adds file operations that can fail on demand and drives the install, after which tests
// read back the files, the loaded source and the generation counter. That counter outlives a
// single test, so tests compare it with a value read just before the step. kMax is the lone
// component a malformed requirement reads as, too high to fit.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// The parser looks for a fixed prefix whose 17th byte is the colon, then takes the rest of the
// first line as one number. Blanks around it, a leading plus and a carriage return are tolerated,
// while a trailing letter spoils the whole number instead of cutting it short.
TEST(ScriptHeader, Version) {
    struct Case {
        const char* text;
        // Zero is the answer for a missing or unreadable version, which is why a script that
        // declares no usable version cannot outrank another one.
        uint32_t version;
    } cases[] = {
        {"// pages-version: 14\nrest", 14},
        {"// pages-version: 14\r\nrest", 14},
        {"  // pages-version:+15  \n", 15},
        {"// pages-version:7", 7},
        {"// pages-version: 4294967295", 4294967295u},
        {"// pages-version: 4294967296", 0},  // overflow
        {"//pages-version: 14", 0},           // no space after the slashes
        {"// pages-version 14", 0},           // no colon as the 17th byte
        {"// pages-version: 1x", 0},
        {"// pages-version: -1", 0},
        {"// pages-version:", 0},
        {"", 0},
        {"\n// pages-version: 14", 0},  // only the first line counts
    };
    for (const Case& c : cases) EXPECT_EQ(page_script_version(c.text), c.version) << c.text;
}

// Components compare as numbers, from the left: 1.3.9 fits and 1.3.10 does not, although as text
// "1.3.10" would sort before "1.3.9". Missing trailing parts are allowed, up to three parts in
// all.
TEST(ScriptHeader, RequiredAppVersionAndFit) {
    struct Case {
        std::string text;
        // No value means that no requirement was found in the first ten lines, so the script fits.
        // A line that is found but malformed gives {kMax} instead, so a typing error shuts the
        // script out rather than dropping its requirement.
        std::optional<std::vector<uint64_t>> required;
        bool fits;
    } cases[] = {
        {"// pages-version: 1\nx();", std::nullopt, true},
        {"// requires-app: 1.3.9", std::vector<uint64_t>{1, 3, 9}, true},
        {"// requires-app: 1.3", std::vector<uint64_t>{1, 3}, true},
        {"// requires-app: 1", std::vector<uint64_t>{1}, true},
        {"  // requires-app:   1.0.0  ", std::vector<uint64_t>{1, 0, 0}, true},
        {"// requires-app: 1.3.10", std::vector<uint64_t>{1, 3, 10}, false},
        {"// requires-app: 1.4", std::vector<uint64_t>{1, 4}, false},
        {"// requires-app: 2", std::vector<uint64_t>{2}, false},
        {"// requires-app: 1.3.9.0", std::vector<uint64_t>{kMax}, false},  // four parts
        {"// requires-app:", std::vector<uint64_t>{kMax}, false},
        {"// requires-app: 1..3", std::vector<uint64_t>{kMax}, false},
        {"// requires-app: 1.3a", std::vector<uint64_t>{kMax}, false},
        {"// requires-app: +1", std::vector<uint64_t>{kMax}, false},
        {"// requires-app: 99999999999999999999.3", std::vector<uint64_t>{0, 3}, true},  // too large reads as 0
        {"a\nb\n// requires-app: 1.3.10\n", std::vector<uint64_t>{1, 3, 10}, false},
        {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n// requires-app: 1.3.10\n", std::nullopt, true},  // the 11th line
        {"// requires-app: 1.0\n// requires-app: 9\n", std::vector<uint64_t>{1, 0}, true},  // the first decides
    };
    // Both functions get the same text, so a wrong fit can be told apart from a wrong parse.
    for (const Case& c : cases) {
        EXPECT_EQ(script_required_app_version(c.text), c.required) << c.text;
        EXPECT_EQ(script_fits_app_version(c.text), c.fits) << c.text;
    }
}

// The id becomes part of a file name, so separators, dots, blanks and capitals are refused before
// a path is built. The empty id and the last one, 17 letters long, cover the length limits.
TEST(ScriptHeader, GameIdsBecomePathsOnlyWhenValid) {
    const auto paths = page_script_paths("/data", "gta6");
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->first, fs::path("/data/pages-gta6.js"));
    EXPECT_EQ(paths->second, fs::path("/data/pages-gta6.js.sig"));
    EXPECT_TRUE(page_script_paths("/data", "abc123"));
    for (const char* bad : {"", "../x", "GTA6", "a/b", "a.b", "x y", "abcdefghijklmnopq"})
        EXPECT_FALSE(page_script_paths("/data", bad)) << bad;
}

// A data folder with the script files, and loads under the test's key.
struct Folder {
    TempDir dir;
    // Signs whatever a test wants accepted; its public half is the key that options() hands to the
    // loader.
    TestSigner signer;

    // Leaves the folder with exactly this script and signature. Passing no signature deletes an
    // older .sig file, which would otherwise stay beside the new script. The game id must be valid
    // because the paths are dereferenced unchecked, and a failed ASSERT here leaves this helper
    // but not the calling test.
    void put(std::string_view game, const std::string& script, const std::optional<std::string>& sig) {
        const auto paths = *page_script_paths(dir.path(), game);
        ASSERT_TRUE(write_file_atomically(paths.first, script));
        if (sig) ASSERT_TRUE(write_file_atomically(paths.second, *sig));
        else fs::remove(paths.second);
    }
    // Replaces the verification key with this folder's own, so a script signed by f.signer
    // verifies and one signed by a separate TestSigner does not.
    ScriptSourceOptions options() const {
        ScriptSourceOptions o;
        o.verify_key = signer.public_key();
        return o;
    }
    Result<PageScript> load(std::string_view game) const { return load_game_page_script(game, dir.path(), options()); }
};

// The version must be on the first line, where the parser looks. The default body adds one page
// whose id lets a test tell a loaded download from the built-in script.
std::string script_of(uint32_t version, std::string_view body = "pages.add({id: 'downloaded_page'});") {
    return "// pages-version: " + std::to_string(version) + "\n" + std::string(body) + "\n";
}

// A download is used when its signature matches, its version is above the built-in 14 and its app
// requirement is met. Each case breaks one of these conditions or shows a harmless variation; an
// equal version keeps the built-in.
TEST(ScriptChoice, BuiltInOrSignedDownload) {
    Folder f;
    const TestSigner other;
    const std::string v14 = script_of(14), v15 = script_of(15);
    std::string tampered = v15;
    // Overwrites the first four letters, giving "evilloaded_page". The script stays valid and
    // keeps its length and version, so the signature is the one thing that can turn it down.
    tampered.replace(tampered.find("downloaded_page"), 4, "evil");
    const std::string too_new = "// pages-version: 15\n\n// requires-app: 1.3.10\npages.add({id: 'downloaded_page'});";
    const std::string late_line =
        "// pages-version: 15\n2\n3\n4\n5\n6\n7\n8\n9\n10\n// requires-app: 1.3.10\npages.add({id: 'downloaded_page'});";
    // Without the space the version reads as 0, so a correct signature alone does not get this
    // script chosen.
    const std::string no_space = "//pages-version: 15\npages.add({id: 'downloaded_page'});";

    struct Case {
        const char* name;
        // An absent signature means no .sig file at all, while an empty string writes an empty
        // one; the table has a case for both.
        std::optional<std::string> script, sig;
        const char* source;
    } cases[] = {
        {"nothing downloaded", std::nullopt, std::nullopt, "built in, version 14"},
        {"signed, same version", v14, f.signer.sign(v14), "built in, version 14"},
        {"signed, newer", v15, f.signer.sign(v15), "downloaded, version 15"},
        {"signature with a line end", v15, f.signer.sign(v15) + "\r\n", "downloaded, version 15"},
        {"tampered after signing", tampered, f.signer.sign(v15), "built in, version 14"},
        {"unsigned", v15, std::nullopt, "built in, version 14"},
        {"empty signature", v15, std::string(), "built in, version 14"},
        {"signed with another key", v15, other.sign(v15), "built in, version 14"},
        {"needs a newer program", too_new, f.signer.sign(too_new), "built in, version 14"},
        {"requires-app past the tenth line", late_line, f.signer.sign(late_line), "downloaded, version 15"},
        {"version 0", no_space, f.signer.sign(no_space), "built in, version 14"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto paths = *page_script_paths(f.dir.path(), "gta6");
        // The cases share one folder, so the previous pair has to go first. Removing a path that
        // does not exist just returns false, which covers the first case.
        fs::remove(paths.first);
        fs::remove(paths.second);
        if (c.script) f.put("gta6", *c.script, c.sig);
        Result<PageScript> s = f.load("gta6");
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(s->source(), c.source);
        // The expected source text also tells which page must come first, so the label and the
        // script that really ran are checked against each other.
        const bool downloaded = std::string_view(c.source).starts_with("downloaded");
        // Stops here on an empty list, since the next line reads element 0.
        ASSERT_FALSE(s->pages().empty());
        EXPECT_EQ(s->pages()[0].id == "downloaded_page", downloaded);
    }
}

// Version 20 with a good signature wins the choice, and the script fails only once it runs. The
// loader must then report the error and still return a working built-in script.
TEST(ScriptChoice, FailedDownloadGivesWayToTheBuiltIn) {
    Folder f;
    const std::string broken = script_of(20, "throw new Error('boom');");
    f.put("gta6", broken, f.signer.sign(broken));
    // The capture encloses just the load, because the whole captured text is compared below and a
    // stray line would fail the test.
    testing::internal::CaptureStderr();
    Result<PageScript> s = f.load("gta6");
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->source(), "built in, version 14");
    EXPECT_EQ(err, "[pages] gta6 script (downloaded) failed to load: script error: boom\n");
}

// A game with no built-in script has nothing to fall back on: a missing, badly signed or broken
// download makes the load itself fail. It also has no version to beat, so version 3 is enough
// here.
TEST(ScriptChoice, OtherGamesHaveOnlyTheirDownload) {
    Folder f;
    EXPECT_FALSE(f.load("abc"));

    const std::string ok = script_of(3);
    f.put("abc", ok, f.signer.sign(ok));
    Result<PageScript> s = f.load("abc");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->source(), "downloaded, version 3");

    // The signature covers one extra space, so it does not match the bytes on disk. This pair
    // replaces the good one written above.
    f.put("abc", ok, f.signer.sign(ok + " "));
    EXPECT_FALSE(f.load("abc"));

    // Correctly signed but not parseable, so this gets past the signature and fails while loading.
    // The message is still written to stderr besides the error result.
    const std::string broken = script_of(3, "syntax error here");
    f.put("abc", broken, f.signer.sign(broken));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(f.load("abc"));
    EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with("[pages] abc script (downloaded) failed to load: "));
}

TEST(ScriptChoice, InvalidGameIdReadsNothing) {
    Folder f;
    const fs::path inner = f.dir.path() / "inner";
    fs::create_directories(inner);
    const std::string ok = script_of(3);
    // A file the id "../x" would name from the inner folder.
    ASSERT_TRUE(write_file_atomically(f.dir.path() / "pages-x.js", ok));
    ASSERT_TRUE(write_file_atomically(f.dir.path() / "pages-x.js.sig", f.signer.sign(ok)));
    // "GTA6" differs from a known id only in case. It is neither folded to lower case nor answered
    // with the built-in script.
    for (const char* bad : {"../x", "GTA6", ""}) {
        Result<PageScript> s = load_game_page_script(bad, inner, f.options());
        EXPECT_FALSE(s) << bad;
    }
}

// An update entry is meant for this install if its channel is stable, or if it is "test" and lists
// the install's digest. A missing, empty or non-text channel counts as stable, and an unknown
// channel is refused even when the digest is listed.
TEST(InstallTarget, ChannelsAndDigests) {
    const std::string id = "  Install-ABC  ";
    const std::string digest = install_id_digest_hex(id);
    // The id is trimmed and lower-cased before hashing, so "  Install-ABC  " and "install-abc"
    // give the same digest.
    EXPECT_EQ(digest, sha256_hex("install-abc"));
    EXPECT_EQ(digest.size(), 64u);
    std::string upper = digest;
    // toupper needs a value in the unsigned char range, hence the inner cast. The capitalised
    // digest shows that list entries match regardless of case.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    struct Case {
        Json entry;
        bool for_us;
    } cases[] = {
        {Json::object(), true},
        {{{"channel", ""}}, true},
        {{{"channel", "stable"}}, true},
        {{{"channel", 5}}, true},
        {{{"channel", "test"}, {"installs", {"x", digest}}}, true},
        {{{"channel", "test"}, {"installs", {upper}}}, true},
        {{{"channel", "test"}, {"installs", Json::array()}}, false},
        {{{"channel", "test"}, {"installs", digest}}, false},  // not an array
        {{{"channel", "test"}}, false},
        {{{"channel", "Stable"}}, false},
        {{{"channel", "beta"}, {"installs", {digest}}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(layout_script_is_for_this_install(id, c.entry), c.for_us) << c.entry.dump();
}

// Real file calls, except the ones a test makes fail.
class FlakyOps : public FileOps {
public:
    int fail_open_number = 0;  // the n-th open fails (1-based); 0: none
    // Affects paths ending in .js. The signature file ends in .sig, so its removal still goes
    // through.
    bool fail_remove_target = false;
    // Counts every open since the last reset, failed ones included. Set it back to 0 before
    // choosing fail_open_number, or the number refers to opens already made.
    int opens = 0;

    Status create_dirs(const fs::path& d) override { return real_file_ops().create_dirs(d); }
    Result<int> open_for_write(const fs::path& p) override {
        // Counting before comparing makes the first open number 1, so a fail_open_number of 0
        // matches none.
        if (++opens == fail_open_number) return make_error("disk full");
        return real_file_ops().open_for_write(p);
    }
    Result<size_t> write(int fd, const char* data, size_t n) override { return real_file_ops().write(fd, data, n); }
    Status sync(int fd) override { return real_file_ops().sync(fd); }
    Status close(int fd) override { return real_file_ops().close(fd); }
    Status rename(const fs::path& a, const fs::path& b) override { return real_file_ops().rename(a, b); }
    Status remove(const fs::path& p) override {
        if (fail_remove_target && p.extension() == ".js") return make_error("read-only folder");
        return real_file_ops().remove(p);
    }
    Status sync_dir(const fs::path& d) override { return real_file_ops().sync_dir(d); }
};

// Holds one install's surroundings: data folder with key, controllable file operations and install
// id. State carries over between install calls, which the tests on repeats and retries rely on.
struct Installer {
    Folder f;
    FlakyOps ops;
    const std::string install_id = "my-install";

    // Verifies against the folder's own key, so entries from entry() pass unless a test alters
    // them afterwards.
    ScriptInstall install(const Json& update, std::string_view game = "gta6") {
        return install_layout_update_script(f.dir.path(), game, update, install_id, f.signer.public_key(), ops);
    }
    Json entry(const std::string& script) const { return {{"script", script}, {"sig", f.signer.sign(script)}}; }
    // Gives no value when the file cannot be read, so one comparison covers both presence and
    // content.
    std::optional<std::string> file(const char* name) const {
        auto r = read_file(f.dir.path() / name);
        return r ? std::optional(*r) : std::nullopt;
    }
    // Counts every directory entry, so a leftover temporary file shows up as a number above 2.
    size_t files_in_folder() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(f.dir.path()), fs::directory_iterator()));
    }
};

TEST(LayoutUpdateInstall, SignedScriptIsWrittenOnce) {
    Installer t;
    const std::string v15 = script_of(15);
    const Json e = t.entry(v15);
    // Read before the install, because other tests in the same process raise this counter too.
    const uint64_t g0 = page_script_generation().load();

    EXPECT_EQ(t.install({{"pages", {e}}}), ScriptInstall::changed);
    EXPECT_EQ(t.file("pages-gta6.js"), v15);
    EXPECT_EQ(t.file("pages-gta6.js.sig"), e["sig"].get<std::string>());
    EXPECT_EQ(page_script_generation().load(), g0 + 1);
    Result<PageScript> s = t.f.load("gta6");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->source(), "downloaded, version 15");

    // The same script again, its signature padded, and as a single object: nothing to do.
    Json padded = e;
    // The padding must be trimmed before comparing with the stored signature. Otherwise the same
    // script would be written again and the generation would rise for nothing.
    padded["sig"] = "  " + e["sig"].get<std::string>() + "\n";
    EXPECT_EQ(t.install({{"pages", padded}}), ScriptInstall::unchanged);
    EXPECT_EQ(page_script_generation().load(), g0 + 1);
    EXPECT_EQ(t.files_in_folder(), 2u);
}

// Refusal must leave no trace: no file, no generation change and the built-in script still in use.
TEST(LayoutUpdateInstall, RefusedScriptsAreNeverWritten) {
    Installer t;
    const std::string v15 = script_of(15);
    const TestSigner other;
    std::string tampered = v15;
    tampered.replace(tampered.find("downloaded_page"), 4, "evil");
    // An "x" in place of the number reads as version 0. The entry is correctly signed, yet it is
    // refused with the same message as a bad signature.
    const std::string zero = "// pages-version:x\npages.add({id: 'p'});";
    struct Case {
        const char* name;
        Json entry;
        // True if a line on stderr is expected. Entries whose script or signature is missing or
        // not a text are passed over silently.
        bool message;
    } cases[] = {
        {"tampered", {{"script", tampered}, {"sig", TestSigner().sign(v15)}}, true},
        {"wrong key", {{"script", v15}, {"sig", other.sign(v15)}}, true},
        {"version 0", t.entry(zero), true},
        {"no signature", {{"script", v15}}, false},
        {"signature not a text", {{"script", v15}, {"sig", 7}}, false},
        {"script not a text", {{"script", Json::array()}, {"sig", "x"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t g0 = page_script_generation().load();
        testing::internal::CaptureStderr();
        // An entry for this install that is refused keeps the (missing) files as they are.
        EXPECT_EQ(t.install({{"pages", {c.entry}}}), ScriptInstall::unchanged);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.message ? "[pages] a gta6 script in the layout update is not signed by Quorin App: ignored\n"
                                 : "");
        EXPECT_EQ(t.files_in_folder(), 0u);
        EXPECT_EQ(page_script_generation().load(), g0);
        EXPECT_EQ(t.f.load("gta6")->source(), "built in, version 14");
    }
}

// Goes through the list past entries that cannot be used until one fits. Exactly one stderr line
// is expected, from the badly signed entry; those for another install or a newer program are
// skipped without a word.
TEST(LayoutUpdateInstall, LaterVerifiedEntryWins) {
    Installer t;
    const std::string v15 = script_of(15), v16 = script_of(16);
    const Json bad = {{"script", v15}, {"sig", TestSigner().sign(v15)}};
    // Its signature is good, so the foreign digest in the list is what excludes it.
    const Json not_ours = {{"channel", "test"}, {"installs", {"someone-else"}}, {"script", v15},
                           {"sig", t.f.signer.sign(v15)}};
    // Has the highest version of the four, but needs app version 2, so version 16 is installed
    // instead.
    const Json newer_app = t.entry("// pages-version: 17\n// requires-app: 2\n");
    Json for_us_by_digest = t.entry(v16);
    for_us_by_digest["channel"] = "test";
    for_us_by_digest["installs"] = {install_id_digest_hex(t.install_id)};
    testing::internal::CaptureStderr();
    EXPECT_EQ(t.install({{"pages", {not_ours, newer_app, bad, for_us_by_digest}}}), ScriptInstall::changed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[pages] a gta6 script in the layout update is not signed by Quorin App: ignored\n");
    EXPECT_EQ(t.file("pages-gta6.js"), v16);
}

// A "pages" list states what this install should have: an empty one, or one with entries only for
// others, takes an existing download away. A missing or non-list value says nothing and leaves the
// files alone.
TEST(LayoutUpdateInstall, RemovalsAndNoOps) {
    Installer t;
    const std::string v15 = script_of(15);
    const Json e = t.entry(v15);
    const Json other_channel = {{"channel", "beta"}, {"script", v15}, {"sig", e["sig"]}};
    struct Case {
        const char* name;
        Json update;
        bool files_before;
        ScriptInstall answer;
        bool files_after;
    } cases[] = {
        {"no pages member", {{"words", Json::object()}}, true, ScriptInstall::unchanged, true},
        {"pages not a list", {{"pages", "x"}}, true, ScriptInstall::unchanged, true},
        {"empty list removes", {{"pages", Json::array()}}, true, ScriptInstall::changed, false},
        {"empty list, nothing there", {{"pages", Json::array()}}, false, ScriptInstall::unchanged, false},
        {"only another channel removes", {{"pages", {other_channel}}}, true, ScriptInstall::changed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.files_before) {
            // Relies on an empty folder: if the same script were still there, the answer would be
            // unchanged and the ASSERT would stop the test.
            ASSERT_EQ(t.install({{"pages", {e}}}), ScriptInstall::changed);
        }
        // Read after the preparing install, which raises the counter itself.
        const uint64_t g0 = page_script_generation().load();
        EXPECT_EQ(t.install(c.update), c.answer);
        // The counter moves by one for a real change, removal included, and stays put otherwise.
        EXPECT_EQ(page_script_generation().load(), g0 + (c.answer == ScriptInstall::changed ? 1 : 0));
        EXPECT_EQ(t.file("pages-gta6.js").has_value(), c.files_after);
        EXPECT_EQ(t.file("pages-gta6.js.sig").has_value(), c.files_after);
        // Deletes the folder itself along with its contents, so it has to be created again for the
        // next case.
        fs::remove_all(t.f.dir.path());
        fs::create_directories(t.f.dir.path());
    }
}

// Script and signature must change together, since a new script beside an old signature would not
// verify. Both temporary files are therefore opened before either target is replaced, and a
// failure at either open keeps the working version 15 pair.
TEST(LayoutUpdateInstall, FailuresLeaveOldFilesAndAreReported) {
    Installer t;
    const std::string v15 = script_of(15), v16 = script_of(16);
    ASSERT_EQ(t.install({{"pages", {t.entry(v15)}}}), ScriptInstall::changed);
    const auto old_sig = t.file("pages-gta6.js.sig");

    for (int failing_open : {1, 2}) {
        SCOPED_TRACE(failing_open);
        // The successful install above has already counted its opens, so the count restarts to
        // make 1 and 2 refer to this attempt.
        t.ops.opens = 0;
        t.ops.fail_open_number = failing_open;
        const uint64_t g0 = page_script_generation().load();
        EXPECT_EQ(t.install({{"pages", {t.entry(v16)}}}), ScriptInstall::failed);
        EXPECT_EQ(page_script_generation().load(), g0);
        EXPECT_EQ(t.file("pages-gta6.js"), v15);  // neither file renamed
        EXPECT_EQ(t.file("pages-gta6.js.sig"), old_sig);
        EXPECT_EQ(t.files_in_folder(), 2u);  // no temporary file left
    }
    t.ops.fail_open_number = 0;
    t.ops.fail_remove_target = true;
    // The empty list asks for removal, which fails at the script file. The answer is failed rather
    // than unchanged, so a caller knows the work is still to be done.
    EXPECT_EQ(t.install({{"pages", Json::array()}}), ScriptInstall::failed);
    EXPECT_TRUE(t.file("pages-gta6.js"));
    t.ops.fail_remove_target = false;
    EXPECT_EQ(t.install({{"pages", {t.entry(v16)}}}), ScriptInstall::changed);  // the caller's retry
}

// An invalid id answers unchanged, for an install as well as for a removal, and touches neither
// the inner folder nor the file above it.
TEST(LayoutUpdateInstall, InvalidGameIdTouchesNothing) {
    Installer t;
    const fs::path inner = t.f.dir.path() / "inner";
    fs::create_directories(inner);
    ASSERT_TRUE(write_file_atomically(t.f.dir.path() / "pages-x.js", "keep"));
    const std::string v15 = script_of(15);
    for (const Json& update : {Json{{"pages", {t.entry(v15)}}}, Json{{"pages", Json::array()}}}) {
        // Called directly because Installer::install passes the outer folder, while this test
        // needs the inner one.
        EXPECT_EQ(install_layout_update_script(inner, "../x", update, t.install_id, t.f.signer.public_key(), t.ops),
                  ScriptInstall::unchanged);
    }
    EXPECT_EQ(t.file("pages-x.js"), "keep");
    EXPECT_TRUE(fs::is_empty(inner));
}

}  // namespace
}  // namespace quorin
