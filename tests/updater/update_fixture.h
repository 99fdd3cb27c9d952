#pragma once
// The maker's download host and two web-app hosts on 127.0.0.1, a key pair of
// the test's own, and a data folder in a temp folder.
#include <gtest/gtest.h>

#include <string>

#include "core/base/files.h"
#include "core/updater/updater.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_signer.h"

namespace quorin::test {

class UpdateFixture : public ::testing::Test {
protected:
    TempDir tmp;
    FakeHttpServer download_host, primary, second;
    TestSigner signer;

    UpdateSite site() const {
        UpdateSite s;
        s.download_host = download_host.url();
        s.primary = primary.url();
        s.second = second.url();
        s.server_base = [url = primary.url()] { return url; };
        s.public_key = signer.public_key();
        return s;
    }
    std::string sig_for(const std::string& version, const std::string& bytes) const {
        return signer.sign(update_signed_message(update_system_text(), version, bytes));
    }
    // An offer of `version` whose file the primary host serves at /files/<version>.
    UpdateInfo offer(const std::string& version, const std::string& bytes) {
        primary.on("GET", "/files/" + version, FakeReply::text(200, bytes));
        UpdateInfo u;
        u.version = version;
        u.url = primary.url() + "/files/" + version;
        u.sig = sig_for(version, bytes);
        return u;
    }
    // A file in the update folder as a finished download leaves it: the bytes
    // and, beside them, the version and signature of the manifest that named them.
    void put_ready(const std::string& name_version, const std::string& bytes, const std::string& signed_version,
                   const std::string& sig) {
        const fs::path folder = update_folder(tmp.path());
        fs::create_directories(folder);
        ASSERT_TRUE(write_file_atomically(folder / ("velkor-pc-" + name_version + ".exe"), bytes));
        OrderedJson kept = OrderedJson::object();
        kept["version"] = signed_version;
        kept["sig"] = sig;
        ASSERT_TRUE(write_file_atomically(folder / ("velkor-pc-" + name_version + ".sig"), kept.dump()));
    }
    void put_ready(const std::string& version, const std::string& bytes) {
        put_ready(version, bytes, version, sig_for(version, bytes));
    }
    std::vector<std::string> update_files() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(update_folder(tmp.path()), ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace quorin::test
