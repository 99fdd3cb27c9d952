// Fetching the model files from a fake model hub on loopback: what is
// requested, resumed, replaced, checked and kept; and the "local" service
// loading through it.
#include <gtest/gtest.h>

#include <fstream>

#include "core/base/crypto.h"
#include "core/base/endpoints.h"
#include "core/config/config.h"
#include "core/translate/offline_models.h"
#include "core/translate/services.h"
#include "tests/offline/offline_fixture.h"
#include "tests/support/deep_json.h"
#include "tests/support/fake_http_server.h"

namespace quorin {
namespace {

using namespace test;

// Runs the model download against a local HTTP server and looks at three things: the requests it
// got, the files left on disk and the status texts reported. A tiny model made once supplies the
// served bytes and their digests. The base fixture sets up a standing good reply for each file,
// and a test queues a different reply ahead of it to cause a resume, a rejection or a broken
// transfer. Derived fixtures repeat this through the translation service and for a model with no
// fixed revision or digests.
constexpr const char* kRevision = "00112233445566778899aabbccddeeff00112233";
const std::string kEncoder = "onnx/encoder_model_quantized.onnx";
const std::string kDecoder = "onnx/decoder_model_quantized.onnx";
// The order matters: it is the order the downloader is expected to request the files in, and the
// failure tests use positions in this list. It must stay below the two names it copies, since
// globals in one file are initialised from top to bottom.
const std::vector<std::string> kFiles = {kEncoder, kDecoder, "tokenizer.json", "config.json"};

// Must match the downloader's status text exactly, as tests compare whole lists of these strings.
std::string downloading(const std::string& path) { return "Downloading the free translation model: " + path + " ..."; }

// Creates the parent first because the model files sit in an `onnx` subfolder. The stream is a
// temporary, so the data is flushed and closed before the function returns. Existing content is
// replaced.
void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The tiny model's files, made once: what the hub serves.
struct HubFiles {
    TempDir dir;
    std::map<std::string, std::string> bytes;
    std::string encoder_sha256, decoder_sha256;

    // The files are generated on disk, then read back, and the digests are taken from those same
    // bytes, so the pin and the served content agree even if the generated model changes.
    HubFiles() {
        make_tiny_model(dir.path());
        for (const std::string& f : kFiles) bytes[f] = file_text(dir.path() / f);
        encoder_sha256 = sha256_hex(bytes[kEncoder]);
        decoder_sha256 = sha256_hex(bytes[kDecoder]);
    }
};

// Built on first use and shared by the tests. It is never deleted, so references handed out by
// served() stay valid for the whole run.
const HubFiles& hub_files() {
    static const HubFiles* files = new HubFiles();
    return *files;
}

// Each test gets its own empty folder, server and status list. Without further setup the server
// answers all four files correctly.
class ModelDownload : public ::testing::Test {
protected:
    ModelDownload() {
        const HubFiles& h = hub_files();
        // Repository and revision here must match the ones in route(), otherwise the requests miss
        // the standing replies. The digests are the tiny model's, not those of a published model.
        pin = OfflineModelPin{"ar", "Xenova/opus-mt-en-ar", kRevision, h.encoder_sha256, h.decoder_sha256};
        for (const std::string& f : kFiles) server.on("GET", route(f), FakeReply::text(200, h.bytes.at(f)));
    }

    // Path of a file at the pinned revision, in the hub's repository/resolve/revision/file layout.
    static std::string route(const std::string& file) {
        return std::string("/Xenova/opus-mt-en-ar/resolve/") + kRevision + "/" + file;
    }
    const std::string& served(const std::string& file) const { return hub_files().bytes.at(file); }

    Status fetch() { return fetch_offline_model_files(folder, pin, server.url(), client, record()); }
    // The callback captures the fixture itself, so it must not be called after the test has ended.
    StatusCallback record() {
        return [this](const std::string& t) { statuses.push_back(t); };
    }
    // Request paths in order of arrival, including requests made by following a redirect.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) out.push_back(r.path);
        return out;
    }
    // Puts the right content at the final name, as if an earlier download had finished.
    void place(const std::string& file) { write_bytes(folder / file, served(file)); }
    bool exists(const std::string& file) const { return std::filesystem::exists(folder / file); }
    std::filesystem::path partial(const std::string& file) const { return offline_partial_path(folder / file); }

    TempDir tmp;
    // Initialised from `tmp`, so it has to be declared after it. This is a subfolder, which lets
    // tests delete it between cases while the temporary directory stays.
    std::filesystem::path folder = tmp.path() / "opus-mt-en-ar";
    FakeHttpServer server;
    HttpClient client;
    OfflineModelPin pin;
    std::vector<std::string> statuses;
};

// Since the extension is replaced and not extended, two files in one folder that differ only in
// extension would share a partial file. The four model files have distinct stems.
TEST_F(ModelDownload, PartialNamesReplaceTheExtension) {
    EXPECT_EQ(offline_partial_path("m/onnx/encoder_model_quantized.onnx"), "m/onnx/encoder_model_quantized.part");
    EXPECT_EQ(offline_partial_path("m/tokenizer.json"), "m/tokenizer.part");
    EXPECT_EQ(offline_partial_path("m/config.json"), "m/config.part");
    EXPECT_EQ(offline_model_dir("/data/com.velkor.pc"), "/data/com.velkor.pc/models/opus-mt-en-ar");
}

TEST_F(ModelDownload, FilesAlreadyPresentAreNotRequested) {
    for (const std::string& f : kFiles) place(f);
    // This content cannot match the pinned digest, yet the fetch succeeds: digests are checked on
    // download, and a file under its final name counts as finished.
    write_bytes(folder / kEncoder, "taken as it is, not checked again");
    ASSERT_TRUE(fetch());
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_TRUE(statuses.empty());
}

TEST_F(ModelDownload, FetchesEveryFileInOrderThenLoads) {
    ASSERT_TRUE(fetch());
    std::vector<std::string> routes, texts;
    for (const std::string& f : kFiles) {
        routes.push_back(route(f));
        texts.push_back(downloading(f));
        EXPECT_EQ(file_text(folder / f), served(f)) << f;
        EXPECT_FALSE(std::filesystem::exists(partial(f))) << f;
    }
    EXPECT_EQ(paths(), routes);
    EXPECT_EQ(statuses, texts);
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.method, "GET");
        // With no partial file on disk there is nothing to resume, so no Range header may be sent.
        EXPECT_FALSE(r.header("Range")) << r.path;
        EXPECT_EQ(r.header("User-Agent"), "velkor-pc/0.1");
    }

    // A load now reads the files only.
    statuses.clear();
    // Forgets the four downloads, so that the count below shows the load's own requests.
    server.clear_requests();
    std::vector<OfflineModelPin> pins{pin};
    Result<std::unique_ptr<OfflineModel>> model =
        load_offline_model(folder, language_by_code("ar"), client, record(), OfflineModelSource{server.url(), pins});
    ASSERT_TRUE(model) << model.error();
    EXPECT_EQ(statuses, std::vector<std::string>{"Loading the translation model ..."});
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(*(*model)->run("hello world!"), "مرحبا عالم!");
}

// A digest makes resuming possible, because the joined file can be checked as a whole. The Range
// header asks for everything from the partial file's size on, and the reply's status decides
// whether the body is appended, replaces the partial file, or leaves it as it is.
TEST_F(ModelDownload, PartialModelFileResumes) {
    // The tiny encoder has to be longer than 1000 bytes for these cases to work, as substr throws
    // when the start lies past the end.
    const std::string& whole = served(kEncoder);
    const std::string rest = whole.substr(1000);
    struct Case {
        const char* name;
        size_t partial_size;
        FakeReply reply;
        bool succeeds;
    } cases[] = {
        {"206 appends", 1000,
         FakeReply::text(206, rest).header("Content-Range",
                                           "bytes 1000-" + std::to_string(whole.size() - 1) + "/" +
                                               std::to_string(whole.size())),
         true},
        {"200 replaces", 1000, FakeReply::text(200, whole), true},
        {"416 with the whole file already there", whole.size(), FakeReply::text(416, ""), true},
        {"416 with a part only", 1000, FakeReply::text(416, ""), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        server.clear_requests();
        statuses.clear();
        write_bytes(partial(kEncoder), whole.substr(0, c.partial_size));
        // The queued reply is used once, ahead of the standing one; the other three files still
        // get their normal replies.
        server.enqueue("GET", route(kEncoder), c.reply);

        Status st = fetch();
        ASSERT_GE(server.request_count(), 1u);
        EXPECT_EQ(server.requests()[0].header("Range"), "bytes=" + std::to_string(c.partial_size) + "-");
        // The partial file is gone either way: on success it has become the final file, and on a
        // digest mismatch it is removed so the next attempt starts from byte 0.
        EXPECT_FALSE(std::filesystem::exists(partial(kEncoder)));
        if (c.succeeds) {
            ASSERT_TRUE(st) << st.error();
            EXPECT_EQ(file_text(folder / kEncoder), whole);
            // One resumed request for the encoder and three for the remaining files.
            EXPECT_EQ(server.request_count(), 4u);
        } else {
            EXPECT_EQ(st.error(), "download " + kEncoder + ": the file isn't the one expected (it will be downloaded again)");
            EXPECT_FALSE(exists(kEncoder));
            // A rejected encoder ends the fetch, so the decoder is not asked for.
            EXPECT_EQ(server.request_count(), 1u);
        }
    }
}

// A broken connection, unlike a wrong digest, leaves the received bytes in place. After 600 bytes
// the next fetch asks for `bytes=600-` and joins both pieces.
TEST_F(ModelDownload, ABrokenOffModelFileIsResumedNextTime) {
    const std::string& whole = served(kEncoder);
    server.enqueue("GET", route(kEncoder), FakeReply::text(200, whole).truncated(600));
    Status st = fetch();
    ASSERT_FALSE(st);
    // Only the start is compared, since the rest of the message comes from the transport.
    EXPECT_TRUE(st.error().starts_with("download " + kEncoder + ": ")) << st.error();
    EXPECT_EQ(file_text(partial(kEncoder)), whole.substr(0, 600));
    EXPECT_EQ(server.request_count(), 1u);

    // This 206 carries no Content-Range header, and the body is still appended to the 600 bytes.
    server.enqueue("GET", route(kEncoder), FakeReply::text(206, whole.substr(600)));
    ASSERT_TRUE(fetch());
    // The request log was not cleared, so index 0 is the broken attempt and index 1 the resumed
    // one.
    EXPECT_EQ(server.requests()[1].header("Range"), "bytes=600-");
    EXPECT_EQ(file_text(folder / kEncoder), whole);
}

// The JSON files have no digest to check a joined file against, so a leftover partial file is
// overwritten. Its 20000 bytes would also show up in the result if old content were kept. The
// model files are put in place first to keep them out of the request list.
TEST_F(ModelDownload, SmallFilesStartOver) {
    place(kEncoder);
    place(kDecoder);
    write_bytes(partial("tokenizer.json"), std::string(20000, 'x'));  // longer than the file
    ASSERT_TRUE(fetch());
    ASSERT_EQ(paths(), (std::vector<std::string>{route("tokenizer.json"), route("config.json")}));
    EXPECT_FALSE(server.requests()[0].header("Range"));
    EXPECT_EQ(file_text(folder / "tokenizer.json"), served("tokenizer.json"));
    EXPECT_EQ(statuses, (std::vector<std::string>{downloading("tokenizer.json"), downloading("config.json")}));
}

// Files are fetched one after another and the first failure ends the run, leaving the files before
// it in place and the later ones unrequested.
TEST_F(ModelDownload, AFailureStopsTheLaterFiles) {
    const std::string not_expected = ": the file isn't the one expected (it will be downloaded again)";
    struct Case {
        size_t failing;  // index into kFiles
        FakeReply reply;
        // Empty where the message depends on the transport; then only the part naming the file is
        // compared.
        std::string error;
        // True just for the transfer that broke off. Content that arrived whole but was rejected,
        // and HTTP error replies, leave no partial file.
        bool partial_kept;
    } cases[] = {
        {0, FakeReply::text(200, "not the model"), "download " + kEncoder + not_expected, false},
        {1, FakeReply::text(404, "gone"), "download " + kDecoder + ": HTTP 404 Not Found: gone", false},
        {2, FakeReply::text(500, ""), "download tokenizer.json: HTTP 500 Internal Server Error: ", false},
        // The two small files have no digest: they must at least be whole JSON documents.
        {2, FakeReply::text(200, served("tokenizer.json").substr(0, 100)), "download tokenizer.json" + not_expected,
         false},
        {3, FakeReply::text(200, "<html>busy</html>"), "download config.json" + not_expected, false},
        // Nesting past the limit would be refused at every load: refused here already.
        {2, FakeReply::text(200, "{\"normalizer\":" + test::nested_json(30000) + "}"),
         "download tokenizer.json" + not_expected, false},
        {3, FakeReply::text(200, served("config.json")).truncated(10), "", true},
    };
    for (Case& c : cases) {
        const std::string& file = kFiles[c.failing];
        SCOPED_TRACE(file + " " + std::to_string(c.reply.status));
        std::filesystem::remove_all(folder);
        server.clear_requests();
        statuses.clear();
        server.enqueue("GET", route(file), c.reply);

        Status st = fetch();
        ASSERT_FALSE(st);
        if (c.error.empty()) EXPECT_TRUE(st.error().starts_with("download " + file + ": ")) << st.error();
        else EXPECT_EQ(st.error(), c.error);
        // With failing index 2, for example, two files succeed and the third fails: three requests
        // and three status texts.
        EXPECT_EQ(server.request_count(), c.failing + 1);
        EXPECT_EQ(statuses.size(), c.failing + 1);
        EXPECT_EQ(std::filesystem::exists(partial(file)), c.partial_kept);
        // The files before the failing one must exist, and the failing one and those after it must
        // not.
        for (size_t i = 0; i < kFiles.size(); ++i) EXPECT_EQ(exists(kFiles[i]), i < c.failing) << kFiles[i];
    }
}

// The status text is reported before the connection is tried, so it appears even though nothing
// answers.
TEST_F(ModelDownload, TransportFailureNamesTheFile) {
    std::string gone;
    {
        // The server lives just for this block. Its address is copied out and outlives it, which
        // gives a URL where nothing listens any more.
        FakeHttpServer stopped;
        gone = stopped.url();
    }
    Status st = fetch_offline_model_files(folder, pin, gone, client, record());
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().starts_with("download " + kEncoder + ": ")) << st.error();
    EXPECT_EQ(statuses, std::vector<std::string>{downloading(kEncoder)});
}

// The hub may answer with a redirect to another path. The file must still end up under its own
// name and pass the digest check.
TEST_F(ModelDownload, FollowsTheHubToWhereTheFileIs) {
    server.enqueue("GET", route(kEncoder), FakeReply::redirect(302, server.url() + "/store/encoder"));
    server.on("GET", "/store/encoder", FakeReply::text(200, served(kEncoder)));
    ASSERT_TRUE(fetch());
    EXPECT_EQ(file_text(folder / kEncoder), served(kEncoder));
    EXPECT_EQ(server.requests()[1].path, "/store/encoder");
}

// The "local" service with the built-in loader: files at the table's pinned
// revision of the endpoints table's model hub.
class LocalService : public ModelDownload {
protected:
    LocalService() {
        // Points the service's hub address at the fake server, so the built-in loader runs
        // unchanged without leaving the machine.
        table.set("model_hub", server.url());
        settings = default_config();
        settings.engine = "local";
        settings.target_lang = "ar";
    }

    // The state receives plain pointers to `table` and `clock`. Both are fixture members and so
    // outlive a state held in a test body. An empty loader selects the built-in one.
    TranslatorState make_state(OfflineModelLoader loader = {}) {
        TranslatorDeps deps;
        deps.endpoints = &table;
        deps.clock = &clock;
        deps.load_offline_model = std::move(loader);
        return new_translator_state(folder, std::move(deps));
    }

    Endpoints table;
    // Moved by hand, so the wait after a failed load can be tested without sleeping.
    FakeClock clock;
    Config settings;
};

// Uses the real table's revision and digests, so the reply must be refused.
TEST_F(LocalService, TheBuiltInLoaderFetchesAtThePinnedRevision) {
    const OfflineModelPin* arabic = find_offline_model_pin(offline_model_pins(), "Xenova/opus-mt-en-ar");
    ASSERT_NE(arabic, nullptr);
    std::string path = "/Xenova/opus-mt-en-ar/resolve/" + std::string(arabic->revision) + "/" + kEncoder;
    server.on("GET", path, FakeReply::text(200, "not the real model"));

    TranslatorState state = make_state();
    Result<std::vector<std::string>> out = call_text_service(state, settings, {"hello"}, record());
    const std::string error = "download " + kEncoder + ": the file isn't the one expected (it will be downloaded again)";
    EXPECT_EQ(out.error(), error);
    EXPECT_EQ(paths(), std::vector<std::string>{path});
    // Half a second later the service is still waiting after the failure: it repeats the stored
    // error with the remaining time and sends no second request.
    clock.advance_ms(500);
    EXPECT_EQ(call_text_service(state, settings, {"hello"}, record()).error(), error + " (trying again in 180 s)");
    EXPECT_EQ(server.request_count(), 1u);
}

// The custom source pairs the fake hub with the tiny model's digests, so the download passes its
// checks and real translation follows. The status texts must come in the order download, load,
// ready.
TEST_F(LocalService, TranslatesThroughTheFetchedModel) {
    std::vector<OfflineModelPin> pins{pin};
    TranslatorState state = make_state(offline_model_loader(OfflineModelSource{server.url(), pins}));
    Result<std::vector<std::string>> out = call_text_service(state, settings, {"hello world!", "press start"}, record());
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, (std::vector<std::string>{"مرحبا عالم!", "اضغط ابدأ"}));
    std::vector<std::string> texts;
    for (const std::string& f : kFiles) texts.push_back(downloading(f));
    texts.push_back("Loading the translation model ...");
    texts.push_back("Free local translator ready.");
    EXPECT_EQ(statuses, texts);

    // The model stays loaded: no further load, no request.
    server.clear_requests();
    statuses.clear();
    EXPECT_EQ(*call_text_service(state, settings, {"press start"}, record()), std::vector<std::string>{"اضغط ابدأ"});
    EXPECT_TRUE(statuses.empty());
    EXPECT_EQ(server.request_count(), 0u);
}

// A row without a fixed revision: the files come from the hub's "main", each
// model file kept only when it has an ONNX model's form, never resumed.
class UnpinnedDownload : public ModelDownload {
protected:
    // The base constructor has already registered the pinned routes; these add the same bytes
    // under "main". The empty revision selects that path, and the empty digests switch the check
    // to the file's form.
    UnpinnedDownload() {
        pin = OfflineModelPin{"hi", "Xenova/opus-mt-en-hi", "", "", ""};
        for (const std::string& f : kFiles) server.on("GET", main_route(f), FakeReply::text(200, served(f)));
    }
    static std::string main_route(const std::string& file) { return "/Xenova/opus-mt-en-hi/resolve/main/" + file; }
};

TEST_F(UnpinnedDownload, FetchesAtTheHubsRevisionAndLoads) {
    // These 500 bytes are a true beginning of the file, yet they must not be continued: what
    // "main" serves can change between attempts, and no digest would reveal a mix of two versions.
    write_bytes(partial(kEncoder), served(kEncoder).substr(0, 500));  // left by an earlier attempt
    ASSERT_TRUE(fetch());
    std::vector<std::string> routes;
    for (const std::string& f : kFiles) {
        routes.push_back(main_route(f));
        EXPECT_EQ(file_text(folder / f), served(f)) << f;
    }
    EXPECT_EQ(paths(), routes);
    for (const auto& r : server.requests()) EXPECT_FALSE(r.header("Range")) << "no resume without a digest: " << r.path;

    std::vector<OfflineModelPin> pins{pin};
    // A copy of the Arabic row with its repository changed, so that the lookup finds the pin
    // without a revision.
    LanguageInfo row = language_by_code("ar");
    row.local = "Xenova/opus-mt-en-hi";
    Result<std::unique_ptr<OfflineModel>> model =
        load_offline_model(folder, row, client, record(), OfflineModelSource{server.url(), pins});
    ASSERT_TRUE(model) << model.error();
}

// A 200 status alone does not make a model. The body must start like an ONNX file, or neither the
// final nor the partial file remains.
TEST_F(UnpinnedDownload, AFileThatIsNoModelIsNotKept) {
    const std::string model = served(kEncoder);
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"an HTML error page", "<!DOCTYPE html><html><body>Too many requests</body></html>"},
        {"empty", ""},
        {"a model cut before its graph", model.substr(0, 12)},
        {"JSON", "{\"error\": \"Repository not found\"}"},
        {"random bytes", std::string("\xff\xff\xff\xff\x0f\x01\x02", 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the standing reply from the constructor, and each case replaces the one before.
        // No cleanup is needed between cases, because a rejected file leaves nothing behind.
        server.on("GET", main_route(kEncoder), FakeReply::text(200, c.body));
        Status got = fetch();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), "download " + kEncoder + ": the file isn't the one expected (it will be downloaded again)");
        EXPECT_FALSE(exists(kEncoder));
        EXPECT_FALSE(std::filesystem::exists(partial(kEncoder)));
    }
}

// The size is passed apart from the bytes, so the declared graph length can be compared with the
// size of the whole file. The literals are split before "abc" because those letters are hex digits
// and would otherwise be read as part of the escape.
TEST(OnnxForm, LeadingFieldsOfAModel) {
    // ir_version 8, producer "x", graph of 3 bytes.
    const std::string model("\x08\x08\x12\x01x\x3a\x03" "abc", 10);
    EXPECT_TRUE(looks_like_onnx_model(model, model.size()));
    EXPECT_FALSE(looks_like_onnx_model(model.substr(0, 5), 5)) << "no graph";
    EXPECT_FALSE(looks_like_onnx_model(std::string("\x12\x01x\x3a\x03" "abc", 8), 8)) << "no IR version first";
    // The first two fields take 5 bytes and the graph's tag and length 2 more, so its 3 bytes end
    // at 10, past the stated size of 7.
    EXPECT_FALSE(looks_like_onnx_model(model, 7)) << "a graph longer than the file";
    // The explicit length is needed here: the literal holds a zero byte, where a plain C string
    // would end.
    EXPECT_FALSE(looks_like_onnx_model(std::string("\x08\x00\x3a\x01z", 5), 5)) << "IR version 0";
}

}  // namespace
}  // namespace quorin
