/*
 * Keeps the record of fetched version tags on disk and the one status text in memory. Loading is
 * all or nothing: a record that breaks a rule comes back empty, which makes the next requests go
 * out without a tag. The tag helpers turn a server's ETag into its stored form and that form into
 * a number. The status text is shared by all threads and is reached under its mutex.
 */
#include "core/sync/sync_state.h"

#include <mutex>

#include "core/base/files.h"
#include "core/base/json.h"

namespace quorin {
namespace {

std::mutex& status_mutex() {
    static std::mutex m;
    return m;
}

std::string& status_text() {
    static std::string* text = new std::string();  // outlives the workers at exit
    return *text;
}

// How many "versions" keys the record (the top object, or the first element
// of a top array) holds: a parsed value keeps only one of repeated keys.
size_t versions_keys(std::string_view text, bool in_array) {
    size_t count = 0;
    int records = 0;
    const int record_depth = in_array ? 2 : 1;
    // The callback sees keys with their depth before repeated ones collapse. In a top object the
    // record's keys lie at depth 1, in a top array at depth 2, so a "versions" nested deeper is
    // not counted.
    auto seen = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start && depth == record_depth - 1) ++records;
        if (event == Json::parse_event_t::key && depth == record_depth && records == 1 && parsed == "versions") ++count;
        return true;
    };
    try {
        const Json parsed = Json::parse(text, seen);
        (void)parsed;
    } catch (const std::exception&) {
        return 0;
    }
    return count;
}

}  // namespace

SyncState load_sync_state(const std::filesystem::path& data_dir) {
    SyncState state;
    Result<std::string> text = read_file(data_dir / kSyncStateFile);
    if (!text) return state;
    Result<OrderedJson> doc = parse_ordered_json_limited(*text);
    if (!doc) return state;
    const OrderedJson* record = &*doc;
    if (record->is_array()) {
        if (record->empty()) return state;
        record = &(*record)[0];
    }
    if (!record->is_object()) return state;
    // Exactly one also proves that the key exists, which indexing a const JSON object requires.
    if (versions_keys(*text, doc->is_array()) != 1) return state;
    const OrderedJson& versions = (*record)["versions"];
    if (!versions.is_object()) return state;
    for (const auto& [key, value] : versions.items()) {
        // One value that is not a string discards the tags already gathered as well.
        if (!value.is_string()) return SyncState{};
        state.versions[key] = value.get<std::string>();
    }
    return state;
}

void save_sync_state(const std::filesystem::path& data_dir, const SyncState& state) {
    Json versions = Json::object();
    for (const auto& [key, tag] : state.versions) versions[key] = tag;
    const Json doc = {{"versions", versions}};
    (void)make_private_dirs(data_dir);
    (void)write_file_atomically(data_dir / kSyncStateFile, dump_pretty(doc));
}

// For example, W/"7" becomes 7, the bare form that requests wrap in quotes again.
std::string version_tag_of_etag(std::string_view etag) {
    while (etag.starts_with("W/")) etag.remove_prefix(2);
    while (!etag.empty() && etag.front() == '"') etag.remove_prefix(1);
    while (!etag.empty() && etag.back() == '"') etag.remove_suffix(1);
    return std::string(etag);
}

uint32_t version_number(std::string_view tag) {
    if (tag.starts_with('+')) tag.remove_prefix(1);
    if (tag.empty()) return 0;
    uint64_t n = 0;
    for (char c : tag) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<uint64_t>(c - '0');
        // Testing after each digit keeps n within 64 bits; 4294967295 is accepted and 4294967296
        // gives 0.
        if (n > UINT32_MAX) return 0;
    }
    return static_cast<uint32_t>(n);
}

void report_sync_error(std::string_view text) {
    std::lock_guard lock(status_mutex());
    status_text().assign(text);
}

// The copy is made while the lock is held, so a later report cannot change the returned text.
std::string sync_status_text() {
    std::lock_guard lock(status_mutex());
    return status_text();
}

}  // namespace quorin
