/*
 * Follows card sound from the input stream through resampling and a shared queue to the speakers,
 * and then the relay that opens and replaces those streams. The input side pushes samples already
 * turned into the speakers' rate and channels, and the output side pulls them with the volume
 * applied. Both sides share the queue and the counters, and an error on a stream raises a flag
 * that makes the relay start over. Fake hosts let the tests call the stream callbacks by hand, so
 * timing is counted in samples and not in real milliseconds.
 */
#include <gtest/gtest.h>

#include "app/card_sound/card_sound_relay.h"
#include "tests/cards/fake_sound.h"

namespace quorin {
namespace {

using test::FakeSoundHost;

// Both sizes count single samples, not frames: 48,000 × 2 channels is 96,000 a second, so 120 ms
// are 11,520 and 30 ms are 2,880.
TEST(CardSoundQueue, CapacityAndStartThreshold) {
    EXPECT_EQ(card_sound_capacity(48000, 2), 11520u);
    EXPECT_EQ(card_sound_start_threshold(48000, 2), 2880u);
    EXPECT_EQ(card_sound_capacity(44100, 2), 10584u);
    EXPECT_EQ(card_sound_start_threshold(44100, 2), 2646u);
}

// The resampler is passed in because it carries its position between blocks; a test that wants a
// fresh start has to make a new one.
std::vector<float> resample(const std::vector<float>& in, uint16_t in_ch, uint32_t in_rate, uint16_t out_ch,
                            uint32_t out_rate, CardResampler& r) {
    std::vector<float> out;
    resample_samples(in, in_ch, in_rate, out_ch, out_rate, r, out);
    return out;
}

TEST(CardSoundResampler, RatesAndChannels) {
    {
        CardResampler r;
        const std::vector<float> in = {0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f};
        EXPECT_EQ(resample(in, 2, 48000, 2, 48000, r), in) << "the same rate copies every frame";
        EXPECT_EQ(resample(in, 2, 48000, 2, 48000, r), in) << "and again in the next block";
    }
    {
        CardResampler r;
        EXPECT_EQ(resample({0.5f, 0.25f}, 1, 48000, 2, 48000, r), (std::vector<float>{0.5f, 0.5f, 0.25f, 0.25f}))
            << "a mono card plays on both speakers";
        EXPECT_EQ(resample({1, 2, 3, 4, 5, 6}, 6, 48000, 2, 48000, r), (std::vector<float>{1, 2}))
            << "channels beyond the speakers' are left out";
    }
    {
        CardResampler r;
        size_t out_frames = 0;
        std::vector<float> block(200);
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i) / 200.0f;
        // One output frame advances 44,100 / 48,000 = 0.91875 input frames, so the second one lies
        // that far between the first two inputs.
        std::vector<float> first = resample(block, 1, 44100, 1, 48000, r);
        EXPECT_EQ(first[0], block[0]) << "the first output frame is the first input frame";
        EXPECT_NEAR(first[1], block[0] + (block[1] - block[0]) * 0.91875f, 1e-6);
        out_frames += first.size();
        // The same resampler runs through five blocks of 200. One block is worth 217.7 output
        // frames; rounding that in every block would give 1085 or 1090 in total, outside the
        // tolerance of 1 around 1088.4, so the fraction has to carry over.
        for (int i = 1; i < 5; ++i) out_frames += resample(block, 1, 44100, 1, 48000, r).size();
        EXPECT_NEAR(static_cast<double>(out_frames), 1000 * 48000.0 / 44100.0, 1.0) << "about 1088 per 1000";
    }
    {
        // Less than a whole frame, zero channels or an output rate of zero must give an empty
        // result.
        CardResampler r;
        EXPECT_TRUE(resample({1.0f}, 2, 48000, 2, 48000, r).empty()) << "less than one frame";
        EXPECT_TRUE(resample({1.0f, 1.0f}, 0, 48000, 2, 48000, r).empty());
        EXPECT_TRUE(resample({1.0f, 1.0f}, 2, 48000, 2, 0, r).empty());
    }
}

// Joins an input and an output the way an open pair is joined, without any host. The queue holds
// samples in the speakers' format, so the input's output rate and channels must equal those of the
// output.
struct Relay {
    explicit Relay(uint32_t rate = 48000, uint16_t channels = 2) {
        queue = std::make_shared<CardSoundQueue>(card_sound_capacity(rate, channels));
        in.queue = out.queue = queue;
        in.counters = out.counters = counters;
        in.in_channels = in.out_channels = out.channels = channels;
        in.in_rate = in.out_rate = out.rate = rate;
        // The default initialisers of the members below have run by now, so counters and volume
        // already point to objects here. The output shares the atomic, which lets a test change
        // the volume between pulls.
        out.volume = volume;
    }
    std::shared_ptr<CardSoundQueue> queue;
    std::shared_ptr<CardSoundCounters> counters = std::make_shared<CardSoundCounters>();
    std::shared_ptr<std::atomic<float>> volume = std::make_shared<std::atomic<float>>(1.0f);
    CardSoundInput in;
    CardSoundOutput out;
};

// What goes is the excess rounded down to whole stereo frames. 13,001 samples are 1,481 too many,
// but dropping an odd number would swap left and right from then on, so 1,480 go and 11,521 stay.
TEST(CardSoundQueue, TheOldestWholeFramesBeyond120MsGo) {
    for (auto [queued, left] : {std::pair<size_t, size_t>{13000, 11520}, {13001, 11521}, {11520, 11520}}) {
        Relay r;
        std::vector<float> fill(queued);
        for (size_t i = 0; i < queued; ++i) fill[i] = static_cast<float>(i);
        // Filling the queue directly gets around the trimming in push_card_samples. The empty push
        // that follows shows that trimming happens even when no new sound arrives.
        r.queue->samples.push_back(fill);
        push_card_samples(r.in, {});
        ASSERT_EQ(r.queue->samples.size(), left) << queued;
        EXPECT_EQ(r.queue->samples.pop_front(), static_cast<float>(queued - left)) << "the oldest went";
    }
}

// The output has two states, waiting and playing. It starts to play once 2,880 samples are queued
// and goes back to waiting when a pull finds too few. The steps below depend on the queue the
// earlier ones left behind.
TEST(CardSoundOutput, WaitsFor30MsThenPlaysWithTheVolume) {
    Relay r;
    push_card_samples(r.in, std::vector<float>(2878, 0.5f));
    std::vector<float> buf(4, 9.0f);
    pull_card_samples(r.out, buf);
    EXPECT_EQ(buf, std::vector<float>(4, 0.0f));
    EXPECT_EQ(r.counters->samples_out.load(), 0u) << "silence while waiting is not counted";
    EXPECT_EQ(r.counters->samples_in.load(), 2878u);

    push_card_samples(r.in, std::vector<float>{0.5f, 0.5f});  // 2,880: 30 ms
    r.volume->store(0.5f);
    pull_card_samples(r.out, buf);
    EXPECT_EQ(buf, std::vector<float>(4, 0.25f));
    EXPECT_EQ(r.counters->samples_out.load(), 4u);

    // 2,876 samples are left, so index 2875 is the last with sound. The count still rises by the
    // full 2,880, from 4 to 2,884: while playing, the silent tail is counted as well.
    std::vector<float> rest(2880);
    pull_card_samples(r.out, rest);
    EXPECT_EQ(rest[2875], 0.25f);
    EXPECT_EQ(rest[2876], 0.0f) << "past the queue: silence";
    EXPECT_EQ(r.counters->samples_out.load(), 2884u);

    push_card_samples(r.in, std::vector<float>(100, 0.5f));
    pull_card_samples(r.out, buf);
    EXPECT_EQ(buf, std::vector<float>(4, 0.0f)) << "after running dry it buffers 30 ms again";

    r.volume->store(0.0f);
    // With the 100 samples still waiting this makes 2,980, enough to play again. The four pulled
    // here take the count from 2,884 to 2,888, so the silent pull before added nothing.
    push_card_samples(r.in, std::vector<float>(2880, 0.5f));
    pull_card_samples(r.out, buf);
    EXPECT_EQ(buf, std::vector<float>(4, 0.0f)) << "volume 0 plays silence";
    EXPECT_EQ(r.counters->samples_out.load(), 2888u) << "and still counts";
}

// Values are limited to ±1, multiplied by 32,767 and cut toward zero: 0.5 gives 16,383.5 and so
// 16,383. The lowest result is −32,767, which keeps both directions equally loud.
TEST(CardSoundOutput, SixteenBitSpeakers) {
    EXPECT_EQ(speaker_sample_i16(1.5f), 32767);
    EXPECT_EQ(speaker_sample_i16(-1.5f), -32767);
    EXPECT_EQ(speaker_sample_i16(0.5f), 16383);
    EXPECT_EQ(speaker_sample_i16(0.0f), 0);
}

// A null pointer in the list stands for an input whose name can't be read.
FakeSoundHost host_with(std::initializer_list<const char*> names) {
    FakeSoundHost host;
    for (const char* n : names) host.inputs.push_back({n ? std::optional<std::string>(n) : std::nullopt});
    return host;
}

// Each fault is removed or replaced before the next, except the play error at the end: the failing
// walk over the inputs comes before any stream is started and hides it.
TEST(CardSoundStreamsOpen, FailuresAndConversions) {
    auto error_of = [](FakeSoundHost& host, const std::string& name) {
        Result<CardSoundStreams> s = open_card_sound_streams(host, name, 1.0f);
        return s ? std::string("opened") : s.error();
    };
    FakeSoundHost host = host_with({"Card"});
    EXPECT_EQ(error_of(host, "card"), "\"card\" not found");
    host.inputs[0].config.format = SoundFormat::I24;
    EXPECT_EQ(error_of(host, "Card"), "the card's sound comes as I24, which isn't supported");
    host.inputs[0].config.format = SoundFormat::F32;
    host.output->format = SoundFormat::U8;
    EXPECT_EQ(error_of(host, "Card"), "the speakers take U8, which isn't supported");
    host.output.reset();
    EXPECT_EQ(error_of(host, "Card"), "no speakers or headphones");
    host.output = SoundConfig{2, 48000, SoundFormat::F32};
    host.build_error = "Invalid sample rate";
    EXPECT_EQ(error_of(host, "Card"), "Invalid sample rate");
    host.build_error.reset();
    host.play_error = "Device unavailable";
    EXPECT_EQ(error_of(host, "Card"), "Device unavailable");
    EXPECT_EQ(host.open_streams(), 0u) << "a failed start closes both";
    host.walk_error = "no audio server";
    EXPECT_EQ(error_of(host, "Card"), "no audio server");
}

// Sixteen-bit samples are divided by 32,768 on the way in and multiplied by 32,767 on the way out,
// so 16,384 becomes 0.5 and leaves as 16,383.
TEST(CardSoundStreamsOpen, SixteenBitCardIntoSixteenBitSpeakers) {
    FakeSoundHost host = host_with({"Card"});
    host.inputs[0].config = {1, 48000, SoundFormat::I16};
    host.output = SoundConfig{2, 48000, SoundFormat::I16};
    Result<CardSoundStreams> s = open_card_sound_streams(host, "Card", 1.0f);
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(host.streams.size(), 2u);
    EXPECT_TRUE(host.streams[0]->playing && host.streams[1]->playing);
    // The 1,440 mono samples turn into 2,880 stereo ones, exactly the amount needed to start
    // playing.
    const std::vector<int16_t> card(1440, 16384);  // 30 ms of mono: 0.5
    host.streams[0]->input(card.data(), card.size());
    std::vector<int16_t> speakers(4, 1);
    host.streams[1]->output(speakers.data(), speakers.size());
    EXPECT_EQ(speakers, std::vector<int16_t>(4, 16383));
    EXPECT_EQ(s->counters->samples_in.load(), 1440u) << "input samples before resampling";

    // The callback only raises a shared flag; closing and reopening is the relay's work at its
    // next pass.
    host.streams[1]->error("stream lost");
    EXPECT_TRUE(s->failed->load());
}

TEST(CardSoundInputs, SortedWithoutRepeatsOrUnreadableNames) {
    FakeSoundHost host = host_with({"b", nullptr, "a", "b"});
    EXPECT_EQ(list_sound_inputs(&host), (std::vector<std::string>{"a", "b"}));
    host.walk_error = "down";
    EXPECT_TRUE(list_sound_inputs(&host).empty());
    EXPECT_TRUE(list_sound_inputs(nullptr).empty());
}

// Names are split at ASCII punctuation and spaces, and pieces of one or two characters such as
// "hd", "60" and "0" fall out, while "cam" with three stays. Letters outside ASCII don't split a
// word, and repeated words are kept.
TEST(CardSoundPick, WordsAndMatches) {
    EXPECT_EQ(significant_words("usb3.0 hd video capture"), (std::vector<std::string>{"usb3", "video", "capture"}));
    EXPECT_TRUE(significant_words("hd 60").empty());
    EXPECT_EQ(significant_words("élgato-cam cam"), (std::vector<std::string>{"élgato", "cam", "cam"}));

    // A configured name must match exactly and has no fallback. Otherwise the first input
    // containing the whole device name wins, in any case of letters. Failing that, the input
    // sharing the most words wins if it has more than half of them: the USB card shares "usb3" and
    // "capture" but not "video", 2 of 3. "HD 60" has no word long enough, so only its whole name
    // can match.
    const std::vector<std::string> usb = {"Digital Audio Interface (USB3.0 HD Audio Capture)", "Microphone (Line Audio)"};
    struct Case {
        std::vector<std::string> inputs;
        std::string device, configured;
        std::optional<std::string> pick;
    } cases[] = {
        {usb, "USB3.0 HD Video Capture", "", usb[0]},  // 2 of 3 words
        {{"A Link 4K thing", "Link 4K (Audio)", "Link 4K Audio Capture Link"}, "Link 4K", "", "A Link 4K thing"},
        {{"Game Capture One", "Game Capture Two"}, "Game Capture Pro", "", "Game Capture Two"},  // ties: the later
        {{"Max Game Capture Pro", "Game Capture Max"}, "Game Capture Pro Max", "", "Max Game Capture Pro"},  // most hits
        {{"HD60 S audio"}, "HD 60", "", std::nullopt},
        {{"hd 60 s"}, "HD 60", "", "hd 60 s"},  // the whole name, whatever the case
        {{"Capture Audio"}, "Video Capture Device", "", std::nullopt},  // 1 of 3 is not more than half
        {usb, "USB3.0 HD Video Capture", "microphone (line audio)", std::nullopt},  // configured: exact case
        {usb, "USB3.0 HD Video Capture", "Microphone (Line Audio)", "Microphone (Line Audio)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pick_sound_input(c.inputs, {c.device, c.configured, 1.0f}), c.pick) << c.device << " " << c.configured;
}

// The device name is what follows "device:" in the window title. The volume is a percentage
// limited to 100, so 150 gives 1.0. No choice means that no card sound should play, either because
// it is switched off or because the source isn't a card.
TEST(CardSoundPick, ChoiceFromTheSettings) {
    Config c;
    c.window_title = "device:Cam Link";
    c.card_sound_volume = 150;
    std::optional<CardSoundChoice> choice = card_sound_choice(c);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->device, "Cam Link");
    EXPECT_EQ(choice->volume, 1.0f);
    c.card_sound_volume = 35;
    EXPECT_FLOAT_EQ(card_sound_choice(c)->volume, 0.35f);
    c.card_sound = false;
    EXPECT_FALSE(card_sound_choice(c));
    c.card_sound = true;
    c.window_title = "screen:HDMI-1";
    EXPECT_FALSE(card_sound_choice(c));
}

class CardSoundRelayTest : public ::testing::Test {
protected:
    std::string status() { return hub->card_sound_status.copy(); }
    std::shared_ptr<FakeSoundHost> host = std::make_shared<FakeSoundHost>();
    HubHandle hub = std::make_shared<FrameHub>(nullptr);
    // Declared last because it is built from host and hub, which must exist by then.
    CardSoundRelay relay{host, hub};
};

// One relay goes through its states in turn, so each step starts from the streams the last one
// left. A pass returns how long to wait for the next: 500 ms while sound plays, 1500 ms while it
// doesn't.
TEST_F(CardSoundRelayTest, SearchingPlayingAndOff) {
    using std::chrono::milliseconds;
    const CardSoundChoice automatic{"Cam Link 4K", "", 1.0f};
    EXPECT_EQ(relay.pass(automatic), milliseconds(1500));
    EXPECT_EQ(status(), "none");

    // With a chosen input the status names what is missing; without one, a failed search just says
    // "none".
    const CardSoundChoice chosen{"Cam Link 4K", "Line In", 1.0f};
    EXPECT_EQ(relay.pass(chosen), milliseconds(1500));
    EXPECT_EQ(status(), "missing|Line In");

    host->inputs.push_back({"Line In"});
    host->inputs.push_back({"Cam Link 4K Audio"});
    EXPECT_EQ(relay.pass(chosen), milliseconds(500)) << "picked up at the next pass";
    EXPECT_EQ(status(), "playing|Line In");
    EXPECT_EQ(host->open_streams(), 2u);

    // Same choice: the streams stay, the input list is not asked again.
    const int walks = host->walks;
    EXPECT_EQ(relay.pass(chosen), milliseconds(500));
    EXPECT_EQ(host->streams.size(), 2u);
    EXPECT_EQ(host->walks, walks);

    // The volume goes to the playing streams without a reopen.
    EXPECT_EQ(relay.pass(CardSoundChoice{"Cam Link 4K", "Line In", 0.25f}), milliseconds(500));
    EXPECT_EQ(host->streams.size(), 2u);
    // 2,880 samples fill the start threshold in one call, and 0.8 × 0.25 gives 0.2. The reading
    // proves that the new volume reached the streams that were already open.
    const std::vector<float> sound(2880, 0.8f);
    host->streams[0]->input(sound.data(), sound.size());
    std::vector<float> out(2);
    host->streams[1]->output(out.data(), out.size());
    EXPECT_FLOAT_EQ(out[0], 0.2f);

    // Another input: closed and reopened in the same pass.
    relay.pass(automatic);
    EXPECT_EQ(status(), "playing|Cam Link 4K Audio");
    // The fake keeps closed streams in its list, so the total grows by two per opening while
    // open_streams stays at two. The new pair sits at 2 and 3, input first.
    EXPECT_EQ(host->streams.size(), 4u);
    EXPECT_EQ(host->open_streams(), 2u);
    EXPECT_EQ(host->streams[2]->device, "Cam Link 4K Audio");

    // A stream error: replaced at the next pass.
    host->streams[2]->error("device lost");
    EXPECT_EQ(relay.pass(automatic), milliseconds(500));
    EXPECT_EQ(host->streams.size(), 6u);
    EXPECT_EQ(host->open_streams(), 2u);

    // The source is no card any more: silence and an empty status.
    EXPECT_EQ(relay.pass(std::nullopt), milliseconds(1500));
    EXPECT_EQ(status(), "");
    EXPECT_EQ(host->open_streams(), 0u);
    EXPECT_FALSE(relay.playing());
}

// The choice stays the same between the passes, so a failed open must not be remembered as done.
TEST_F(CardSoundRelayTest, AFailedOpenIsShownAndTriedAgain) {
    host->inputs.push_back({"Line In"});
    host->output.reset();
    EXPECT_EQ(relay.pass(CardSoundChoice{"Cam", "Line In", 1.0f}), std::chrono::milliseconds(1500));
    EXPECT_EQ(status(), "error|no speakers or headphones");
    host->output = SoundConfig{2, 44100, SoundFormat::F32};
    relay.pass(CardSoundChoice{"Cam", "Line In", 1.0f});
    EXPECT_EQ(status(), "playing|Line In");
}

// A clock whose pause lets the streams run: 10 ms of sound in, 10 ms out.
class StreamingClock final : public Clock {
public:
    explicit StreamingClock(FakeSoundHost& host) : host_(host) {}
    TimePoint now() const override { return fake_.now(); }
    int64_t unix_ms() const override { return fake_.unix_ms(); }
    // Moves one block through the streams per call, whatever the length of the pause. The sound
    // test therefore sees exactly 960 samples for the one pause it makes.
    void sleep_for(Duration d) override {
        for (auto& s : host_.streams) {
            std::vector<float> block(960, 0.5f);
            if (s->input) s->input(block.data(), block.size());
        }
        // Outputs run in a second loop so that they find the sound just queued by the inputs.
        for (auto& s : host_.streams)
            if (s->output) {
                std::vector<float> block(960);
                s->output(block.data(), block.size());
            }
        fake_.advance(d);
    }

private:
    FakeSoundHost& host_;
    FakeClock fake_;
};

// Without a name the first input in sorted order is tested, here the card and not "Mic". The 960
// samples that went in are below the 2,880 needed to start, and silence while waiting isn't
// counted, hence 0 out. An input that can't be opened gives its error in place of the counts.
TEST(CardSoundTest, ReportsTheInputsAndTheCounts) {
    auto run = [](FakeSoundHost& host, std::optional<std::string> input) {
        StreamingClock clock(host);
        std::vector<std::string> lines;
        test_card_sound(&host, input, clock, [&](const std::string& l) { lines.push_back(l); });
        return lines;
    };
    FakeSoundHost none;
    EXPECT_EQ(run(none, std::nullopt), std::vector<std::string>{"inputs: []"});

    FakeSoundHost two = host_with({"Mic", "Card \"A\""});
    EXPECT_EQ(run(two, std::nullopt),
              (std::vector<std::string>{R"(inputs: ["Card \"A\"", "Mic"])", "\"Card \"A\"\": 960 samples in, 0 out, alive true"}))
        << "10 ms queued is not yet enough to start playing";
    EXPECT_EQ(run(two, "Line"), (std::vector<std::string>{R"(inputs: ["Card \"A\"", "Mic"])", "\"Line\": \"Line\" not found"}));
    EXPECT_EQ(two.open_streams(), 0u) << "closed after the test";
}

}  // namespace
}  // namespace quorin
