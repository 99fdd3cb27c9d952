#pragma once
// 8-connected parts of a picture found run by run: touching runs of
// neighbouring rows, diagonals included, belong together. No per-pixel label
// buffer, so large pictures cost no more than their runs.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quorin {

struct PixelRun {
    int y = 0, x0 = 0, x1 = 0;  // x1 exclusive
    int part = 0;               // the part's number, 0 … count − 1 in order of first run
};

// Numbers the parts of runs collected row by row in x order; `part` holds each
// run's union-find parent on entry. Returns the number of parts.
int number_pixel_runs(std::vector<PixelRun>& runs);
// Joins run `id` with the runs [begin, end) of the row above that touch it.
void join_run_with_row_above(std::vector<PixelRun>& runs, int id, size_t begin, size_t end);

// Runs found row by row by `next(y, x)`, the next run of row y from x on as
// {x0, x1} (x0 = W when there is none), with their parts; returns the number
// of parts.
template <class Next>
int find_runs(int W, int H, Next&& next, std::vector<PixelRun>& runs) {
    runs.clear();
    size_t above_begin = 0, above_end = 0;
    for (int y = 0; y < H; ++y) {
        const size_t begin = runs.size();
        for (std::pair<int, int> run = next(y, 0); run.first < W; run = next(y, run.second)) {
            const int id = static_cast<int>(runs.size());
            runs.push_back(PixelRun{y, run.first, run.second, id});
            // Runs above that end left of this one end left of every later
            // one of the row too: they need not be looked at again.
            while (above_begin < above_end && runs[above_begin].x1 < run.first) ++above_begin;
            join_run_with_row_above(runs, id, above_begin, above_end);
        }
        above_begin = begin;
        above_end = runs.size();
    }
    return number_pixel_runs(runs);
}

// Runs of the pixels for which on(value) holds, with their parts; returns the number of parts.
template <class On>
int find_pixel_runs(const uint8_t* px, int W, int H, On on, std::vector<PixelRun>& runs) {
    return find_runs(
        W, H,
        [&](int y, int x) {
            const uint8_t* row = px + static_cast<size_t>(y) * W;
            while (x < W && !on(row[x])) ++x;
            const int x0 = x;
            while (x < W && on(row[x])) ++x;
            return std::pair<int, int>{x0, x};
        },
        runs);
}

// The same for the pixels of a mask that are not 0, sixteen bytes looked at a
// time: the same runs and parts as find_pixel_runs with on = (m != 0).
int find_marked_runs(const uint8_t* mask, int W, int H, std::vector<PixelRun>& runs);
// The same for the pixels darker than `level`: find_pixel_runs with on = (g < level).
int find_runs_below(const uint8_t* px, int W, int H, uint8_t level, std::vector<PixelRun>& runs);

// Each row's pixels darker than `level` as bits, 64 a word (pixel x is bit
// x % 64 of word x / 64), the bits past W clear: H rows of bit_words(W) words.
size_t bit_words(int W);
void bits_below_rows(const uint8_t* px, int W, int H, uint8_t level, std::vector<uint64_t>& bits);
// The runs of the set bits of such rows, with their parts: those of
// find_runs_below of the picture the bits were taken from.
int find_bit_runs(const uint64_t* bits, int W, int H, std::vector<PixelRun>& runs);

// Whether each of the n bytes at px is v, sixteen looked at a time (a row
// white through, a mask row with nothing marked).
bool all_bytes_are(const uint8_t* px, int n, uint8_t v);

}  // namespace quorin
