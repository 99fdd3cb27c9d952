/*
 * Runs the camera against real POSIX shared memory and looks at it from outside, as a reading
 * program would. Reader maps the same name a second time, so what the writer stores is checked
 * through a separate mapping. The tests follow the memory through its life: made on the first
 * pass, filled slot by slot, marked stopped, and its name removed. Others cover a name that is
 * already taken and how an installed OBS Studio is found.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>

#include "app/vcam/vcam.h"
#include "platform/shm/posix_camera.h"
#include "tests/support/temp_dir.h"
#include "tests/vcam/installed_camera.h"
#include "tests/vcam/nv12_reference.h"

namespace quorin {
namespace {

// Copies the bytes out instead of casting the pointer, so the offset needs no alignment. The value
// is read in the machine's own byte order.
uint32_t u32_at(const uint8_t* m, size_t at) { uint32_t v; std::memcpy(&v, m + at, 4); return v; }
uint64_t u64_at(const uint8_t* m, size_t at) { uint64_t v; std::memcpy(&v, m + at, 8); return v; }

// A name of this test process's own: tests run side by side on one machine.
std::string memory_name() {
    // The process id separates test processes and the counter separates the tests within one, so
    // two tests never share a name.
    static std::atomic<int> n{0};
    return "/quorin-vcam-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
}

// Opens without O_CREAT, so asking doesn't make the memory.
bool name_exists(const std::string& name) {
    const int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

// The camera's other side: maps the memory read-only, as it finds it.
class Reader {
public:
    explicit Reader(const std::string& name) {
        fd_ = ::shm_open(name.c_str(), O_RDONLY, 0);
        // A missing name leaves data() null and size() 0, which the tests check or rely on having
        // ruled out.
        if (fd_ < 0) return;
        struct stat st {};
        ::fstat(fd_, &st);
        size_ = static_cast<size_t>(st.st_size);
        mode_ = st.st_mode & 0777;
        // A mapping outlives the removal of the name, so a test can still read the last state
        // after the camera has let go of the memory.
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_, 0);
        if (p != MAP_FAILED) data_ = static_cast<const uint8_t*>(p);
    }
    ~Reader() {
        // The cast is there because munmap takes a non-const pointer; nothing is written through
        // it.
        if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
        if (fd_ >= 0) ::close(fd_);
    }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    unsigned mode() const { return mode_; }

private:
    int fd_ = -1;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    unsigned mode_ = 0;
};

TEST(PosixCamera, AReaderSeesHeaderSlotsAndPictures) {
    auto config = std::make_shared<Guarded<Config>>();
    auto hub = std::make_shared<FrameHub>(nullptr);
    FakeClock clock;
    VirtualCameraLayers layers;
    layers.system = std::make_shared<test::InstalledPosixCamera>();
    layers.memory_name = memory_name();
    VirtualCamera camera(config, hub, layers, clock);
    config->with([](Config& c) { c.virtual_camera = true; });

    struct Picture {
        const char* name;
        uint32_t w, h;
        uint32_t slot;
    };
    // The slot is the frame number modulo 3, so the first frame goes to slot 1, the second to slot
    // 2 and the third to slot 0. Three frames thus fill each slot once.
    const Picture pictures[] = {{"720p, upscaled", 1280, 720, 1}, {"1080p", 1920, 1080, 2}, {"4K, downscaled", 3840, 2160, 0}};
    // Each slot is a 32-byte header and a frame of 1920 · 1080 · 3 / 2 = 3'110'400 bytes. The
    // first starts at 96, so the next is at 96 + 3'110'432 = 3'110'528, and the third ends at
    // 9'331'392, the size of the memory.
    const uint32_t offsets[] = {96, 3'110'528, 6'220'960};
    std::vector<std::vector<uint8_t>> sent;
    std::unique_ptr<Reader> reader;
    uint32_t n = 0;
    for (const Picture& p : pictures) {
        const std::vector<uint8_t> px = test::busy_picture(p.w, p.h, p.w);
        publish_frame(*hub, p.w, p.h, px);
        // Set before the pass, because the pass stamps the frame with this time. n still counts
        // the frames already sent, which is why the stamp check below uses n - 1.
        clock.set_unix_ms(1'700'000'000'000 + 40 * n);
        // The fake clock stands still during the pass, so the wait is a full thirtieth of a
        // second.
        ASSERT_EQ(camera.pass(), std::chrono::nanoseconds(33'333'333)) << p.name;
        ++n;
        // The memory doesn't exist until the first pass with the setting on, so the reader can't
        // be opened earlier. It is kept for the later frames, which must appear through the same
        // mapping.
        if (!reader) reader = std::make_unique<Reader>(layers.memory_name);
        ASSERT_NE(reader->data(), nullptr) << "the reader maps the memory";
        const uint8_t* m = reader->data();
        ASSERT_EQ(reader->size(), 9'331'392u);
        EXPECT_EQ(u32_at(m, 0), n) << p.name;
        EXPECT_EQ(u32_at(m, 4), n) << p.name;
        EXPECT_EQ(u32_at(m, 8), 2u) << p.name;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(u32_at(m, 12 + 4 * i), offsets[i]);
        EXPECT_EQ(u32_at(m, 24), 0u);
        EXPECT_EQ(u32_at(m, 28), 1920u);
        EXPECT_EQ(u32_at(m, 32), 1080u);
        EXPECT_EQ(u64_at(m, 40), 333'333u);
        // Milliseconds times 10'000 give units of 100 nanoseconds, the unit of the stamp.
        EXPECT_EQ(u64_at(m, offsets[p.slot]), (1'700'000'000'000 + 40 * (n - 1)) * 10'000) << p.name;
        // The expected frames are kept so that all three slots can be compared again after the
        // last write.
        sent.push_back(test::reference_nv12(px, p.w, p.h));
        EXPECT_TRUE(std::equal(sent.back().begin(), sent.back().end(), m + offsets[p.slot] + 32)) << p.name;
    }
    // Each slot still holds its own frame.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(std::equal(sent[i].begin(), sent[i].end(), reader->data() + offsets[pictures[i].slot] + 32))
            << pictures[i].name;
    EXPECT_EQ(reader->mode(), 0600u) << "the user's own, like the other files of the program";

    config->with([](Config& c) { c.virtual_camera = false; });
    // This pass sees the setting off and closes the queue; turning the setting off does nothing by
    // itself.
    camera.pass();
    EXPECT_EQ(u32_at(reader->data(), 8), 3u) << "a reader that still maps it sees the camera stopped";
    EXPECT_FALSE(name_exists(layers.memory_name)) << "the name is gone with the camera";
}

TEST(PosixCamera, MemoryOfALiveWriterIsInUse) {
    const std::string name = memory_name();
    auto writer = posix_camera_system();
    auto other = posix_camera_system();
    // The result owns the memory while it holds the first alternative, so made has to stay in
    // scope for as long as the writer should count as live.
    CreatedMemory made = writer->create_memory(name, 4096);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SharedMemory>>(made));
    EXPECT_TRUE(other->memory_in_use(name));
    EXPECT_TRUE(name_exists(name)) << "looking leaves a live writer's memory alone";
    // Creating is exclusive: the second attempt fails with the system's own text and doesn't take
    // over the first writer's memory.
    CreatedMemory second = other->create_memory(name, 4096);
    ASSERT_TRUE(std::holds_alternative<MemoryFailure>(second));
    EXPECT_EQ(std::get<MemoryFailure>(second).kind, MemoryFailure::Kind::create);
    EXPECT_EQ(std::get<MemoryFailure>(second).text, "File exists");

    // Assigning the other alternative destroys the memory object held in the variant, which
    // releases the memory and its name.
    made = MemoryFailure{};  // the writer ends
    EXPECT_FALSE(name_exists(name));
    EXPECT_FALSE(other->memory_in_use(name));
}

TEST(PosixCamera, ALeftoverOfAnEndedWriterIsReplaced) {
    // A program that ended without releasing it (a crash, or the exit that runs no clean-up).
    const std::string name = memory_name();
    // Made by hand and closed without unlinking: the name stays, but no lock is held on it. That
    // is what sets a leftover apart from a live writer's memory.
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 4096), 0);
    ::close(fd);

    auto system = std::make_shared<test::InstalledPosixCamera>();
    Result<std::unique_ptr<VirtualCameraQueue>> queue = open_virtual_camera(*system, name, 1920, 1080, 333'333);
    ASSERT_TRUE(queue) << queue.error();
    Reader reader(name);
    EXPECT_EQ(reader.size(), 9'331'392u) << "new memory, not the leftover";
    // State 1 is the queue before its first frame; it turns to 2 when a frame is written.
    EXPECT_EQ(u32_at(reader.data(), 8), 1u);
    // Resets the pointer inside the result, which closes the queue and removes the name.
    queue->reset();
    EXPECT_FALSE(name_exists(name));
}

TEST(PosixCamera, AReaderHoldingTheMemoryIsNoWriter) {
    // Readers may lock it shared; only the writer's exclusive lock means "in use".
    const std::string name = memory_name();
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // The descriptor stays open during the check, since closing it would drop the shared lock and
    // leave nothing to test.
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    EXPECT_FALSE(posix_camera_system()->memory_in_use(name));
    ::close(fd);
    ::shm_unlink(name.c_str());
}

TEST(ObsStudioInstalled, FoundOnPathOrAsFlatpak) {
    test::TempDir dir;
    const auto& root = dir.path();
    auto make_file = [](const std::filesystem::path& p, bool executable) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << "#!/bin/sh\n";
        // owner_read leaves out the execute permission, so the file has the right name but can't
        // be run.
        std::filesystem::permissions(p, executable ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_read);
    };
    make_file(root / "bin/obs", true);
    make_file(root / "plain/obs", false);
    // A folder normally carries execute permission too, so that permission alone must not pass it
    // as a program.
    std::filesystem::create_directories(root / "folder/obs");
    make_file(root / "other/obs-studio-helper", true);
    std::filesystem::create_directories(root / "flatpak/app/com.obsproject.Studio");
    std::filesystem::create_directories(root / "empty-flatpak/app/org.other.App");

    const std::string bin = (root / "bin").string(), plain = (root / "plain").string(),
                      folder = (root / "folder").string(), other = (root / "other").string();
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::filesystem::path> flatpak;
        bool want;
    };
    // Each row changes one thing. Where a match is expected, it stands behind an entry that
    // doesn't match, so the search has to go on past the first folder. The last row also names a
    // Flatpak folder that doesn't exist.
    const Case cases[] = {
        {"on PATH", other + ":" + bin, {}, true},
        {"last on PATH", plain + ":" + bin, {}, true},
        {"not executable", plain, {}, false},
        {"a folder named obs", folder, {}, false},
        {"another program", other, {}, false},
        {"empty PATH", "", {}, false},
        {"empty entries", "::" + other + ":", {}, false},
        {"Flatpak", other, {root / "empty-flatpak", root / "flatpak"}, true},
        {"another Flatpak", other, {root / "empty-flatpak", root / "none"}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(obs_studio_installed(c.path, c.flatpak), c.want) << c.name;
}

}  // namespace
}  // namespace quorin
