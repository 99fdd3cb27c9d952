// Installing a 100,000-line translation pack: reading both pack files,
// merging their lines and handing them to the translation memory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <vector>
#include <string>

#include "core/base/files.h"
#include "core/base/json.h"
#include "core/memory/memory.h"
#include "core/sync/packs.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;

// A pack document of game-like lines: 4 to 12 words drawn with Zipf
// frequencies from a made-up 6,000-word vocabulary, a Persian translation of
// about the same length, every seventh line with a numbered placeholder.
std::string make_pack(size_t lines, uint32_t seed) {
    std::mt19937 rng(seed);
    const char* parts[] = {"ba", "lo", "ne", "sul", "ar", "tim", "qe", "don", "ri", "vax",
                           "mo", "ke", "ul", "sha", "pen", "zo", "fi", "gar", "hu", "ost"};
    std::vector<std::string> vocabulary;
    std::vector<double> weights;
    for (size_t i = 0; i < 6000; ++i) {
        std::string w = parts[i % 20];
        for (size_t k = i / 20; k > 0; k /= 20) w += parts[k % 20];
        vocabulary.push_back(std::move(w));
        weights.push_back(1.0 / static_cast<double>(i + 1));
    }
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
    Json doc = {{"name", "qa-all-v12"}, {"lines", Json::array()}};
    Json& out = doc["lines"];
    for (size_t i = 0; i < lines; ++i) {
        std::string en, fa;
        for (size_t n = 4 + rng() % 9; n > 0; --n) {
            en += (en.empty() ? "" : " ") + vocabulary[pick(rng)];
            fa += (fa.empty() ? "" : " ") + std::string("کلمه");
        }
        if (i % 7 == 0) {
            en += " [1]";
            fa += " [1]";
        }
        out.push_back(Json::array({en, fa}));
    }
    return dump_compact(doc);
}

struct PackFolder {
    fs::path dir;
    explicit PackFolder(size_t lines) {
        dir = fs::temp_directory_path() / ("quorin-bench-sync-" + std::to_string(::getpid()));
        fs::create_directories(dir / "db");
        (void)write_file_atomically(dir / pack_file_name("gta6", true), make_pack(lines, 1));
        (void)write_file_atomically(dir / pack_file_name("gta6", false), make_pack(lines / 10, 2));
    }
    ~PackFolder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// The whole install into a fresh memory, as the sync worker does it at a start
// or a game switch.
void BM_InstallPack(benchmark::State& state) {
    PackFolder folder(static_cast<size_t>(state.range(0)));
    PackStatus status;
    size_t installed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TranslationMemory m = load_memory(folder.dir / "db", "fa");
        state.ResumeTiming();
        std::vector<Entry> lines = install_pack_file(folder.dir, "gta6", status);
        installed = lines.size();
        save_memory_file(m, "fa", std::move(lines));
        benchmark::DoNotOptimize(m.entries.size());
        state.PauseTiming();
        { TranslationMemory gone = std::move(m); }
        state.ResumeTiming();
    }
    state.counters["lines"] = static_cast<double>(installed);
    state.counters["bytes"] = static_cast<double>(fs::file_size(folder.dir / pack_file_name("gta6", true)));
}
BENCHMARK(BM_InstallPack)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();

// Reading and merging the two files alone, without the memory.
void BM_ReadPackFiles(benchmark::State& state) {
    PackFolder folder(static_cast<size_t>(state.range(0)));
    PackStatus status;
    for (auto _ : state) benchmark::DoNotOptimize(install_pack_file(folder.dir, "gta6", status).size());
}
BENCHMARK(BM_ReadPackFiles)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();

// The hourly refresh: the same pack handed again to a memory that holds it.
void BM_ReinstallPack(benchmark::State& state) {
    PackFolder folder(static_cast<size_t>(state.range(0)));
    PackStatus status;
    TranslationMemory m = load_memory(folder.dir / "db", "fa");
    save_memory_file(m, "fa", install_pack_file(folder.dir, "gta6", status));
    for (auto _ : state) {
        save_memory_file(m, "fa", install_pack_file(folder.dir, "gta6", status));
        benchmark::DoNotOptimize(m.entries.size());
    }
}
BENCHMARK(BM_ReinstallPack)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
