/*
 * Keeps a bounded list of distinct lines in memory, mirrors it to a JSON file and posts it to the
 * server. One mutex guards the list and its changed flag; it is held for memory work alone, so a
 * thread that records does not wait for the disk or the network. upload calls load at its start
 * and after each accepted batch, and load writes the file when the flag is set.
 */
#include "core/velkor_seen/offline_seen.h"

#include <algorithm>
#include <unordered_set>

#include "core/base/files.h"
#include "core/base/json.h"
#include "core/base/unicode.h"

namespace quorin {
namespace {

// Counts UTF-8 characters: a byte of the form 10xxxxxx continues one, so the two bytes of "é"
// count once.
size_t code_points(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

void keep_newest(std::deque<std::string>& lines) {
    while (lines.size() > kOfflineSeenMax) lines.pop_front();
}

}  // namespace

void OfflineSeenList::record(std::string_view line) {
    std::string text = trim(line);
    const size_t n = code_points(text);
    if (n < 2 || n > 400) return;
    std::lock_guard lock(mutex_);
    if (std::find(lines_.begin(), lines_.end(), text) != lines_.end()) return;
    lines_.push_back(std::move(text));
    keep_newest(lines_);
    dirty_ = true;
}

void OfflineSeenList::load(const std::filesystem::path& data_dir) {
    const std::filesystem::path file = data_dir / kOfflineSeenFile;
    if (!loaded_.exchange(true)) {
        std::deque<std::string> from_file;
        if (Result<std::string> text = read_file(file))
            if (Result<Json> v = parse_json_limited(*text); v && v->is_array()) {
                // One element that is no string discards the whole file, since get<std::string>
                // would throw on it.
                bool texts = std::all_of(v->begin(), v->end(), [](const Json& e) { return e.is_string(); });
                if (texts)
                    for (const Json& e : *v) from_file.push_back(e.get<std::string>());
            }
        std::lock_guard lock(mutex_);
        // The file's lines come first and duplicates are dropped: a, b from the file and b, c in
        // memory give a, b, c.
        std::unordered_set<std::string> held(from_file.begin(), from_file.end());
        for (std::string& line : lines_)
            if (held.insert(line).second) from_file.push_back(std::move(line));
        keep_newest(from_file);
        lines_ = std::move(from_file);
    }
    std::string text;
    {
        std::lock_guard lock(mutex_);
        if (!dirty_) return;
        // Cleared under the same lock that takes the copy: a line recorded during the write sets
        // the flag again, and the next load saves it.
        dirty_ = false;
        Json array = Json::array();
        for (const std::string& line : lines_) array.push_back(line);
        text = dump_compact(array);
    }
    (void)make_private_dirs(data_dir);
    (void)write_file_atomically(file, text);
}

void OfflineSeenList::upload(const std::filesystem::path& data_dir, const std::string& token, HttpClient& client,
                             const std::string& server_base) {
    load(data_dir);
    const std::string key = trim(token);
    if (key.empty()) return;
    for (;;) {
        std::vector<std::string> batch;
        {
            std::lock_guard lock(mutex_);
            const size_t n = std::min(lines_.size(), kOfflineSeenBatch);
            batch.assign(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(n));
        }
        if (batch.empty()) return;
        const Json body = {{"key", key}, {"p", "pc"}, {"lines", batch}};
        HttpRequest req = HttpRequest::post_json(server_base + "/offline-seen", dump_compact(body));
        req.timeout = std::chrono::seconds(30);
        req.carries_secret = true;
        HttpResult reply = client.send(req);
        if (!reply || reply->status != 200) return;
        {
            std::lock_guard lock(mutex_);
            std::unordered_set<std::string> sent(batch.begin(), batch.end());
            // Removes by text, not by position: while the request ran, record may have pushed old
            // lines off the front.
            std::erase_if(lines_, [&](const std::string& line) { return sent.count(line) > 0; });
            dirty_ = true;
        }
        // Saves the shortened list before the next batch, so that a restart does not load accepted
        // lines again.
        load(data_dir);
    }
}

std::vector<std::string> OfflineSeenList::lines() const {
    std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
}

OfflineSeenList& offline_seen_list() {
    static OfflineSeenList* list = new OfflineSeenList();  // the translator may record while the process ends
    return *list;
}

void record_offline_seen(std::string_view line) { offline_seen_list().record(line); }

void OfflineSeenLoop::pass(HttpClient& client) {
    clock->sleep_for(std::chrono::seconds(60));
    ++passes;
    if (passes % 10 == 1) list.upload(data_dir, token ? token() : std::string(), client, server_base ? server_base() : "");
    else list.load(data_dir);
}

}  // namespace quorin
