#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "core/speaker/speaker_names.h"
#include "core/speaker/subtitle_speakers.h"

namespace quorin {
namespace {

// Threads released together make the first calls into every lazily built table; the
// ThreadSanitizer run of this test checks that the one-time construction is race-free.
TEST(SpeakerFirstUse, ConcurrentFirstCallsSeeOneTable) {
    using Probe = std::string (*)();
    const Probe probes[] = {
        [] { return std::string(is_speaker_name("Abe") ? "name" : "-"); },         // dictionary
        [] { return speaker_words("DREQUAN"); },                                    // compound names
        [] { return arabic_trim_tail("ar", "Laughs!").value_or("-"); },             // sound cues
        [] { return resolve_character_name("Cop 2").value_or("-"); },               // roles
        [] { return speaker_name_in_language("ar", "Officer Vizor"); },             // characters
        [] { return speaker_name_in_language("fa", "Mandy"); },                     // Persian characters
        [] { return speaker_prefix("In Spansh: Hola").value_or(LanguageNote{}).language; },  // languages
    };
    const std::vector<std::string> expected = {"name",         "Dre'Quan", "يضحك",   "الشرطي 2",
                                               "الضابط لوسيا", "مندی",     "Spanish"};
    constexpr size_t kProbes = std::size(probes);
    constexpr int kThreads = 8;

    std::latch start(kThreads);
    std::vector<std::vector<std::string>> results(kThreads, std::vector<std::string>(kProbes));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Each thread reaches the tables in another order.
            for (size_t step = 0; step < kProbes; ++step) {
                size_t probe = (step + static_cast<size_t>(t)) % kProbes;
                results[t][probe] = probes[probe]();
            }
        });
    }
    for (auto& th : threads) th.join();

    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], expected) << "thread " << t;
}

}  // namespace
}  // namespace quorin
