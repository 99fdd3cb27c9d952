/*
 * Runs similarity_at_least on random pairs of short words and compares each answer with a score
 * worked out from edit_distance. The thresholds take turns, and some rounds add a score that must
 * be exceeded.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/base/unicode.h"
#include "core/memory/similarity.h"

namespace quorin {
namespace {

// The early exits must never change a verdict or a value: compare with the
// full distance table on random pairs over a small alphabet.
TEST(Similarity, AgreesWithFullDistance) {
    // The fixed seed repeats the same pairs on each run, so a failure can be reproduced.
    std::mt19937 rng(42);
    auto word = [&] {
        std::u32string s;
        for (size_t n = std::uniform_int_distribution<size_t>(0, 14)(rng); n > 0; --n)
            s.push_back(U"abc\u0627"[std::uniform_int_distribution<int>(0, 3)(rng)]);
        return s;
    };
    const double thresholds[] = {0.0, 0.5, 0.86, 0.9, 0.92, 1.0};
    for (int round = 0; round < 20000; ++round) {
        std::u32string a = word(), b = word();
        // Unrelated words seldom score high, so every third pair is a word and its copy with up to
        // two characters inserted in the middle.
        if (round % 3 == 0) b = a.substr(0, a.size() / 2) + word().substr(0, 2) + a.substr(a.size() / 2);
        const double thr = thresholds[round % 6];
        std::optional<double> exceed;
        if (round % 4 == 0) exceed = std::uniform_real_distribution<double>(0.5, 1.0)(rng);
        std::optional<double> want;
        if (!a.empty() && !b.empty()) {
            double s = 1.0 - static_cast<double>(edit_distance(a, b)) / static_cast<double>(std::max(a.size(), b.size()));
            // Reaching the threshold is enough, but a tie with exceed is not.
            if (s >= thr && (!exceed || s > *exceed)) want = s;
        } else if (thr <= 0.0 && (!exceed || 0.0 > *exceed)) {
            want = 0.0;
        }
        ASSERT_EQ(similarity_at_least(a, b, thr, exceed), want)
            << to_utf8(a) << " / " << to_utf8(b) << " threshold " << thr;
    }
}

}  // namespace
}  // namespace quorin
