#include "core/ocr/pixel_runs.h"

#include <algorithm>

namespace quorin {
namespace {

int root_of(std::vector<PixelRun>& runs, int i) {
    while (runs[i].part != i) i = runs[i].part = runs[runs[i].part].part;
    return i;
}

}  // namespace

void join_run_with_row_above(std::vector<PixelRun>& runs, int id, size_t begin, size_t end) {
    const int x0 = runs[id].x0, x1 = runs[id].x1;
    for (size_t k = begin; k < end; ++k) {
        if (runs[k].x0 > x1) break;  // the row's runs are in x order
        if (runs[k].x1 < x0) continue;
        const int a = root_of(runs, static_cast<int>(k)), b = root_of(runs, id);
        if (a != b) runs[std::max(a, b)].part = std::min(a, b);  // the root stays the part's first run
    }
}

int number_pixel_runs(std::vector<PixelRun>& runs) {
    for (int i = 0; i < static_cast<int>(runs.size()); ++i) runs[i].part = root_of(runs, i);
    int parts = 0;
    for (int i = 0; i < static_cast<int>(runs.size()); ++i)
        runs[i].part = runs[i].part == i ? parts++ : runs[runs[i].part].part;
    return parts;
}

}  // namespace quorin
