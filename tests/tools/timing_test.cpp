/*
 * Checks the store that keeps duration samples by kind and sums up the last 60 seconds as JSON. A
 * FakeClock passed to the store moves time by hand, so no test waits. The tests cover the two ways
 * samples leave a row, by age and by number, and the rounding of the summary.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/base/json.h"
#include "core/perf/timing.h"

namespace quorin {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(TimingSamples, NullUntilTheFirstSampleThenOnlyRecordedRows) {
    FakeClock clock;
    TimingSamples store(clock);
    EXPECT_TRUE(store.status().is_null());
    store.record(kTimingRead, 14.0);
    EXPECT_EQ(dump_compact(store.status()), R"({"minutes":0,"read":{"avg":14.0,"max":14.0,"n":1},"ready":null,"translate":null})");
    store.record(7, 1.0);  // no such row
    EXPECT_EQ(store.status()["read"]["n"], 1);
}

TEST(TimingSamples, RoundingAndMaximum) {
    struct Case {
        std::vector<double> values;
        double avg, max;
    } cases[] = {
        {{1.0, 2.0}, 2.0, 2.0},           // 1.5 away from zero
        {{0.4}, 0.0, 0.0},
        {{-3.0, -2.0}, -3.0, 0.0},        // the maximum starts at 0
        {{2.5, NAN, 10.0}, NAN, 10.0},    // a NaN poisons the mean only
    };
    // A new store for each case keeps the earlier values out of the mean and the maximum.
    for (const Case& c : cases) {
        FakeClock clock;
        TimingSamples store(clock);
        for (double v : c.values) store.record(kTimingTranslate, v);
        Json row = store.status()["translate"];
        // A NaN mean may be held as null or as a NaN number; both are accepted.
        if (std::isnan(c.avg)) EXPECT_TRUE(row["avg"].is_null() || std::isnan(row["avg"].get<double>()));
        else EXPECT_EQ(row["avg"].get<double>(), c.avg);
        EXPECT_EQ(row["max"].get<double>(), c.max);
        EXPECT_EQ(row["n"].get<uint64_t>(), c.values.size());
    }
}

TEST(TimingSamples, WindowOfSixtySecondsAtTheSummary) {
    FakeClock clock;
    TimingSamples store(clock);
    store.record(kTimingReady, 100.0);
    clock.advance(seconds(60));
    EXPECT_EQ(store.status()["ready"]["n"], 1);  // exactly 60 s old still counts
    clock.advance(nanoseconds(1));
    EXPECT_TRUE(store.status()["ready"].is_null());  // stored, but too old to summarise
    store.record(kTimingReady, 5.0);                 // this record prunes it
    EXPECT_EQ(store.status()["ready"]["n"], 1);
    // Had the old 100.0 stayed in the row, the mean would be far above 5.
    EXPECT_EQ(store.status()["ready"]["avg"], 5.0);
}

TEST(TimingSamples, RowKeepsTheNewestFiveThousand) {
    FakeClock clock;
    TimingSamples store(clock);
    for (int i = 0; i < 6000; ++i) {
        store.record(kTimingRead, i < 1000 ? 1000.0 : 1.0);
        // 6000 steps of 5 ms make 30 seconds, well inside the window, so the limit on the row's
        // length is what removes samples here.
        clock.advance_ms(5);
    }
    Json read = store.status()["read"];
    EXPECT_EQ(read["n"], 5000);
    EXPECT_EQ(read["max"], 1.0);  // the 1000 oldest (the large ones) went first
}

TEST(TimingSamples, MinutesFromTheFirstSampleOfAnyKind) {
    FakeClock clock;
    TimingSamples store(clock);
    store.record(kTimingTranslate, 1.0);
    clock.advance(seconds(59));
    store.record(kTimingRead, 1.0);
    EXPECT_EQ(store.status()["minutes"], 0);
    clock.advance(seconds(1));
    EXPECT_EQ(store.status()["minutes"], 1);
    clock.advance(seconds(125));
    // 60 + 125 = 185 seconds are 3 full minutes. Both samples are older than the window by now, so
    // the starting time has to be kept apart from the rows.
    EXPECT_EQ(store.status()["minutes"], 3);
}

TEST(TimingSamples, DurationInMilliseconds) {
    EXPECT_EQ(duration_ms(std::chrono::milliseconds(1500)), 1500.0);
    EXPECT_EQ(duration_ms(nanoseconds(250'000)), 0.25);
    // Fractions of a millisecond survive: one nanosecond adds 0.000001.
    EXPECT_EQ(duration_ms(seconds(2) + nanoseconds(1)), 2000.000001);
}

}  // namespace
}  // namespace quorin
