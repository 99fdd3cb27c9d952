/*
 * Holds one language's translations in a map and persists them as individually sealed lines in a
 * store file. Loading passes the store file, an older plain file and, for "ar", the reviewed lines
 * through one ranked insertion, and only then builds the ids, postings and sketches. Later changes
 * go through memory_put and memory_remove, which keep map, index and cache in step. Lines whose
 * append failed wait in the unsaved map; a rebuild carries them over and replays them before it
 * applies the language's pack again.
 */
#include "core/memory/memory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "core/base/files.h"
#include "core/base/unicode.h"
#include "core/memory/lookup.h"
#include "core/secure/sealed.h"

namespace quorin {
namespace {

// 0 or the errno of the failed write.
int write_all(int fd, std::string_view data) {
    // A write may take only part of the data, so the view shrinks by what was taken and the rest
    // goes in the next round. A result of 0 sets no errno and could repeat forever, so it is
    // reported as EIO.
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

// The errno value comes in as an argument because an ftruncate or close made after the failure
// could overwrite the global one.
Error store_error(const fs::path& path, int err) {
    return make_error("cannot write " + path.string() + ": " + std::strerror(err));
}

// A code from a file name ends up in a store path and a label, so dots, slashes and the empty
// string are refused: "zh-TW" passes, "a.b" does not.
bool valid_code(std::string_view code) {
    if (code.empty()) return false;
    for (char c : code) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

// A line that does not parse costs only itself. File order is kept, because among equal ranks the
// later entry has to win.
std::vector<Entry> read_entries(std::string_view text) {
    std::vector<Entry> out;
    for (std::string_view line : split_lines(text)) {
        if (std::optional<Entry> e = parse_entry(line)) out.push_back(std::move(*e));
    }
    return out;
}

// Older "memory-<code>.jsonl" files of other languages go into their own store files.
void take_over_other_languages(const fs::path& folder, std::string_view lang) {
    // With the error_code overloads, a folder that cannot be listed ends the take-over quietly
    // instead of throwing out of the load.
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    // Paths are collected first and handled after the walk, since the second loop creates and
    // removes files in the very folder being listed.
    std::vector<fs::path> files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        const std::string_view prefix = "memory-", suffix = ".jsonl";
        // Prefix and suffix take 7 + 6 characters, so a name needs at least 14: "memory-.jsonl" is
        // skipped, "memory-de.jsonl" yields "de".
        if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
            continue;
        std::string code = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        // The language being loaded is left to build_memory, which needs its entries in the map as
        // well as in the store.
        if (code != lang && valid_code(code)) files.push_back(it->path());
    }
    for (const fs::path& file : files) {
        std::string name = file.filename().string();
        std::string code = name.substr(7, name.size() - 7 - 6);
        Result<std::string> text = read_file(file);
        if (!text) continue;
        std::string lines = seal_legacy_memory_lines(memory_label(code), *text);
        // The old file goes only once its lines are synced to the store. If the append fails it
        // stays for the next load; a crash between the two steps merely leads to the lines being
        // appended again.
        if (append_store_lines(memory_store_path(folder, code), lines, true)) fs::remove(file, ec);
    }
}

}  // namespace

// "a  b" with two spaces gives "a", "" and "b", and an empty key gives one empty word. The views
// point into the key's text, so they must not outlive it.
std::vector<std::string_view> memory_key_split(std::string_view key) {
    std::vector<std::string_view> words;
    size_t start = 0;
    for (;;) {
        size_t sp = key.find(' ', start);
        words.push_back(key.substr(start, sp == std::string_view::npos ? std::string_view::npos : sp - start));
        if (sp == std::string_view::npos) break;
        start = sp + 1;
    }
    return words;
}

std::vector<std::string_view> memory_key_words(std::string_view key) {
    std::vector<std::string_view> words = memory_key_split(key);
    // Sorting brings equal words side by side, which unique needs: "b a b" becomes "a", "b". A key
    // therefore has at most one posting in each word's list.
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

std::string memory_label(std::string_view lang) { return "memory/" + std::string(lang); }

fs::path memory_store_path(const fs::path& folder, std::string_view lang) {
    return folder / ("memory-" + std::string(lang) + ".dat");
}

namespace {

// Gives a node just filed in the entry map its id, sketch and postings.
void index_node(TranslationMemory& m, MemoryNode& node) {
    MemorySlot& slot = node.second;
    const std::string& key = node.first;
    // Both counts must be set before the postings are pushed below, since each posting carries its
    // own copy.
    slot.chars = static_cast<uint32_t>(char_count(key));
    slot.braces = static_cast<uint32_t>(std::count(key.begin(), key.end(), '{'));
    // Ids of removed entries are used again, so the tables do not grow with every replacement.
    // Otherwise nodes and sketches grow together, which keeps one id valid for both.
    if (!m.free_ids.empty()) {
        slot.id = m.free_ids.back();
        m.free_ids.pop_back();
    } else {
        slot.id = static_cast<uint32_t>(m.nodes.size());
        m.nodes.push_back(nullptr);
        m.sketches.emplace_back();
    }
    // The address may be kept because an unordered_map does not move its nodes when it rehashes.
    m.nodes[slot.id] = &node;
    m.sketches[slot.id] = char_histogram(key, true);
    for (std::string_view w : memory_key_words(key)) m.word_index[std::string(w)].push_back({slot.id, slot.chars, slot.braces});
}

// Ranked insertion straight into the entry map; the index is built afterwards.
void insert_ranked(MemoryEntries& entries, Entry entry) {
    auto it = entries.find(entry.en);
    if (it == entries.end()) {
        // The key is copied in its own statement: entry is moved from in the call below, and the
        // order in which arguments are evaluated is not fixed.
        std::string key = entry.en;
        entries.emplace(std::move(key), MemorySlot{std::move(entry)});
    } else if (memory_rank_replaces(it->second.entry.source, entry.source)) {
        it->second.entry = std::move(entry);
    }
}

}  // namespace

void memory_put(TranslationMemory& m, const std::string& key, Entry entry) {
    // A new entry can become the best match of a cached key, "no match" results included, so the
    // whole cache is dropped.
    m.fuzzy_cache.clear();
    auto it = m.entries.find(key);
    // Id, postings and sketch depend on the key alone, so a known key only gets its entry
    // exchanged. Rank is not compared here; a caller that cares must do so first.
    if (it != m.entries.end()) {
        it->second.entry = std::move(entry);
        return;
    }
    index_node(m, *m.entries.emplace(key, MemorySlot{std::move(entry)}).first);
}

bool memory_remove(TranslationMemory& m, const std::string& key) {
    m.fuzzy_cache.clear();
    auto it = m.entries.find(key);
    if (it == m.entries.end()) return false;
    // The id is needed to find the postings, and the words below are views into the node's key, so
    // the node itself is erased last.
    const uint32_t id = it->second.id;
    for (std::string_view w : memory_key_words(it->first)) {
        auto list = m.word_index.find(std::string(w));
        if (list == m.word_index.end()) continue;
        std::erase_if(list->second, [id](const MemoryPosting& p) { return p.id == id; });
        // An emptied list must not take a place among a look-up's rarest lists.
        if (list->second.empty()) m.word_index.erase(list);
    }
    // The table entry is emptied before the id is offered for reuse, so a free id does not point
    // at an erased node.
    m.nodes[id] = nullptr;
    m.free_ids.push_back(id);
    m.entries.erase(it);
    return true;
}

Status append_store_lines(const fs::path& path, std::string_view lines, bool sync) {
    if (Status made = make_private_dirs(path.parent_path()); !made) return made;
    // Reading is needed for the look at the last byte below; O_APPEND puts each write at the
    // current end of the file.
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return store_error(path, errno);
    // A line cut short by a crash must not swallow the next one.
    struct stat st {};
    std::string data;
    const bool sized = ::fstat(fd, &st) == 0;
    if (sized && st.st_size > 0) {
        // Preset to a line feed, so a failed read adds nothing. A file ending in "ab" gets "\n"
        // ahead of the new lines, which leaves "ab" as a broken line of its own.
        char last = '\n';
        if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') data = "\n";
    }
    data.append(lines);
    int err = write_all(fd, data);
    // A failed sync counts as a failed append, because callers delete the source file on success.
    if (err == 0 && sync && ::fsync(fd) != 0) err = errno;
    // A part written before the disk filled would be a broken line: the lines
    // are written again whole later.
    if (err != 0 && sized && S_ISREG(st.st_mode)) (void)::ftruncate(fd, st.st_size);
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) return store_error(path, err);
    return {};
}

std::optional<std::string> memory_save_unsaved(TranslationMemory& m) {
    std::string failure;
    size_t waiting = 0;
    for (auto it = m.unsaved.begin(); it != m.unsaved.end();) {
        // Each store file is tried on its own, so one that fails does not hold back the others.
        // Only a successful append takes the text off the list.
        Status saved = append_store_lines(it->first, it->second, false);
        if (saved) {
            it = m.unsaved.erase(it);
            continue;
        }
        failure = saved.error();
        // Every sealed line ends in one line feed, so counting them counts translations. Two
        // failing files with 1 and 2 lines report 3 waiting, with the error text of the second.
        waiting += static_cast<size_t>(std::count(it->second.begin(), it->second.end(), '\n'));
        ++it;
    }
    if (!failure.empty()) {
        // Read before store_failure is overwritten. Only the change from empty to set produces a
        // message; later failures just refresh the stored text.
        const bool first = m.store_failure.empty();
        m.store_failure = failure;
        if (!first) return std::nullopt;
        return "Translation memory: " + failure + "; " + std::to_string(waiting) +
               (waiting == 1 ? " translation waits" : " translations wait") + " and will be saved when it can be written";
    }
    // Reached when nothing is left waiting. A recorded failure is cleared here, so the good news
    // is given once.
    if (m.store_failure.empty()) return std::nullopt;
    m.store_failure.clear();
    return std::string("Translation memory: saved again");
}

// The loader splits the store at line feeds and opens each piece with the language's label, so the
// sealed text must hold no line feed and the label must match the store file.
std::string seal_memory_text(std::string_view label, std::string_view json) {
    std::string out = seal_secret(label, json);
    out += '\n';
    return out;
}

// Entries are sealed one by one, so a damaged line loses one translation and memory_set_pack can
// drop a line without sealing the others again.
std::string seal_memory_entry(std::string_view label, const std::vector<Entry>& entries) {
    std::string out, json;
    for (const Entry& e : entries) {
        json.clear();
        serialize_entry(e, json);
        out += seal_memory_text(label, json);
    }
    return out;
}

std::string seal_legacy_memory_lines(std::string_view label, std::string_view text) {
    std::string out;
    for (std::string_view line : split_lines(text)) {
        if (parse_entry(line)) out += seal_memory_text(label, line);
    }
    return out;
}

namespace {

// writes: older files are taken over into the store files (and removed).
TranslationMemory build_memory(const fs::path& folder, std::string_view lang, bool writes) {
    if (writes) take_over_other_languages(folder, lang);

    TranslationMemory m;
    m.folder = folder;
    m.lang = std::string(lang);
    m.store_path = memory_store_path(folder, lang);
    const std::string label = memory_label(lang);
    // Every source goes in with the ranked insertion: a reviewed translation wins
    // over the store file, and among equal ranks the later source wins.
    MemoryEntries& work = m.entries;

    if (Result<std::string> text = read_file(m.store_path)) {
        std::vector<std::string_view> lines = split_lines(*text);
        // A line gives at most one entry, so the line count is an upper bound and filling the map
        // needs no rehash.
        work.reserve(lines.size());
        for (std::string_view line : lines) {
            std::optional<std::string> json = open_secret(label, line);
            if (!json) continue;
            if (std::optional<Entry> e = parse_entry(*json)) insert_ranked(work, std::move(*e));
        }
    }

    // For "ar" the older file has no code in its name: "memory.jsonl", against "memory-de.jsonl"
    // for "de".
    const fs::path older = folder / (lang == "ar" ? std::string("memory.jsonl") : "memory-" + std::string(lang) + ".jsonl");
    if (Result<std::string> text = read_file(older)) {
        std::vector<Entry> entries = read_entries(*text);
        // The entries are sealed before the loop below moves them away. In a read-only build, or
        // when the append fails, the plain file stays and its entries are still used.
        if (writes && append_store_lines(m.store_path, seal_memory_entry(label, entries), true)) {
            std::error_code ec;
            fs::remove(older, ec);
        }
        for (Entry& e : entries) insert_ranked(work, std::move(e));
    }

    if (lang == "ar") {
        if (Result<std::string> text = read_file(folder / "reviewed.jsonl")) {
            for (Entry& e : read_entries(*text)) {
                // The source is set whatever the line says, so the entry gets the rank of a
                // reviewed one. Its key is also rebuilt with memory_key, while lines of the other
                // files are filed under the text they carry.
                e.source = "reviewed";
                e.en = memory_key(e.en);
                insert_ranked(work, std::move(e));
            }
        }
    }

    // Indexing waits until the map is final, so each key is indexed once however many sources held
    // it. The node addresses stay valid when the map is moved out with the result.
    for (MemoryNode& node : m.entries) index_node(m, node);
    return m;
}

}  // namespace

TranslationMemory load_memory(const fs::path& folder, std::string_view lang) { return build_memory(folder, lang, true); }

TranslationMemory read_memory(const fs::path& folder, std::string_view lang) {
    TranslationMemory m = build_memory(folder, lang, false);
    // Cleared only now, because build_memory needed the path to read the store.
    m.store_path.clear();
    return m;
}

void memory_set_pack(TranslationMemory& m, const std::string& lang, std::vector<Entry> entries) {
    if (lang == m.lang && m.shared_translations) {
        // These views point into entries, which therefore must stay untouched until the block
        // ends; it is moved away only in the last statement.
        std::unordered_set<std::string_view> supplied;
        for (const Entry& e : entries) supplied.insert(e.en);

        if (auto prev = m.packs.find(lang); prev != m.packs.end()) {
            for (const Entry& old : prev->second) {
                if (supplied.count(old.en)) continue;
                auto it = m.entries.find(old.en);
                // An old pack entry is withdrawn only while translation and source are still what
                // the pack supplied; one changed since then stays.
                if (it != m.entries.end() && it->second.entry.ar == old.ar && it->second.entry.source == old.source)
                    memory_remove(m, old.en);
            }
        }

        // Only the keys the pack really took over lose their store lines: a
        // higher-ranked translation of the user's stays on disk.
        std::unordered_set<std::string> replaced;
        for (const Entry& e : entries) {
            // Only a strictly higher rank resists the pack; an entry of equal rank is replaced.
            auto it = m.entries.find(e.en);
            if (it != m.entries.end() && memory_source_rank(it->second.entry.source) > memory_source_rank(e.source))
                continue;
            replaced.insert(e.en);
            memory_put(m, e.en, e);
        }

        // A replaced key's line left in the store would come back at the next load. Lines that
        // cannot be opened or parsed are kept as they are, and the file is rewritten only if a
        // line was dropped.
        if (!replaced.empty()) {
            if (Result<std::string> text = read_file(m.store_path)) {
                const std::string label = memory_label(m.lang);
                std::string kept;
                bool dropped = false;
                for (std::string_view line : split_lines(*text)) {
                    if (std::optional<std::string> json = open_secret(label, line)) {
                        std::optional<Entry> e = parse_entry(*json);
                        if (e && replaced.count(e->en)) {
                            dropped = true;
                            continue;
                        }
                    }
                    kept.append(line);
                    kept += '\n';
                }
                if (dropped) (void)write_file_atomically(m.store_path, kept);
            }
        }
    }
    // Stored even when it was not applied, and last, because the withdrawal above compares against
    // the previous pack.
    m.packs[lang] = std::move(entries);
}

void save_memory_file(TranslationMemory& m, const std::string& lang, std::vector<Entry> entries) {
    if (entries.empty()) return;
    memory_set_pack(m, lang, std::move(entries));
}

void memory_adopt_loaded(TranslationMemory& fresh, std::unordered_map<std::string, std::vector<Entry>> packs) {
    // The memory's own pack is taken out of the map first, so memory_set_pack finds no previous
    // pack and applies this one in full. The other languages' packs are only stored.
    std::optional<std::vector<Entry>> own;
    if (auto it = packs.find(fresh.lang); it != packs.end()) {
        own = std::move(it->second);
        packs.erase(it);
    }
    fresh.packs = std::move(packs);
    if (own) memory_set_pack(fresh, fresh.lang, std::move(*own));
}

namespace {

// The rebuilt memory answers the lines that are not in its file yet, as the
// file would once they are: a later line of equal rank wins.
void take_unsaved(TranslationMemory& m, std::map<fs::path, std::string> unsaved, std::string failure) {
    m.unsaved = std::move(unsaved);
    m.store_failure = std::move(failure);
    // Lines of other store files just keep waiting; only those of this language are replayed into
    // the entries.
    auto own = m.unsaved.find(m.store_path);
    if (own == m.unsaved.end()) return;
    const std::string label = memory_label(m.lang);
    for (std::string_view line : split_lines(own->second)) {
        std::optional<std::string> json = open_secret(label, line);
        std::optional<Entry> e = json ? parse_entry(*json) : std::nullopt;
        if (!e) continue;
        auto it = m.entries.find(e->en);
        // memory_put replaces without asking, so the rank test has to happen here.
        if (it != m.entries.end() && !memory_rank_replaces(it->second.entry.source, e->source)) continue;
        const std::string key = e->en;
        memory_put(m, key, std::move(*e));
    }
}

}  // namespace

void memory_reload(TranslationMemory& m, std::string_view lang) {
    // The assignment below replaces the whole object, so whatever must survive is taken out
    // beforehand.
    const uint64_t hits = m.hits, misses = m.misses;
    const double hit_ms = m.hit_ms, miss_ms = m.miss_ms;
    const bool shared = m.shared_translations;
    auto packs = std::move(m.packs);
    auto unsaved = std::move(m.unsaved);
    std::string failure = std::move(m.store_failure);
    // The new value is complete before the assignment begins, so passing m's own folder is fine.
    m = load_memory(m.folder, lang);
    m.hits = hits;
    m.misses = misses;
    m.hit_ms = hit_ms;
    m.miss_ms = miss_ms;
    // Must be set before the packs are adopted, since memory_set_pack reads this switch. Unsaved
    // lines go in first, as if they had been in the file, and the pack is then ranked against
    // them.
    m.shared_translations = shared;
    take_unsaved(m, std::move(unsaved), std::move(failure));
    memory_adopt_loaded(m, std::move(packs));
}

void memory_clear_all(TranslationMemory& m) {
    std::error_code ec;
    fs::remove(m.store_path, ec);
    // Unlike memory_reload, this keeps the switch, the packs and other files' unsaved lines but
    // lets the counters start again at zero.
    const bool shared = m.shared_translations;
    auto packs = std::move(m.packs);
    auto unsaved = std::move(m.unsaved);
    unsaved.erase(m.store_path);  // cleared with the file
    std::string failure = std::move(m.store_failure);
    m = load_memory(m.folder, m.lang);
    m.shared_translations = shared;
    take_unsaved(m, std::move(unsaved), std::move(failure));
    memory_adopt_loaded(m, std::move(packs));
}

MemoryStats memory_stats(const TranslationMemory& m) {
    MemoryStats s;
    s.entries = m.entries.size();
    for (const auto& [key, slot] : m.entries) {
        if (slot.entry.source == "reviewed") ++s.reviewed;
    }
    s.hits = m.hits;
    s.misses = m.misses;
    // Without any counted line the average is 0 rather than a division by zero; 3 hits taking 6 ms
    // together give 2.
    s.avg_hit_ms = m.hits ? m.hit_ms / static_cast<double>(m.hits) : 0;
    s.avg_miss_ms = m.misses ? m.miss_ms / static_cast<double>(m.misses) : 0;
    return s;
}

void memory_count_line(TranslationMemory& m, bool from_memory, double ms) {
    if (from_memory) {
        ++m.hits;
        m.hit_ms += ms;
    } else {
        ++m.misses;
        m.miss_ms += ms;
    }
}

}  // namespace quorin
