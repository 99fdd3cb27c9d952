/*
 * Fetches the files of an offline translation model, checks them and loads them into a ready
 * model. Each file is downloaded under a partial name and gets its final name only after its
 * check, so a file with the final name counts as complete and is not fetched again. Loading looks
 * up the pinned row for the language, fetches what is absent, then reads the tokenizer, the config
 * and finally the two networks. A small JSON file that fails to parse is removed, so the next
 * attempt downloads it anew.
 */
#include "core/translate/offline_models.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

#include "core/base/crypto.h"
#include "core/base/diag.h"
#include "core/base/files.h"
#include "core/translate/offline_onnx.h"
#include "core/translate/offline_tokenizer.h"

namespace quorin {
namespace {

// Revisions and digests are filled in only where they are known to belong
// together; an empty row is fetched at the hub's current revision instead.
constexpr OfflineModelPin kPins[] = {
    {"ar", "Xenova/opus-mt-en-ar", "034a684356c19021a187cda4d7f823298b913921",
     "53c354d87ced44b39085fe8a46a25f09ea4578d442dbce9663f3977228f8a04e",
     "94e6bdf90866151787d014b7b77be0adb0f036418ee04d235ec01238aa8426b9"},
    {"hi", "Xenova/opus-mt-en-hi", "", "", ""},
    {"id", "Xenova/opus-mt-en-id", "", "", ""},
    {"vi", "Xenova/opus-mt-en-vi", "", "", ""},
    {"uk", "Xenova/opus-mt-en-uk", "", "", ""},
    {"nl", "Xenova/opus-mt-en-nl", "", "", ""},
    {"ro", "Xenova/opus-mt-en-ro", "", "", ""},
    {"cs", "Xenova/opus-mt-en-cs", "", "", ""},
};

constexpr auto kDownloadTimeout = std::chrono::seconds(600);
// The quantized models are a few hundred MB, tokenizer.json a few MB.
constexpr uint64_t kModelFileLimit = 2ull << 30;
constexpr uint64_t kJsonFileLimit = 64ull << 20;
// These paths serve both the download and the loading. check_partial also compares with this one
// to choose the digest, and takes the decoder's for any other checked file.
constexpr const char* kEncoderFile = "onnx/encoder_model_quantized.onnx";
constexpr const char* kDecoderFile = "onnx/decoder_model_quantized.onnx";

// Takes the error number as a value, because a call made in between, such as close, may change
// errno.
Error sys_error(std::string_view what, const std::filesystem::path& path, int err) {
    return make_error(std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

// The promise of a new download holds because check_partial removes the partial file before it
// returns this text.
std::string not_expected(std::string_view relative) {
    return "download " + std::string(relative) + ": the file isn't the one expected (it will be downloaded again)";
}

// Hashes in blocks of 64 KiB, so memory use does not grow with the size of the model.
Result<std::string> sha256_of_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return sys_error("cannot open", path, errno);
    Sha256 hash;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            hash.update(std::string_view(buf, static_cast<size_t>(n)));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            int err = errno;
            ::close(fd);
            return sys_error("cannot read", path, err);
        }
    }
    ::close(fd);
    return to_hex(hash.finish());
}

// A single write may take only part of the data, so it repeats until nothing is left.
Status write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno; reporting it as EIO also keeps the loop from spinning.
        if (n <= 0) return make_error(std::strerror(n < 0 ? errno : EIO));
        data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}


// The first bytes of a file (at most n), and its size.
std::optional<std::pair<std::string, uint64_t>> file_head(const std::filesystem::path& path, size_t n) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string head(n, '\0');
    in.read(head.data(), static_cast<std::streamsize>(n));
    // A file shorter than n gives a shorter head rather than one padded with zeros.
    head.resize(static_cast<size_t>(in.gcount()));
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    return std::pair{std::move(head), size};
}

// The partial file's content is what the model needs: its digest for the two
// model files (an ONNX model's form for a row without digests), a whole JSON
// document for the two small ones (they have no digest).
Status check_partial(const std::filesystem::path& partial, const OfflineModelFile& file, const OfflineModelPin& pin) {
    if (file.checked && !pin.pinned()) {
        // Without a digest, only the first 64 KiB and the file size are looked at.
        auto head = file_head(partial, 1 << 16);
        if (head && looks_like_onnx_model(head->first, head->second)) return {};
    } else if (file.checked) {
        Result<std::string> digest = sha256_of_file(partial);
        // When the file cannot be read its content is not judged, so the partial stays for another
        // attempt.
        if (!digest) return Error{digest.error()};
        std::string_view expected = file.path == kEncoderFile ? pin.encoder_sha256 : pin.decoder_sha256;
        if (*digest == expected) return {};
    } else {
        Result<std::string> text = read_file(partial);
        if (text && parse_json_limited(*text)) return {};
    }
    std::error_code ec;
    // A rejected partial must go, or the next attempt would resume behind its wrong bytes.
    std::filesystem::remove(partial, ec);
    return make_error(not_expected(file.path));
}

Status fetch_one(const std::filesystem::path& folder, const OfflineModelFile& file, const OfflineModelPin& pin,
                 const std::string& hub_url, HttpClient& client, const StatusCallback& status) {
    const std::filesystem::path path = folder / file.path;
    std::error_code ec;
    // Existence is enough here, because the final name is given only after the check below.
    if (std::filesystem::exists(path, ec)) return {};
    report_status(status, "Downloading the free translation model: " + std::string(file.path) + " ...");
    if (Status made = make_private_dirs(path.parent_path()); !made) return made;

    const std::filesystem::path partial = offline_partial_path(path);
    uint64_t have = 0;
    if (std::filesystem::is_regular_file(partial, ec)) have = std::filesystem::file_size(partial, ec);
    // On failure file_size returns the largest value, which must not be used as a resume position.
    if (ec) have = 0;

    HttpRequest req = HttpRequest::get(hub_url + "/" + std::string(pin.repository) + "/resolve/" +
                                       std::string(pin.fetched_revision()) + "/" + std::string(file.path));
    req.timeout = kDownloadTimeout;
    req.follow_redirects = true;  // the hub sends large files on from another host
    req.max_body = !file.checked ? kJsonFileLimit : pin.pinned() ? kModelFileLimit : kUnpinnedModelFileLimit;
    // Resuming is limited to pinned model files: their revision is fixed and the digest covers the
    // joined parts. Without a pin, the hub's current revision could change between two attempts
    // and mix two files.
    if (file.checked && pin.pinned() && have > 0) req.range_from = have;

    int fd = -1;
    std::optional<Error> open_failure;
    std::optional<std::string> write_failure;
    // The partial is opened only once a reply's head arrives, since the status decides between
    // appending and starting over. A server that ignores the range sends the whole file, and the
    // old bytes are then cut off.
    req.on_head = [&](const HttpResponse& head) {
        // 206: the server honoured the range; anything else is the whole file.
        int mode = head.status == 206 ? O_APPEND : O_TRUNC;
        fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | mode, 0600);
        if (fd < 0) open_failure = sys_error("cannot open", partial, errno);
        return fd >= 0;
    };
    req.on_body = [&](std::string_view chunk) {
        Status written = write_all(fd, chunk);
        // Keeps the real cause, such as a full disk, for the final message in place of the
        // client's own error.
        if (!written) write_failure = written.error();
        return written.ok();
    };

    HttpResult reply = client.send(req);
    const std::string context = "download " + std::string(file.path) + ": ";
    // Status 416 means that the requested range starts at or behind the end of the file. A partial
    // of 500 bytes for a 500-byte file gets this reply, and the digest then decides whether it is
    // good.
    if (!reply && reply.error().kind == HttpErrorKind::http && reply.error().status == 416) {
        // The partial file already holds the whole file: straight to the check.
    } else if (!reply && reply.error().kind == HttpErrorKind::http) {
        return make_error(context + reply.error().text);
    } else if (open_failure) {
        return Error{*open_failure};
    } else {
        if (fd >= 0) {
            // Flushed even when the transfer broke off, as the bytes received so far can serve a
            // later resume. On success it puts the content on disk before the rename gives it the
            // final name.
            bool synced = ::fsync(fd) == 0;
            int err = errno;
            ::close(fd);
            if (!synced) return sys_error("cannot flush", partial, err);
        }
        // A broken transfer leaves the partial in place, unlike a failed check.
        if (!reply) return make_error(context + write_failure.value_or(reply.error().text));
    }

    if (Status checked = check_partial(partial, file, pin); !checked) return checked;
    // Both names are in the same folder, so the rename needs no copying.
    std::filesystem::rename(partial, path, ec);
    if (ec) return make_error("cannot rename " + partial.string() + ": " + ec.message());
    return {};
}

// Reads and parses one of the small files; a file that does not load is
// removed so that the next attempt fetches it again.
Result<Json> load_json_file(const std::filesystem::path& path, std::string_view parse_context) {
    Result<std::string> text = read_file(path);
    Result<Json> doc = text ? parse_json_limited(*text) : Result<Json>(Error{text.error()});
    if (doc) return doc;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    // Only parse errors get the context in front; a read error is passed on as it is.
    return make_error(text ? std::string(parse_context) + doc.error() : doc.error());
}

std::optional<int64_t> int64_member(const Json& obj, const char* name) {
    if (!obj.is_object()) return std::nullopt;
    auto it = obj.find(name);
    if (it == obj.end()) return std::nullopt;
    // Asked first because is_number_integer is also true for unsigned numbers, and one above
    // INT64_MAX would turn negative in the conversion. Such values, fractions and strings count as
    // absent.
    if (it->is_number_unsigned()) {
        uint64_t v = it->get<uint64_t>();
        if (v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<int64_t>(v);
    }
    if (it->is_number_integer()) return it->get<int64_t>();
    return std::nullopt;
}

}  // namespace

std::span<const OfflineModelPin> offline_model_pins() { return kPins; }

std::filesystem::path offline_model_dir(const std::filesystem::path& data_folder) {
    return data_folder / "models" / "opus-mt-en-ar";
}

// The extension is replaced, not added: "config.json" becomes "config.part". Two files of one
// folder that differ only in extension would therefore share a partial.
std::filesystem::path offline_partial_path(const std::filesystem::path& path) {
    std::filesystem::path p = path;
    return p.replace_extension("part");
}

// The first row with this repository decides. If it is neither pinned nor unpinned, the result is
// null, just as for an unknown repository.
const OfflineModelPin* find_offline_model_pin(std::span<const OfflineModelPin> pins, std::string_view repository) {
    for (const OfflineModelPin& pin : pins)
        if (pin.repository == repository) return pin.pinned() || pin.unpinned() ? &pin : nullptr;
    return nullptr;
}

namespace {

// A protobuf varint at `at`; none when it runs past the end or over 10 bytes.
std::optional<uint64_t> read_varint(std::string_view s, size_t& at) {
    uint64_t v = 0;
    // Shifts run from 0 to 63 in steps of 7, which makes ten bytes at most. The bytes AC 02 give
    // 0x2C + (2 << 7) = 300.
    for (int shift = 0; shift < 70 && at < s.size(); shift += 7) {
        const auto b = static_cast<uint8_t>(s[at++]);
        v |= static_cast<uint64_t>(b & 0x7f) << shift;
        if ((b & 0x80) == 0) return v;
    }
    return std::nullopt;
}

}  // namespace

bool looks_like_onnx_model(std::string_view head, uint64_t file_size) {
    // ModelProto: ir_version = 1 (varint), graph = 7 (length-delimited); the
    // other fields are skipped by their wire type. Only what the head holds is read.
    bool version = false;
    size_t at = 0;
    while (at < head.size()) {
        std::optional<uint64_t> key = read_varint(head, at);
        if (!key) return false;
        // The low three bits are the wire type and the rest is the field number: 0x08 is field 1
        // with type 0, and 0x3A is field 7 with type 2.
        const uint64_t field = *key >> 3, wire = *key & 7;
        if (field == 0 || field > 64) return false;
        if (wire == 0) {
            std::optional<uint64_t> v = read_varint(head, at);
            if (!v) return false;
            if (field == 1) {
                if (*v < 1 || *v > 64) return false;
                version = true;
            }
        } else if (wire == 2) {
            std::optional<uint64_t> n = read_varint(head, at);
            // The length may not exceed what remains of the file; the min keeps that subtraction
            // from wrapping when the position is past the end.
            if (!n || *n > file_size - std::min<uint64_t>(at, file_size)) return false;
            // The graph may be far larger than the head, so its length alone decides and its
            // content is not read. The version must have come before it.
            if (field == 7) return version && *n > 0;
            if (*n > head.size() - at) return false;  // a field the head does not hold before the graph
            at += static_cast<size_t>(*n);
        } else if (wire == 1 || wire == 5) {
            // This may step past the end of the head; the loop then ends and the answer is no.
            at += wire == 1 ? 8 : 4;
        } else {
            return false;
        }
    }
    return false;
}

// Stops at the first failure. Files finished before it keep their final names and are skipped on
// the next call.
Status fetch_offline_model_files(const std::filesystem::path& folder, const OfflineModelPin& pin,
                                 const std::string& hub_url, HttpClient& client, const StatusCallback& status) {
    for (const OfflineModelFile& file : kOfflineModelFiles) {
        Status fetched = fetch_one(folder, file, pin, hub_url, client, status);
        if (!fetched) return fetched;
    }
    return {};
}

Json prepare_tokenizer_document(Json doc) {
    if (!doc.is_object()) return doc;
    auto it = doc.find("normalizer");
    if (it == doc.end() || !it->is_object()) return doc;
    auto type = it->find("type");
    auto map = it->find("precompiled_charsmap");
    // A "Precompiled" normalizer without its map has nothing to apply, so it is replaced by null,
    // meaning no normalizer. One that has a map stays as it is.
    if (type != it->end() && *type == "Precompiled" && (map == it->end() || map->is_null())) *it = nullptr;
    return doc;
}

Result<ModelTokens> read_model_tokens(const Json& config) {
    ModelTokens tokens;
    std::optional<int64_t> start = int64_member(config, "decoder_start_token_id");
    // The padding token serves as the start token when the config names none; without either, the
    // model cannot be driven. A config without an end token gets 0.
    if (!start) start = int64_member(config, "pad_token_id");
    if (!start) return make_error("model config: no start token");
    tokens.decoder_start_token_id = *start;
    tokens.eos_token_id = int64_member(config, "eos_token_id").value_or(0);
    return tokens;
}

Result<std::unique_ptr<OfflineModel>> load_offline_model(const std::filesystem::path& folder, const LanguageInfo& row,
                                                         HttpClient& client, const StatusCallback& status,
                                                         const OfflineModelSource& source) {
    if (!row.local)
        return make_error("There is no free offline model for " + std::string(row.name) +
                          ": choose another translation service in the Translator tab.");
    // The pointer refers to a row of source.pins, so those rows must outlive its use below.
    const OfflineModelPin* pin = find_offline_model_pin(source.pins, *row.local);
    if (pin == nullptr) return make_error("no fixed version of " + std::string(*row.local));
    if (pin->unpinned()) diag_line("offline", "no fixed version of " + std::string(pin->repository) +
                                                  ": its files come from the hub's current revision, checked for their form");
    if (Status fetched = fetch_offline_model_files(folder, *pin, source.hub_url, client, status); !fetched)
        return Error{fetched.error()};

    report_status(status, "Loading the translation model ...");
    Result<Json> tokenizer_doc = load_json_file(folder / "tokenizer.json", "tokenizer: ");
    if (!tokenizer_doc) return Error{tokenizer_doc.error()};
    Result<OfflineTokenizer> tokenizer =
        OfflineTokenizer::from_json(prepare_tokenizer_document(std::move(tokenizer_doc).value()));
    if (!tokenizer) return make_error("tokenizer: " + tokenizer.error());

    Result<Json> config = load_json_file(folder / "config.json", "");
    if (!config) return Error{config.error()};
    Result<ModelTokens> tokens = read_model_tokens(*config);
    if (!tokens) return Error{tokens.error()};
    // The first of these target-language tokens found in the vocabulary is put in front of every
    // source text. With neither present the prefix stays unset and the text is encoded without
    // one.
    for (const char* prefix : {">>ara<<", ">>vie<<"}) {
        if (std::optional<uint32_t> id = tokenizer->token_to_id(prefix)) {
            tokens->target_prefix = static_cast<int32_t>(*id);
            break;
        }
    }

    Result<std::unique_ptr<OnnxSeq2Seq>> backend = OnnxSeq2Seq::open(folder / kEncoderFile, folder / kDecoderFile);
    if (!backend) return Error{backend.error()};
    // The tokenizer is moved out only here, after its last lookup, and the model then owns it
    // together with the backend.
    return std::unique_ptr<OfflineModel>(
        std::make_unique<Seq2SeqModel>(std::move(tokenizer).value(), std::move(backend).value(), *tokens));
}

OfflineModelLoader offline_model_loader(OfflineModelSource source) {
    // The loader owns the source it was given, so it can be called after the caller's own object
    // is gone.
    return [source = std::move(source)](const std::filesystem::path& folder, const LanguageInfo& row,
                                        HttpClient& client, const StatusCallback& status) {
        return load_offline_model(folder, row, client, status, source);
    };
}

}  // namespace quorin
