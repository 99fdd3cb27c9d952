// Translation memory, sealed store and phrase book at realistic sizes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/base/unicode.h"
#include "core/memory/lookup.h"
#include "core/memory/memory.h"
#include "core/phrasebook/phrasebook.h"

namespace quorin {
namespace {

// Game-like English lines: words drawn with Zipf frequencies from a made-up
// vocabulary, some with a number, some with a button icon.
class LineMaker {
public:
    explicit LineMaker(uint32_t seed) : rng_(seed) {
        const char* syllables[] = {"ka", "ro", "mi", "tan", "el", "sor", "vu", "len", "qui", "dor",
                                   "pa", "zen", "ist", "or", "bel", "nu", "ra", "go", "thi", "ex"};
        std::vector<double> weights;
        for (size_t i = 0; i < 6000; ++i) {
            std::string w;
            // Spells word i from its base-20 digits, lowest first, with 1 + i % 3 syllables and
            // one more above 200: i = 20 gives "ka", "ro", "ka". Short spellings drop the higher
            // digits, so words can repeat, as "ka" does for i = 0 and i = 60.
            for (size_t n = 1 + i % 3 + (i > 200 ? 1 : 0), k = i; n > 0; --n, k /= 20) w += syllables[k % 20];
            words_.push_back(w);
            // The weights need not sum to 1, since discrete_distribution normalises them; index 0
            // is drawn twice as often as index 1.
            weights.push_back(1.0 / static_cast<double>(i + 1));
        }
        zipf_ = std::discrete_distribution<size_t>(weights.begin(), weights.end());
    }

    std::string line() {
        std::string out;
        const size_t n = std::uniform_int_distribution<size_t>(3, 12)(rng_);
        for (size_t i = 0; i < n; ++i) {
            if (i) out += ' ';
            std::string w = words_[zipf_(rng_)];
            if (i == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
            out += w;
        }
        // One draw decides both the extra and the ending: 0 adds a number and 1 an icon, while 0
        // to 4 end in a full stop and 5 to 9 in an exclamation mark.
        const int extra = std::uniform_int_distribution<int>(0, 9)(rng_);
        if (extra == 0) out += " " + std::to_string(std::uniform_int_distribution<int>(1, 5000)(rng_));
        if (extra == 1) out.insert(out.find(' ') + 1, "\u27E61\u27E7 ");
        out += extra < 5 ? "." : "!";
        return out;
    }

    // The line with one letter of its longest word changed.
    std::string typo(const std::string& line) {
        size_t best = 0, best_len = 0, start = 0;
        for (size_t i = 0; i <= line.size(); ++i) {
            // The end of the line counts as a space, so that the last word is measured too. The
            // strict comparison below keeps the first of equally long words.
            if (i == line.size() || line[i] == ' ') {
                if (i - start > best_len) best = start, best_len = i - start;
                start = i + 1;
            }
        }
        std::string out = line;
        size_t at = best + std::uniform_int_distribution<size_t>(1, best_len > 2 ? best_len - 2 : 1)(rng_);
        // Writes 'y' where an 'x' already stands, so the result always differs from the input.
        out[at] = out[at] == 'x' ? 'y' : 'x';
        return out;
    }

    // Adds whole words until the length is reached, so the text can run over: asked for 10, it may
    // stop at 17, when a space and a seven-character word follow nine. Lengths are code points,
    // not UTF-8 bytes.
    std::string translation(size_t chars) {
        static const char32_t letters[] = U"ابپتثجچحخدذرزسشصضطظعغفقکگلمنوهی";
        std::u32string out;
        while (out.size() < chars) {
            if (!out.empty()) out += U' ';
            for (size_t k = std::uniform_int_distribution<size_t>(2, 7)(rng_); k > 0; --k)
                out += letters[std::uniform_int_distribution<size_t>(0, 31)(rng_)];
        }
        return to_utf8(out);
    }

private:

    // Shared by line(), typo() and translation(): a seed repeats the same data only while the
    // calls keep their order and number.
    std::mt19937 rng_;
    std::vector<std::string> words_;
    std::discrete_distribution<size_t> zipf_;
};

// The two vectors run in parallel: entries[i] holds the key and translation of lines[i].
struct Corpus {
    std::vector<std::string> lines;  // distinct keys
    std::vector<Entry> entries;
};

// Draws lines until n distinct keys are found. Lines with an empty or repeated key are dropped
// before a translation is made, so they use up no draws for one.
Corpus make_corpus(size_t n, uint32_t seed) {
    LineMaker maker(seed);
    Corpus c;
    std::unordered_set<std::string> keys;
    while (c.lines.size() < n) {
        std::string line = maker.line();
        std::string key = memory_key(line);
        if (key.empty() || !keys.insert(key).second) continue;
        std::string ar = maker.translation(line.size());
        if (line.find("\u27E6") != std::string::npos) ar = "{1} " + ar;
        // Copies each number of the line into the translation as written; r.end is exclusive, so a
        // run from 10 to 14 is four bytes.
        for (const NumberRun& r : find_number_runs(line)) ar += " " + line.substr(r.start, r.end - r.start);
        c.entries.push_back({key, ar, "deepl"});
        c.lines.push_back(std::move(line));
    }
    return c;
}

// Fills the memory directly, without a store file. The en field already holds the result of
// memory_key, so it serves as the key here.
TranslationMemory memory_of(const Corpus& c) {
    TranslationMemory m;
    m.lang = "fa";
    m.entries.reserve(c.entries.size());
    for (const Entry& e : c.entries) memory_put(m, e.en, e);
    return m;
}

// Builds each size once per process and seeds it from the size (1000 gives seed 1007). The
// returned reference stays valid when other sizes are added, because unordered_map does not move
// its elements on a rehash.
const Corpus& corpus(size_t n) {
    static std::unordered_map<size_t, Corpus> cache;
    auto it = cache.find(n);
    if (it == cache.end()) it = cache.emplace(n, make_corpus(n, 7 + static_cast<uint32_t>(n))).first;
    return it->second;
}

// mkdtemp writes the chosen name into its argument, hence the local array. The caller removes the
// folder.
std::filesystem::path temp_folder() {
    char tmpl[] = "/tmp/quorin-bench-XXXXXX";
    return mkdtemp(tmpl);
}

// The field must include its colon, as it is matched as a prefix; stol then skips the blanks and
// stops before "kB". Returns -1 if no line matches.
long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    }
    return -1;
}

// Peak resident memory of one load, in a child process so that neither the
// benchmark's own data nor memory freed by earlier loads hides it.
double load_peak_mb(const std::filesystem::path& folder) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        malloc_trim(0);  // free heap inherited from the parent would hide the growth
        std::ofstream("/proc/self/clear_refs") << "5";  // reset the high-water mark
        // Taken after the trim and the reset, so the later peak minus this base is the growth of
        // the load alone: 152400 kB over 50000 kB gives 100 MB.
        const long base = status_kb("VmRSS:");
        TranslationMemory m = load_memory(folder, "fa");
        const double mb = static_cast<double>(status_kb("VmHWM:") - base) / 1024.0;
        (void)!write(fds[1], &mb, sizeof mb);
        // Leaves without running destructors or exit handlers, which belong to the parent's copy
        // of the process.
        _exit(0);
    }
    // With the parent's write end closed, read returns at end of file if the child dies before
    // writing, and mb stays -1.
    close(fds[1]);
    double mb = -1;
    (void)!read(fds[0], &mb, sizeof mb);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return mb;
}

void BM_LoadSealedStore(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const auto folder = temp_folder();
    {
        const Corpus& c = corpus(n);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its size is read and it is loaded.
        std::ofstream(memory_store_path(folder, "fa"), std::ios::binary) << seal_memory_entry(memory_label("fa"), c.entries);
    }
    const auto bytes = std::filesystem::file_size(memory_store_path(folder, "fa"));
    const double peak_mb = load_peak_mb(folder);
    double held_mb = 0;
    size_t loaded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const size_t heap_before = mallinfo2().uordblks;
        state.ResumeTiming();
        TranslationMemory m = load_memory(folder, "fa");
        // Timing stays paused while the heap growth is read with the store still alive, and while
        // the store is freed in the inner block.
        state.PauseTiming();
        held_mb = static_cast<double>(mallinfo2().uordblks - heap_before) / (1024.0 * 1024.0);
        loaded = m.entries.size();
        { TranslationMemory gone = std::move(m); }
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(loaded);
    state.counters["file_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["held_MB"] = held_mb;
    state.counters["peak_rss_MB"] = peak_mb;
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LoadSealedStore)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ExactLookup(benchmark::State& state) {
    const Corpus& c = corpus(static_cast<size_t>(state.range(0)));
    TranslationMemory m = memory_of(c);
    const std::vector<std::string> icons = {"cross"};
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        // Asks for the very lines whose keys were stored, in order and starting again after the
        // last.
        auto hit = memory_lookup(m, c.lines[i++ % c.lines.size()], icons, {});
        hits += hit.has_value();
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hit_rate"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ExactLookup)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Near lines (one letter changed) and new lines: 4096 distinct queries cycle, so
// with a cache of 2048 no query is ever answered from the fuzzy cache.
void fuzzy(benchmark::State& state, bool near) {
    const Corpus& c = corpus(static_cast<size_t>(state.range(0)));
    TranslationMemory m = memory_of(c);
    LineMaker maker(99);
    std::vector<std::string> queries;
    // 7919 shares no factor with the corpus sizes, so the steps visit every line before repeating
    // one: with 1000 lines they go 0, 919, 838, and each line is used about four times with a
    // newly drawn typo.
    for (size_t k = 0; k < 4096; ++k) queries.push_back(near ? maker.typo(c.lines[(k * 7919) % c.lines.size()]) : maker.line());
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        auto hit = memory_lookup(m, queries[i++ % queries.size()], {"cross"}, {});
        hits += hit.has_value();
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hit_rate"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
void BM_FuzzyLookupNear(benchmark::State& state) { fuzzy(state, true); }
void BM_FuzzyLookupNew(benchmark::State& state) { fuzzy(state, false); }
BENCHMARK(BM_FuzzyLookupNear)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FuzzyLookupNew)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void phrasebook(benchmark::State& state, bool matching) {
    const size_t n = static_cast<size_t>(state.range(0));
    LineMaker maker(5);
    PhraseBook::Pairs pairs;
    std::vector<std::string> templates;
    while (pairs.size() < n) {
        std::string t = maker.line();
        templates.push_back(t);
        pairs.emplace_back(t, maker.translation(t.size()));
    }
    PhraseBook book;
    book.replace("gta6", "fa", pairs);
    std::vector<std::string> lines;
    // Matching lines are spread over the templates in steps of 131; the others are drawn further
    // along the same random sequence, so one could equal a template by chance, which hit_rate
    // would show.
    for (size_t k = 0; k < 512; ++k) lines.push_back(matching ? templates[(k * 131) % n] : maker.line());
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        auto segs = book.apply("gta6", "fa", lines[i++ % lines.size()], {"cross"});
        hits += segs.has_value();
        benchmark::DoNotOptimize(segs);
    }
    state.counters["hit_rate"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
void BM_PhraseBookMatch(benchmark::State& state) { phrasebook(state, true); }
void BM_PhraseBookNoMatch(benchmark::State& state) { phrasebook(state, false); }
BENCHMARK(BM_PhraseBookMatch)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhraseBookNoMatch)->Arg(5000)->Unit(benchmark::kMicrosecond);

// One fresh translation: key, markup, seal, append one line, index.
void BM_Store(benchmark::State& state) {
    const auto folder = temp_folder();
    TranslationMemory m = load_memory(folder, "fa");
    LineMaker maker(3);
    std::vector<std::pair<std::string, std::vector<Segment>>> work;
    for (size_t k = 0; k < 20000; ++k) {
        // The running number makes every text different, and the 20000 iterations set below match
        // the 20000 items, so no line is stored twice.
        std::string line = maker.line() + " " + std::to_string(k);
        work.push_back({line, {{maker.translation(line.size()), std::nullopt}}});
    }
    size_t i = 0;
    for (auto _ : state) {
        const auto& [line, segs] = work[i++ % work.size()];
        memory_store(m, line, segs, "deepl");
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Store)->Unit(benchmark::kMicrosecond)->Iterations(20000);

}  // namespace
}  // namespace quorin

BENCHMARK_MAIN();
