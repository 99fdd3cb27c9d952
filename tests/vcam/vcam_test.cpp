/*
 * Tests the virtual camera without real memory, screen or time. The lower half is the queue: its
 * layout, header, slot order and closing state are read straight from FakeMemory. The upper half
 * is VirtualCamera, driven by calling pass() by hand: each pass reads the setting, opens or closes
 * the queue, picks a picture, writes it and returns how long to wait. CameraRig ties the fakes
 * together, and the tests change a fake between passes to lead the camera to its next state.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/vcam/vcam.h"
#include "tests/capture/fake_display.h"
#include "tests/vcam/nv12_reference.h"

namespace quorin {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using test::FakeDisplay;
using test::FakeWindow;

constexpr uint32_t k1080pSize = 9'331'392;

// Puts the value together from its lowest byte up, so the layout is checked as little-endian
// whatever the machine. The top byte is widened before the shift, because as an int it could run
// into the sign bit.
uint32_t u32_at(const uint8_t* m, size_t at) { return uint32_t(m[at]) | m[at + 1] << 8 | m[at + 2] << 16 | uint32_t(m[at + 3]) << 24; }
uint64_t u64_at(const uint8_t* m, size_t at) { return u32_at(m, at) | uint64_t(u32_at(m, at + 4)) << 32; }

// Memory that starts as garbage (a new mapping is zero; the queue must not rely on
// anything but its own writes) and notes the state it holds when released.
class FakeMemory final : public SharedMemory {
public:
    // The 0xAB fill lets a test tell a byte the queue wrote as zero from one it left alone.
    FakeMemory(size_t size, std::shared_ptr<std::vector<uint32_t>> released)
        : bytes_(size, 0xAB), released_(std::move(released)) {}
    // Reads the state field at the last moment the memory exists. The note goes to a list shared
    // with the system, since the memory itself can't be asked afterwards.
    ~FakeMemory() override { released_->push_back(u32_at(bytes_.data(), 8)); }
    uint8_t* data() override { return bytes_.data(); }
    size_t size() const override { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
    std::shared_ptr<std::vector<uint32_t>> released_;
};

class FakeCameraSystem final : public CameraSystem {
public:
    bool installed = true;
    bool in_use = false;
    std::optional<MemoryFailure> failure;
    int creates = 0;
    std::string name;
    size_t size = 0;
    // Not an owner: the queue holds the memory, so this pointer must not be used once the queue
    // has closed.
    FakeMemory* memory = nullptr;  // the newest, while it lives
    std::shared_ptr<std::vector<uint32_t>> released = std::make_shared<std::vector<uint32_t>>();

    bool camera_installed() override { return installed; }
    bool memory_in_use(const std::string&) override { return in_use; }
    // The attempt is counted before the failure is looked at, so creates includes failed ones and
    // the tests can count retries.
    CreatedMemory create_memory(const std::string& n, size_t s) override {
        ++creates;
        name = n;
        size = s;
        if (failure) return *failure;
        auto m = std::make_unique<FakeMemory>(s, released);
        // Kept before the move, which leaves m empty.
        memory = m.get();
        return std::unique_ptr<SharedMemory>(std::move(m));
    }
};

std::vector<uint8_t> solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px(size_t{w} * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
    return px;
}

TEST(CameraQueueLayout, OffsetsAndSizes) {
    struct Case {
        uint32_t w, h;
        QueueLayout want;
    };
    // The 2 × 2 row is small enough to follow: the frame has 6 bytes, and with its 32-byte header
    // the slot takes 38, padded to 64. So the slots start at 96, 160 and 224, and the end is at
    // 288.
    const Case cases[] = {
        {1920, 1080, {3'110'400, {96, 3'110'528, 6'220'960}, k1080pSize}},
        {1280, 720, {1'382'400, {96, 1'382'528, 2'764'960}, 4'147'392}},
        {2, 2, {6, {96, 160, 224}, 288}},  // slots padded to 32 bytes
    };
    for (const Case& c : cases) {
        std::optional<QueueLayout> got = queue_layout(c.w, c.h);
        ASSERT_TRUE(got) << c.w << "x" << c.h;
        EXPECT_EQ(got->frame_size, c.want.frame_size) << c.w << "x" << c.h;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(got->slot_offsets[i], c.want.slot_offsets[i]) << c.w << "x" << c.h << " slot " << i;
        EXPECT_EQ(got->total_size, c.want.total_size) << c.w << "x" << c.h;
    }
    // One such frame would take 65536 · 65536 · 3 / 2 = 6'442'450'944 bytes, more than 32 bits can
    // hold. The layout comes back empty rather than wrapped.
    EXPECT_FALSE(queue_layout(65536, 65536)) << "larger than the 32-bit fields";
}

TEST(CameraQueue, HeaderAtCreation) {
    FakeCameraSystem system;
    auto queue = open_virtual_camera(system, "/cam", 1920, 1080, 333'333);
    ASSERT_TRUE(queue) << queue.error();
    EXPECT_EQ(system.name, "/cam");
    EXPECT_EQ(system.size, k1080pSize);
    const uint8_t* m = system.memory->data();
    struct Field {
        size_t at;
        uint32_t want;
    };
    // The first three fields are the write index, the read index and the state, which is 1 until a
    // frame arrives. The slot offsets start at byte 12, and width and height stand at 28 and 32.
    // The zeros are real writes, since the memory began as 0xAB.
    const Field fields[] = {{0, 0}, {4, 0}, {8, 1}, {12, 96}, {16, 3'110'528}, {20, 6'220'960},
                            {24, 0}, {28, 1920}, {32, 1080}, {36, 0}};
    for (const Field& f : fields) EXPECT_EQ(u32_at(m, f.at), f.want) << "offset " << f.at;
    EXPECT_EQ(u64_at(m, 40), 333'333u);
    for (size_t i = 48; i < 80; ++i) EXPECT_EQ(m[i], 0) << "reserved byte " << i;
    // The slots start at 96, and these sixteen bytes before them must keep their old content.
    for (size_t i = 80; i < 96; ++i) EXPECT_EQ(m[i], 0xAB) << "byte " << i << " is not the writer's";
    EXPECT_EQ((*queue)->write_counter(), 0u);
}

TEST(CameraQueue, FramesGoRoundTheSlotsFromSlotOne) {
    FakeCameraSystem system;
    auto queue = open_virtual_camera(system, "/cam", 2, 2, 333'333);
    ASSERT_TRUE(queue);
    const uint8_t* m = system.memory->data();
    // The index is counted up before the slot is chosen, so frame n lands in slot n % 3 and slot 0
    // is first used by frame 3.
    const uint32_t slot_of_frame[] = {1, 2, 0, 1, 2};
    const uint32_t offsets[] = {96, 160, 224};
    for (uint32_t n = 1; n <= 5; ++n) {
        // A 2 × 2 frame has 4 luma and 2 chroma bytes. The value differs for each frame, so a
        // picture in the wrong slot is noticed.
        const std::vector<uint8_t> picture(6, uint8_t(n * 10));
        (*queue)->write_frame(picture, 1000 + n);
        const uint32_t slot = offsets[slot_of_frame[n - 1]];
        EXPECT_EQ(u32_at(m, 0), n) << "write index";
        EXPECT_EQ(u32_at(m, 4), n) << "read index";
        EXPECT_EQ(u32_at(m, 8), 2u) << "state";
        EXPECT_EQ(u64_at(m, slot), 1000 + n) << "frame " << n;
        EXPECT_TRUE(std::equal(picture.begin(), picture.end(), m + slot + 32)) << "frame " << n;
        // Of the 32-byte slot header the writer sets just the 8-byte time stamp; the rest keeps
        // the fill.
        for (size_t i = 8; i < 32; ++i) EXPECT_EQ(m[slot + i], 0xAB) << "slot header byte " << i << " is not written";
    }
    // The two older frames are still in their slots.
    EXPECT_EQ(u64_at(m, offsets[0]), 1003u);
    // Frame 4 took slot 1 over from frame 1, so the stamp there is 1004 and no longer 1001.
    EXPECT_EQ(u64_at(m, offsets[1]), 1004u);
    EXPECT_EQ((*queue)->write_counter(), 5u);
}

TEST(CameraQueue, ClosingMarksTheQueueStoppedBeforeTheMemoryGoes) {
    FakeCameraSystem system;
    auto queue = open_virtual_camera(system, "/cam", 2, 2, 333'333);
    ASSERT_TRUE(queue);
    (*queue)->write_frame(std::vector<uint8_t>(6, 1), 5);
    queue->reset();
    // The memory is gone by now, so the state comes from the note its destructor left. A 2 here
    // would mean it was released while still marked as running.
    EXPECT_EQ(*system.released, std::vector<uint32_t>{3});
}

TEST(CameraQueue, TimeStampsIn100NanosecondsSince1970) {
    // Nanoseconds are divided by 100 and the rest is dropped: the last two digits, 89, disappear.
    // In the same way 99 ns gives 0.
    EXPECT_EQ(queue_time_stamp(1'700'000'000'123'456'789), 17'000'000'001'234'567u);
    EXPECT_EQ(queue_time_stamp(99), 0u);
    EXPECT_EQ(queue_time_stamp(-5'000'000'000), 0u) << "a clock before 1970";
}

TEST(OpenVirtualCamera, StatusTexts) {
    struct Case {
        const char* name;
        bool installed, in_use;
        std::optional<MemoryFailure> failure;
        std::string want;
    };
    // The checks run in a fixed order: installed, then in use, then creating the memory. A create
    // failure passes on the system's text, while a map failure has one fixed sentence, so its own
    // text must not appear.
    const Case cases[] = {
        {"OBS Studio missing", false, false, std::nullopt,
         "The camera needs OBS Studio's \"OBS Virtual Camera\": install OBS Studio (obsproject.com), then turn this on "
         "again."},
        {"missing is told before in use", false, true, std::nullopt,
         "The camera needs OBS Studio's \"OBS Virtual Camera\": install OBS Studio (obsproject.com), then turn this on "
         "again."},
        {"another writer owns the memory", true, true, std::nullopt,
         "OBS's own virtual camera is on: stop it in OBS (Stop Virtual Camera), then turn this on again."},
        {"the memory can't be made", true, false, MemoryFailure{MemoryFailure::Kind::create, "Permission denied"},
         "The camera couldn't start: Permission denied"},
        {"the memory can't be mapped", true, false, MemoryFailure{MemoryFailure::Kind::map, "Cannot allocate memory"},
         "The camera couldn't start (no shared memory)."},
    };
    for (const Case& c : cases) {
        FakeCameraSystem system;
        system.installed = c.installed;
        system.in_use = c.in_use;
        system.failure = c.failure;
        auto queue = open_virtual_camera(system, "/cam", 1920, 1080, 333'333);
        ASSERT_FALSE(queue) << c.name;
        EXPECT_EQ(queue.error(), c.want) << c.name;
        // The memory may be asked for just once, and not at all when an earlier check has already
        // refused.
        EXPECT_EQ(system.creates, c.installed && !c.in_use ? 1 : 0) << c.name;
    }
}

// One camera over fakes: the settings, the hub, the system, a display and a clock.
struct CameraRig {
    std::shared_ptr<Guarded<Config>> config = std::make_shared<Guarded<Config>>();
    std::shared_ptr<FrameHub> hub = std::make_shared<FrameHub>(nullptr);
    std::shared_ptr<FakeCameraSystem> system = std::make_shared<FakeCameraSystem>();
    std::shared_ptr<FakeDisplay> display = std::make_shared<FakeDisplay>();
    bool display_available = true;
    int display_opens = 0;
    FakeClock clock;
    // Declared last because its initialiser calls layers(), which needs system to exist, and takes
    // the config, the hub and the clock. It is also destroyed first, while the fakes it uses are
    // still alive.
    VirtualCamera camera;

    // The camera uses the other clock in place of the rig's own, so that clock has to outlive the
    // rig; a test declares it first.
    explicit CameraRig(Clock* other_clock = nullptr)
        : camera(config, hub, layers(), other_clock ? *other_clock : clock) {}

    VirtualCameraLayers layers() {
        VirtualCameraLayers l;
        l.system = system;
        // The lambda keeps a pointer to this rig, so a rig must stay where it was built.
        // display_available is read when the camera opens its display, which leaves a test time to
        // set it before the first pass.
        l.open_display = [this]() -> std::shared_ptr<Display> {
            ++display_opens;
            return display_available ? display : nullptr;
        };
        return l;
    }
    void turn(bool on) {
        config->with([&](Config& c) { c.virtual_camera = on; });
    }
    std::string status() const { return hub->virtual_camera_status.copy(); }
    // Zero can mean either no queue or an open queue without a frame; tests that care check
    // queue() as well.
    uint32_t frames() const { return camera.queue() ? camera.queue()->write_counter() : 0; }
    // The luma at the frame's centre, from the newest slot.
    uint8_t centre_luma() const {
        const uint8_t* m = system->memory->data();
        // The read index names the newest frame, and modulo 3 gives its slot; the slot's offset is
        // then read from the table at byte 12. With a read index of 1 that is the field at 16,
        // which holds 3'110'528.
        const uint32_t slot = u32_at(m, 12 + 4 * (u32_at(m, 4) % 3));
        // Skips the 32-byte slot header, then goes 540 rows of 1920 bytes down and 960 across, to
        // the middle of the luma plane.
        return m[slot + 32 + 540 * 1920 + 960];
    }
};

TEST(VirtualCamera, StatesAndStatusTexts) {
    CameraRig rig;
    const std::string on_text = "On: pick \"OBS Virtual Camera\" as the camera in the other app.";
    const std::string in_use = "OBS's own virtual camera is on: stop it in OBS (Stop Virtual Camera), then turn this on again.";
    struct Step {
        const char* name;
        bool setting;
        bool in_use;
        std::string status;
        nanoseconds wait;
        bool open;
        int creates;
    };
    // The rows are one story for one camera, so their order matters: each starts from the state
    // the row before left. creates counts over the whole run, which is why it stays at 1 after the
    // camera is turned off and reaches 2 when it is turned on again.
    const Step steps[] = {
        {"off: nothing is made, the setting is read again soon", false, false, "", milliseconds(300), false, 0},
        {"on while another writer runs", true, true, in_use, std::chrono::seconds(2), false, 0},
        {"tried again", true, true, in_use, std::chrono::seconds(2), false, 0},
        {"the other writer stopped", true, false, on_text, nanoseconds(33'333'333), true, 1},
        {"running", true, false, on_text, nanoseconds(33'333'333), true, 1},
        {"off: released, status emptied", false, false, "", milliseconds(300), false, 1},
        {"stays off", false, false, "", milliseconds(300), false, 1},
        {"on again: a new queue", true, false, on_text, nanoseconds(33'333'333), true, 2},
    };
    for (const Step& s : steps) {
        rig.turn(s.setting);
        rig.system->in_use = s.in_use;
        EXPECT_EQ(rig.camera.pass(), s.wait) << s.name;
        EXPECT_EQ(rig.status(), s.status) << s.name;
        EXPECT_EQ(rig.camera.queue() != nullptr, s.open) << s.name;
        EXPECT_EQ(rig.system->creates, s.creates) << s.name;
    }
    // One entry, although two queues were opened: the second is still running here.
    EXPECT_EQ(*rig.system->released, std::vector<uint32_t>{3}) << "state 3 was written before the memory went";
    EXPECT_EQ(rig.system->name, "/OBSVirtualCamVideo");
}

TEST(VirtualCamera, OpeningFailuresAreRetriedWhileTheSettingStaysOn) {
    CameraRig rig;
    rig.turn(true);
    rig.system->failure = MemoryFailure{MemoryFailure::Kind::create, "No space left on device"};
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(rig.camera.pass(), std::chrono::seconds(2));
        EXPECT_EQ(rig.status(), "The camera couldn't start: No space left on device");
        // Each pass makes one new attempt, so the count follows the number of passes.
        EXPECT_EQ(rig.system->creates, i);
    }
    // The setting isn't touched: clearing the failure is enough for the next pass to open the
    // queue.
    rig.system->failure.reset();
    rig.camera.pass();
    EXPECT_EQ(rig.status(), "On: pick \"OBS Virtual Camera\" as the camera in the other app.");
}

TEST(VirtualCamera, WhereThePictureComesFrom) {
    // The screen is white, the captured frame red: the centre's luma tells which was sent.
    constexpr int kScreen = 235, kFrame = 63, kNone = -1;
    struct Case {
        const char* name;
        bool monitor;
        bool game_in_front;
        bool grabs_fail;
        bool has_frame;
        bool display;
        int want;
    };
    // White has a luma of 235 and pure red one of 63, so the two sources can't be mistaken for
    // each other. kNone stands for no frame written. The screen is preferred while the target is
    // in front and can be read; otherwise the captured frame is used if there is one.
    const Case cases[] = {
        {"game in front: the screen, overlays and all", false, true, false, true, true, kScreen},
        {"game behind another window: the captured frame", false, false, false, true, true, kFrame},
        {"a monitor is always in front", true, false, false, true, true, kScreen},
        {"the screen can't be read: the captured frame", false, true, true, true, true, kFrame},
        {"no display connection: the captured frame", false, true, false, true, false, kFrame},
        {"game behind and nothing captured: no frame", false, false, false, false, true, kNone},
        {"the screen is read even before the first capture", false, true, false, false, true, kScreen},
    };
    for (const Case& c : cases) {
        CameraRig rig;
        rig.display_available = c.display;
        rig.display->set_screen(RgbaImage(1920, 1080, {255, 255, 255, 255}));
        rig.display->fail_screen_grabs(c.grabs_fail);
        FakeWindow game;
        game.id = 7;
        game.title = "Game";
        game.client = PixelRect{100, 50, 800, 600};
        rig.display->add_window(game);
        // 99 belongs to no window of this display, so the game with id 7 is then not the one in
        // front.
        rig.display->set_foreground(c.game_in_front ? 7 : 99);
        if (c.monitor) set_slot(rig.hub->target_monitor, TargetMonitor{true, 0, 0, 1920, 1080});
        else rig.hub->target_window = 7;
        // 640 × 360 has the same shape as the output frame, so the red fills it and the centre
        // can't fall on a black bar.
        if (c.has_frame) publish_frame(*rig.hub, 640, 360, solid(640, 360, 255, 0, 0));
        rig.turn(true);
        rig.camera.pass();
        EXPECT_EQ(rig.status(), "On: pick \"OBS Virtual Camera\" as the camera in the other app.") << c.name;
        if (c.want == kNone) {
            EXPECT_EQ(rig.frames(), 0u) << c.name;
            EXPECT_NE(rig.camera.queue(), nullptr) << c.name << ": the queue stays open without a picture";
            // Nothing was written, so the centre would be read from memory that still holds its
            // fill.
            continue;
        }
        ASSERT_EQ(rig.frames(), 1u) << c.name;
        EXPECT_EQ(rig.centre_luma(), c.want) << c.name;
    }
}

TEST(VirtualCamera, SendsTheCapturedFrameScaledIntoSlotOne) {
    CameraRig rig;
    // Without a display the camera can't read the screen, so the picture has to come from the hub.
    rig.display_available = false;
    const std::vector<uint8_t> px = test::busy_picture(1280, 720);
    publish_frame(*rig.hub, 1280, 720, px);
    rig.clock.set_unix_ms(1'700'000'000'000);
    rig.turn(true);
    rig.camera.pass();
    const uint8_t* m = rig.system->memory->data();
    EXPECT_EQ(u32_at(m, 0), 1u);
    // 1'700'000'000'000 ms · 10'000 = 17'000'000'000'000'000 units of 100 ns.
    EXPECT_EQ(u64_at(m, 3'110'528), 17'000'000'000'000'000u) << "time stamp of the first frame, in slot 1";
    const std::vector<uint8_t> want = test::reference_nv12(px, 1280, 720);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), m + 3'110'528 + 32));
}

TEST(VirtualCamera, AFrameWithoutItsPixelsIsSentBlack) {
    CameraRig rig;
    rig.display_available = false;
    auto frame = std::make_shared<Frame>();
    frame->width = 640;
    frame->height = 360;
    // 640 × 360 needs 921'600 bytes. The 100 given are white, so reading them as a picture would
    // leave a bright trace.
    frame->pixels.assign(100, 255);
    set_slot(rig.hub->frame, std::shared_ptr<const Frame>(frame));
    rig.turn(true);
    rig.camera.pass();
    // The frame is still sent and counted; the missing pixels make it black instead of skipping
    // it.
    ASSERT_EQ(rig.frames(), 1u);
    EXPECT_EQ(rig.centre_luma(), 16);
}

// Each reading of the monotonic clock moves it on by a fixed step.
class SteppingClock final : public Clock {
public:
    explicit SteppingClock(nanoseconds step) : step_(step) {}
    // Advances before returning, so two readings in a row lie exactly one step apart. Reading is
    // const in the interface, which is why at_ is mutable.
    TimePoint now() const override { return at_ += step_; }
    int64_t unix_ms() const override { return 1'700'000'000'000; }
    // Sleeping moves nothing, so the time that passes comes from readings alone.
    void sleep_for(Duration) override {}

private:
    nanoseconds step_;
    mutable TimePoint at_{};
};

TEST(VirtualCamera, WaitsOutTheRestOfEachThirtiethOfASecond) {
    struct Case {
        nanoseconds pass_takes;
        nanoseconds wait;
    };
    // The wait is 33'333'333 ns less the time the pass took, and not below zero: 10 ms leaves
    // 23'333'333, while 50 ms leaves 0 and not a negative wait.
    const Case cases[] = {
        {nanoseconds(0), nanoseconds(33'333'333)},
        {milliseconds(10), nanoseconds(23'333'333)},
        {nanoseconds(33'333'332), nanoseconds(1)},
        {nanoseconds(33'333'333), nanoseconds(0)},
        {milliseconds(50), nanoseconds(0)},  // a slow pass: the next one comes at once
    };
    for (const Case& c : cases) {
        SteppingClock clock(c.pass_takes);
        CameraRig rig(&clock);
        rig.display_available = false;
        publish_frame(*rig.hub, 64, 36, solid(64, 36, 0, 0, 0));
        rig.turn(true);
        // The pass that opens the queue starts its period after the opening.
        EXPECT_EQ(rig.camera.pass(), c.wait) << c.pass_takes.count();
        // The second pass finds the queue open already, so both ways into the timing are covered.
        EXPECT_EQ(rig.camera.pass(), c.wait) << c.pass_takes.count();
    }
}

TEST(VirtualCamera, ThirtyFramesASecond) {
    CameraRig rig;
    rig.display_available = false;
    publish_frame(*rig.hub, 64, 36, solid(64, 36, 0, 0, 0));
    rig.turn(true);
    const Clock::TimePoint start = rig.clock.now();
    // Sleeping for the returned wait moves the fake clock by just that much, as the thread's loop
    // would. 300 waits of 33'333'333 ns make 9'999'999'900 ns, 100 ns short of ten seconds because
    // the third of a nanosecond is dropped each time.
    for (int i = 0; i < 300; ++i) rig.clock.sleep_for(rig.camera.pass());
    EXPECT_EQ(rig.frames(), 300u);
    EXPECT_EQ(rig.clock.now() - start, nanoseconds(9'999'999'900)) << "ten seconds, without drift";
}

TEST(VirtualCamera, OpensItsDisplayOnlyOnceAndOnlyWhenOn) {
    CameraRig rig;
    for (int i = 0; i < 3; ++i) rig.camera.pass();
    // Passes with the setting off must not open a display connection.
    EXPECT_EQ(rig.display_opens, 0);
    rig.turn(true);
    for (int i = 0; i < 3; ++i) rig.camera.pass();
    rig.turn(false);
    rig.camera.pass();
    rig.turn(true);
    rig.camera.pass();
    // The connection is kept while the camera is off, so turning it on again opens no second one.
    EXPECT_EQ(rig.display_opens, 1);
}

}  // namespace
}  // namespace quorin
