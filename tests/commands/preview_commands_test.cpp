// The saved preview over a fake shell: the cut of the page's picture, the
// numbering that never replaces a file, the page's failures, and the folders
// of the previews and of the saved frames.
#include <gtest/gtest.h>

#include <algorithm>

#include <regex>
#include <thread>

#include "app/commands/preview_commands.h"
#include "app/debug_frames/frame_files.h"
#include "core/base/files.h"
#include "core/base/image.h"
#include "tests/commands/command_fixture.h"
#include "tests/support/frames.h"

namespace quorin {
namespace {

using test::FakeShell;
using PictureMode = FakeShell::PictureMode;

// A page picture whose every pixel tells where it is.
RgbaImage page_picture(int w, int h) {
    RgbaImage img(w, h);
    // Red and green wrap at 256, so x = 300 gives the same red as x = 44. Blue keeps the two
    // apart: at y = 10 it is 310 / 3 = 103 for the first and 54 / 3 = 18 for the second. A cut
    // taken from the wrong place therefore doesn't match.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.set(x, y, {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>((x + y) / 3), 255});
    return img;
}

std::string png_of(const RgbaImage& img) { return encode_png(img).value(); }

// A folder that can't be opened gives an empty list instead of an exception, through the
// error-code forms. The names are sorted because a directory iterator promises no order.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(PreviewCrop, ScaledRoundedAndClippedToThePicture) {
    struct Case {
        const char* what;
        // The area is in page units, with the page's own width as its last number. The scale is
        // the picture's width divided by that width: 1200 / 800 = 1.5 turns a left edge of 100
        // into 150 pixels.
        PreviewArea area;
        uint32_t w, h;
        // Empty means that there is nothing to save, because the area lies off the picture or
        // because fewer than 8 pixels are left on one side.
        std::optional<PixelRect> cut;
    };
    // The size limit applies after scaling and clipping. A width of 3.5 at scale 400 / 200 = 2
    // gives 7 pixels and no cut, while 4 gives 8 and passes. A top edge of 293 in a height of 300
    // leaves 7 rows, again too few. In the rounding row 8.5 must become 9, where rounding to even
    // would give 8.
    const Case cases[] = {
        {"same scale", {10, 20, 100, 50, 400}, 400, 300, PixelRect{10, 20, 100, 50}},
        {"display at 150 %", {100, 50, 400, 300, 800}, 1200, 900, PixelRect{150, 75, 600, 450}},
        {"page_w 0 divides by 1", {0, 0, 0.25, 0.5, 0}, 64, 64, PixelRect{0, 0, 16, 32}},
        {"halves round away from zero", {0.5, 1.5, 8.5, 9.5, 100}, 100, 100, PixelRect{1, 2, 9, 10}},
        {"negative counts as 0", {-30, -5, 40, 40, 100}, 100, 100, PixelRect{0, 0, 40, 40}},
        {"reaching past the edge is clipped", {350, 250, 200, 200, 400}, 400, 300, PixelRect{350, 250, 50, 50}},
        {"wholly right of the picture", {400, 0, 50, 50, 400}, 400, 300, std::nullopt},
        {"wholly below the picture", {0, 300, 50, 50, 400}, 400, 300, std::nullopt},
        {"7 pixels wide after scaling", {0, 0, 3.5, 50, 200}, 400, 300, std::nullopt},
        {"8 pixels wide after scaling", {0, 0, 4, 50, 200}, 400, 300, PixelRect{0, 0, 8, 100}},
        {"7 pixels high after clipping", {0, 293, 50, 50, 400}, 400, 300, std::nullopt},
        {"beyond 2^32 is clamped, not wrapped", {0, 0, 1e300, 1e300, 400}, 400, 300, PixelRect{0, 0, 400, 300}},
        {"huge left edge is off the picture", {1e300, 0, 50, 50, 400}, 400, 300, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(preview_crop(c.area, c.w, c.h), c.cut) << c.what;
}

TEST(PreviewNumbers, OnePastTheHighestSoNoNumberComesBack) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        // The number comes from the highest one in use and not from a count or the first gap: 1
        // and 5 give 6.
        uint64_t next;
    };
    // Previews and frames share one numbering, so a lone frame_007.png leads to 8. A name counts
    // only in its exact form, with digits alone between the prefix and ".png". A number too large
    // for 64 bits is passed over, which leaves 2 as the highest in the last row and 3 as the
    // answer.
    const Case cases[] = {
        {"empty folder", {}, 1},
        {"two previews and a frame", {"preview_001.png", "preview_002.png", "frame_001.png"}, 3},
        {"a gap", {"preview_001.png", "preview_005.png"}, 6},
        {"the first one deleted", {"preview_002.png", "frame_002.png"}, 3},
        {"only a frame left", {"frame_007.png"}, 8},
        {"four digits and more", {"preview_999.png", "preview_1000.png"}, 1001},
        {"other names don't count",
         {"preview_.png", "preview_01a.png", "preview_003.png.tmp", "Preview_009.png", "notes.txt", "preview_-4.png"},
         1},
        {"a number too long to read", {"preview_99999999999999999999999.png", "preview_002.png"}, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(next_preview_number(c.names), c.next) << c.what;
    // Three digits are a minimum width: 1 and 42 are padded with zeros, while 1000 keeps its four
    // digits.
    EXPECT_EQ(numbered_picture_name("preview_", 1), "preview_001.png");
    EXPECT_EQ(numbered_picture_name("frame_", 42), "frame_042.png");
    EXPECT_EQ(numbered_picture_name("preview_", 1000), "preview_1000.png");
}

TEST(SavedPictures, ExclusiveCreationNeverReplacesOrFollows) {
    test::TempDir tmp;
    const RgbaImage pic = page_picture(16, 8);
    // No case creates this file, so the link made below points at nothing. An existence check that
    // follows links would call such a name free, yet exclusive creation must report it as taken.
    const fs::path elsewhere = tmp.path() / "elsewhere.png";
    struct Case {
        const char* what;
        FileCreation creation;
        enum { None, File, Link } there;
        // The two results are separate so that a caller can tell a name in use, where another
        // number may help, from other failures.
        bool written, taken;
    };
    const Case cases[] = {
        {"free name", FileCreation::Exclusive, Case::None, true, false},
        {"a file of that name", FileCreation::Exclusive, Case::File, false, true},
        {"a link of that name", FileCreation::Exclusive, Case::Link, false, true},
        {"replacing is asked for", FileCreation::Replace, Case::File, true, false},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Each case gets a file name of its own, so nothing left by an earlier one can make a name
        // look taken.
        const fs::path path = tmp.path() / ("pic" + std::to_string(i++) + ".png");
        if (c.there == Case::File) {
            ASSERT_TRUE(write_file_atomically(path, "kept"));
        }
        if (c.there == Case::Link) fs::create_symlink(elsewhere, path);
        SavedPng s = save_rgba_png(pic.bytes(), 16, 8, path, c.creation);
        EXPECT_EQ(s.status.ok(), c.written) << c.what;
        EXPECT_EQ(s.name_taken, c.taken) << c.what;
        if (c.written) {
            // Reading the file back and decoding it proves that the whole picture was written,
            // also where it replaced the old content.
            EXPECT_EQ(decode_png(read_file(path).value()).value(), pic) << c.what;
        }
        if (c.there == Case::File && !c.written) {
            // A refused save must leave the earlier file's content as it was.
            EXPECT_EQ(read_file(path).value(), "kept") << c.what;
        }
        EXPECT_FALSE(fs::exists(elsewhere)) << c.what << ": a link is never written through";
    }
}

TEST(SavedPictures, StorageOfAtLeastWidthTimesHeightTimesFour) {
    test::TempDir tmp;
    const RgbaImage pic = page_picture(5, 3);
    struct Case {
        const char* what;
        // A 5×3 picture with 4 bytes per pixel needs 5 * 3 * 4 = 60 bytes.
        size_t bytes;
        uint32_t w, h;
        std::string error;  // empty: saved
    };
    // Extra bytes are allowed and a shortage is an error that names both figures. A width of 0
    // would need 0 bytes and pass that comparison, so it has an error of its own.
    const Case cases[] = {
        {"exactly the picture", 60, 5, 3, ""},
        {"a longer buffer", 60 + 37, 5, 3, ""},
        {"one byte short", 59, 5, 3, "the picture holds 59 bytes, 5×3 needs 60"},
        {"no pixels", 0, 5, 3, "the picture holds 0 bytes, 5×3 needs 60"},
        {"no size", 60, 0, 3, "the picture is empty"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> px = pic.bytes();
        // Growing the buffer fills the tail with 0xee, which would spoil the decoded picture if it
        // were read as pixels. Shrinking cuts the last bytes off.
        px.resize(c.bytes, 0xee);
        const fs::path path = tmp.path() / "f.png";
        std::error_code ec;
        // All cases write to the same name, so the file of an earlier success has to go before a
        // failing case checks that none exists.
        fs::remove(path, ec);
        SavedPng s = save_rgba_png(px, c.w, c.h, path);
        if (c.error.empty()) {
            ASSERT_TRUE(s.status) << c.what << ": " << s.status.error();
            EXPECT_EQ(decode_png(read_file(path).value()).value(), pic) << c.what << ": only w×h×4 bytes are read";
        } else {
            ASSERT_FALSE(s.status) << c.what;
            EXPECT_EQ(s.status.error(), c.error) << c.what;
            EXPECT_FALSE(fs::exists(path)) << c.what;
        }
    }
}

// Gives the commands a fake clock, a page picture that the fake shell delivers on request, and a
// folder opener that records its calls. Home and settings folders lie inside the temporary folder.
class PreviewCommands : public test::CommandFixture {
protected:
    // Pointing the settings folder at an empty place keeps the user's own folder configuration
    // from moving Pictures, so the paths built by previews() hold on whichever machine runs the
    // test.
    test::ScopedEnv no_user_dirs{"XDG_CONFIG_HOME", (tmp.path() / "config").string()};
    FakeClock clock;

    void SetUp() override {
        CommandFixture::SetUp();
        change_layers([this](PlatformLayers& l) {
            // Waits in the commands run on this clock, so a timeout can pass without the test
            // losing that time.
            l.clock = &clock;
            l.open_folder = [this](const fs::path& folder) {
                // The folder is recorded before the result is returned, so a failing open is
                // listed too.
                opened.push_back(folder);
                return open_result;
            };
        });
        // The picture is a member declared further down, but SetUp runs after the whole object is
        // built, so it is ready here.
        shell->set_page_picture(PictureMode::Deliver, png_of(page));
    }
    fs::path previews() const { return tmp.path() / "home" / "Pictures" / "Velkor" / "previews"; }
    // Builds the arguments in the shape the command expects, with the five numbers nested under
    // "area".
    static Json area(double x, double y, double w, double h, double page_w) {
        return {{"area", {{"x", x}, {"y", y}, {"w", w}, {"h", h}, {"page_w", page_w}}}};
    }
    // The page width of 400 equals the picture's width, so the scale is 1 and the default cut is
    // the same rectangle in pixels.
    FakeShell::Answer save(Json args = area(100, 50, 200, 100, 400)) { return call("save_preview", std::move(args)); }

    const RgbaImage page = page_picture(400, 300);
    std::vector<fs::path> opened;
    // Success until a test assigns an error. The opener reads it anew on each call.
    Status open_result;
};

TEST_F(PreviewCommands, SavesTheCutIntoOneFolderPerRunAndTheFrameBesideIt) {
    FakeShell::Answer first = save();
    ASSERT_TRUE(first.ok) << first.text;
    const fs::path saved = first.value().get<std::string>();
    const fs::path run = saved.parent_path();
    EXPECT_EQ(run.parent_path(), previews());
    // The folder is named after the start time down to the second, so the test checks the form and
    // not a fixed name.
    EXPECT_TRUE(std::regex_match(run.filename().string(), std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)")))
        << run.filename();
    EXPECT_EQ(saved.filename(), "preview_001.png");
    EXPECT_EQ(decode_png(read_file(saved).value()).value(), page.crop({100, 50, 200, 100}));
    EXPECT_EQ(names_in(run), std::vector<std::string>{"preview_001.png"}) << "no source: no frame file";

    const Frame f = test::grey_frame(640, 360, 77);
    // From here on a source frame exists, so the next save writes two files under one number, the
    // preview and the frame.
    publish_frame(*state->hub, f.width, f.height, f.pixels);
    FakeShell::Answer second = save();
    ASSERT_TRUE(second.ok) << second.text;
    EXPECT_EQ(fs::path(second.value().get<std::string>()), run / "preview_002.png") << "the same folder all run";
    Result<RgbaImage> frame = decode_png(read_file(run / "frame_002.png").value());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 640) << "the frame at the source's full size";
    // The frame was filled with the grey value 77, so one pixel is enough to tell it from the
    // page's picture.
    EXPECT_EQ(frame->at(10, 10), (Rgba{77, 77, 77, 255}));

    // The user deletes the first two and keeps a frame: nothing is written over.
    fs::remove(run / "preview_001.png");
    fs::remove(run / "preview_002.png");
    // The highest number is now the user's 4, with only frame_002.png left beside it, so the next
    // pair is numbered 5 and not 1 or 3.
    ASSERT_TRUE(write_file_atomically(run / "preview_004.png", "the user's own"));
    FakeShell::Answer third = save();
    ASSERT_TRUE(third.ok) << third.text;
    EXPECT_EQ(fs::path(third.value().get<std::string>()), run / "preview_005.png");
    EXPECT_EQ(read_file(run / "preview_004.png").value(), "the user's own");
    EXPECT_EQ(names_in(run), (std::vector<std::string>{"frame_002.png", "frame_005.png", "preview_004.png",
                                                        "preview_005.png"}));

    // A run folder deleted meanwhile is made again.
    fs::remove_all(run);
    FakeShell::Answer fourth = save();
    ASSERT_TRUE(fourth.ok) << fourth.text;
    // The folder keeps its name for the run, but the numbering is read from what is in it, so an
    // emptied one starts at 1 again.
    EXPECT_EQ(fs::path(fourth.value().get<std::string>()), run / "preview_001.png");
}

TEST_F(PreviewCommands, FailuresLeaveNoFiles) {
    struct Case {
        const char* what;
        PictureMode mode;
        // What the shell hands back in this case: PNG bytes, other text, or an error that stands
        // for a failed capture.
        Result<std::string> reply;
        Json args;
        std::string window;
        std::string error;
    };
    const Json fine = area(100, 50, 200, 100, 400);
    // The order of the checks shows in the texts: a foreign window is turned away first, then the
    // request can fail, then the answer, then the decoding, and last the cut. An area of 0×0 and
    // one starting at 500 on a 400-wide page both end in the same message.
    const Case cases[] = {
        {"another window", PictureMode::Deliver, png_of(page), fine, "ov-a", std::string(kNotAllowedText)},
        {"the shell refuses", PictureMode::Refuse, make_error("no web view"), fine, "main", "no web view"},
        {"the request is dropped", PictureMode::Drop, std::string(), fine, "main", "the page didn't answer"},
        {"the page never answers", PictureMode::Keep, std::string(), fine, "main", "the page didn't answer"},
        {"the capture fails", PictureMode::Deliver, make_error("snapshot failed: view unmapped"), fine, "main",
         "snapshot failed: view unmapped"},
        {"the picture is no PNG", PictureMode::Deliver, std::string("not a picture"), fine, "main",
         "the page's picture: "},
        {"the preview is hidden", PictureMode::Deliver, png_of(page), area(0, 0, 0, 0, 400), "main",
         "the preview isn't showing"},
        {"the preview is off the page", PictureMode::Deliver, png_of(page), area(500, 50, 200, 100, 400), "main",
         "the preview isn't showing"},
    };
    for (const Case& c : cases) {
        shell->set_page_picture(c.mode, c.reply);
        // The time is taken from the fake clock, the same one the command waits on, so the
        // difference below measures the command's own wait.
        const auto before = clock.now();
        FakeShell::Answer a = call("save_preview", c.args, c.window);
        EXPECT_FALSE(a.ok) << c.what;
        // Only the start is compared, because the decoder's own message follows "the page's
        // picture: " and its wording is not fixed here.
        EXPECT_EQ(a.text.substr(0, c.error.size()), c.error) << c.what;
        if (c.mode == PictureMode::Keep) {
            EXPECT_GE(clock.now() - before, kPagePictureWait) << "waits the whole time on the commands' clock";
        }
    }
    EXPECT_FALSE(fs::exists(previews())) << "no folder before a preview is cut";
    EXPECT_FALSE(state->current_previews_folder->copy()) << "nor a run folder chosen";
}

TEST_F(PreviewCommands, AFrameThatCannotBeSavedKeepsThePreview) {
    auto short_frame = std::make_shared<Frame>(test::grey_frame(64, 64));
    // A 64×64 frame needs 64 * 64 * 4 = 16384 bytes, so cutting it to 100 makes the frame's save
    // fail while the page's picture is still fine.
    short_frame->pixels.resize(100);
    // The broken frame is put straight into the hub's slot, where the command picks up the current
    // frame.
    set_slot(state->hub->frame, std::shared_ptr<const Frame>(short_frame));
    FakeShell::Answer a = save();
    // The command reports a failure although the preview is already on disk. The error names the
    // frame, and no frame file is left beside the preview.
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.text, "the full-size frame: the picture holds 100 bytes, 64×64 needs 16384");
    const fs::path run = *state->current_previews_folder->copy();
    EXPECT_EQ(names_in(run), std::vector<std::string>{"preview_001.png"});
}

TEST_F(PreviewCommands, FoldersOpenAfterTheyAreMade) {
    // No run folder has been chosen yet, so the command falls back to the parent folder and
    // creates it before opening.
    FakeShell::Answer a = call("open_previews_folder");
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.value(), Json(previews().string())) << "before a save: the previews folder itself";
    EXPECT_TRUE(fs::is_directory(previews()));
    ASSERT_TRUE(save().ok);
    const fs::path run = *state->current_previews_folder->copy();
    EXPECT_EQ(call("open_previews_folder").value(), Json(run.string())) << "after one: this run's folder";

    const fs::path frames = tmp.path() / "home" / "Pictures" / "Velkor" / "debug-frames";
    EXPECT_EQ(call("open_frames_folder").value(), Json(frames.string()));
    EXPECT_TRUE(fs::is_directory(frames));
    {
        // The saver's folder is guarded by this mutex. The block ends before the next call, so the
        // lock isn't held while the command looks the folder up.
        std::lock_guard lock(state->frame_saver->mutex);
        // The folder is only named here and not created, so finding it on disk afterwards shows
        // that the command made it.
        state->frame_saver->folder = frames / "2026-03-07_21-04-09";
    }
    EXPECT_EQ(call("open_frames_folder").value(), Json((frames / "2026-03-07_21-04-09").string()))
        << "the current or last recording, made again when it went";
    EXPECT_TRUE(fs::is_directory(frames / "2026-03-07_21-04-09"));
    // The opener's calls are compared in order and before the failing ones below, which would add
    // entries to the list.
    EXPECT_EQ(opened, (std::vector<fs::path>{previews(), run, frames, frames / "2026-03-07_21-04-09"}));

    open_result = make_error("could not open " + frames.string());
    EXPECT_EQ(call("open_frames_folder").text, "could not open " + frames.string());
    EXPECT_EQ(call("open_previews_folder", Json::object(), "ov-a").text, kNotAllowedText);
    // Without an opener the command gives an error of its own. It names the run folder, since the
    // save above still decides which folder is current.
    change_layers([](PlatformLayers& l) { l.open_folder = nullptr; });
    EXPECT_EQ(call("open_previews_folder").text, "no file manager to open " + run.string());
}

TEST_F(PreviewCommands, FillScreenFollowsTheShell) {
    FakeShell::Answer on = call("velkor_fill_screen", {{"on", true}});
    ASSERT_TRUE(on.ok) << on.text;
    EXPECT_EQ(on.text, "null");
    // The second "above" comes from a short thread once the window is in full screen
    // (on the commands' fake clock its pause takes no time).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto aboves = [&] {
        std::vector<std::string> log = shell->log();
        return std::count(log.begin(), log.end(), "keep-above main on");
    };
    while (aboves() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // ASSERT_EQ also catches a third "above". It stops the test here if the second one hasn't
    // come, as the order checks below need both entries.
    ASSERT_EQ(aboves(), 2);
    std::vector<std::string> log = shell->log();
    // Lines starting with "window " are left out, so the comparison covers just the steps named
    // below.
    std::erase_if(log, [](const std::string& l) { return l.rfind("window ", 0) == 0; });
    // The focus runs on the command's thread, beside the re-check's thread: its place
    // after the first two steps is all that is fixed.
    auto present = std::find(log.begin(), log.end(), "present main");
    ASSERT_NE(present, log.end());
    EXPECT_GE(present - log.begin(), 2);
    // With the focus step taken out, the remaining four have a fixed order and can be compared as
    // a whole.
    log.erase(present);
    EXPECT_EQ(log, (std::vector<std::string>{"full-screen main on", "keep-above main on", "show-state main",
                                             "keep-above main on"}));
    EXPECT_TRUE(shell->window_state("main")->full_screen);
    EXPECT_TRUE(shell->window_state("main")->above);

    // Switching off must undo both parts, full screen and staying above other windows.
    FakeShell::Answer off = call("velkor_fill_screen", {{"on", false}});
    ASSERT_TRUE(off.ok) << off.text;
    EXPECT_FALSE(shell->window_state("main")->full_screen);
    EXPECT_FALSE(shell->window_state("main")->above);

    // Full screen is asked for first, so when the shell refuses it the command stops with that
    // error and the window isn't raised.
    shell->refuse_full_screen("the window manager said no");
    EXPECT_EQ(call("velkor_fill_screen", {{"on", true}}).text, "the window manager said no");
    EXPECT_FALSE(shell->window_state("main")->above) << "nothing else is done";
    EXPECT_EQ(call("velkor_fill_screen", {{"on", true}}, "ov-a").text, kNotAllowedText);
    // The number 1 is refused instead of being read as true.
    EXPECT_EQ(call("velkor_fill_screen", {{"on", 1}}).ok, false) << "on is a boolean";

    shell->close_window("main");
    // The fake shell's pending work is run before the next call, which then finds no main window
    // and says so.
    shell->run_pending();
    EXPECT_EQ(call("velkor_fill_screen", {{"on", true}}).text, "no window");
}

}  // namespace
}  // namespace quorin
