// Layout updates as the sync loop receives them from the server (a fake one on
// 127.0.0.1): a signed script is installed and then taken, a tampered one is
// never written and the built-in script stays.
#include <gtest/gtest.h>

#include "core/base/http_client.h"
#include "core/base/json.h"
#include "core/pagescript/script_source.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_signer.h"

namespace quorin {
namespace {

// Runs one fetch-verify-install path twice against a server that queues two replies: the tampered
// update first, then the signed one. The order matters: the refused update has to meet an empty
// directory, so that the directory still being empty and the built-in script still loading show
// that nothing was written.
TEST(LayoutUpdateDownload, SignedScriptFromTheServerIsInstalledTamperedOneIsNot) {
    test::TempDir dir;
    test::TestSigner signer;
    test::FakeHttpServer server;
    const std::string script = "// pages-version: 40\npages.add({id: 'served_page'});\n";
    const Json signed_update = {{"pages", {{{"script", script}, {"sig", signer.sign(script)}}}}};
    // Only the script text changes, so the signature still belongs to the version 40 text and
    // cannot match. Version 41 is above both 40 and the built-in 14.
    Json tampered = signed_update;
    tampered["pages"][0]["script"] = "// pages-version: 41\npages.add({id: 'served_page'});\n";
    server.enqueue("GET", "/layouts/gta6", test::FakeReply::json(200, tampered.dump()));
    server.enqueue("GET", "/layouts/gta6", test::FakeReply::json(200, signed_update.dump()));

    ScriptSourceOptions options;
    options.verify_key = signer.public_key();
    auto fetch_and_install = [&] {
        HttpClient client;
        HttpResult reply = client.send(HttpRequest::get(server.url() + "/layouts/gta6"));
        // Failures throw because gtest's fatal ASSERT macros only work in functions returning
        // void, and this lambda returns the install result.
        if (!reply) throw std::runtime_error("no reply");
        Result<Json> update = parse_json_limited(reply->body);
        if (!update) throw std::runtime_error(update.error());
        return install_layout_update_script(dir.path(), "gta6", *update, "install", signer.public_key(),
                                            real_file_ops());
    };

    // The capture wraps the refused install alone; GetCapturedStderr ends it, so the second
    // install writes to the real stderr.
    testing::internal::CaptureStderr();
    EXPECT_EQ(fetch_and_install(), ScriptInstall::unchanged);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not signed by Quorin App"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_EQ(load_game_page_script("gta6", dir.path(), options)->source(), "built in, version 14");

    EXPECT_EQ(fetch_and_install(), ScriptInstall::changed);
    Result<PageScript> s = load_game_page_script("gta6", dir.path(), options);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->source(), "downloaded, version 40");
    EXPECT_EQ(s->pages().at(0).id, "served_page");
    // One request for each call, so neither install fetched again.
    EXPECT_EQ(server.request_count(), 2u);
}

}  // namespace
}  // namespace quorin
