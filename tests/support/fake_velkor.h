#pragma once
// The maker's service on 127.0.0.1 for tests: the web host (login page and
// REST routes) and the web-app host, each a FakeHttpServer, with the small
// account state the routes answer from. Every route can still be scripted on
// the servers themselves (a queued reply plays before the built-in answer), and
// later features add their own routes there.
//
//   FakeVelkor velkor;
//   std::string token = velkor.add_account("Sara");
//   check_account_token(velkor.site(), token, "1.3.9");   // 200; after refuse(token): 403
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/endpoints.h"
#include "core/base/json.h"
#include "core/velkor/service.h"
#include "tests/support/fake_http_server.h"

namespace quorin::test {

class FakeVelkor {
public:
    FakeVelkor();
    FakeVelkor(const FakeVelkor&) = delete;
    FakeVelkor& operator=(const FakeVelkor&) = delete;

    FakeHttpServer& web() { return web_; }
    FakeHttpServer& webapp() { return webapp_; }
    const FakeHttpServer& web() const { return web_; }
    const FakeHttpServer& webapp() const { return webapp_; }

    // The defaults with every Velkor name pointed here (the web-app hosts at webapp()).
    Endpoints endpoints() const;
    VelkorSite site() const;

    // A token of the service's form, valid for "/me" until refused or logged out.
    std::string add_account(const std::string& name);
    // "/me" answers 403 for it from now on.
    void refuse(const std::string& token);
    bool refused(const std::string& token) const;

    // Who signs in on the login page (the browser login): add_account's account.
    void sign_in_as(const std::string& token);
    // The claim route answers the login of `state` from now on.
    void finish_login(const std::string& state);

    // Support: the replies "/replies" lists (all of them with "&all=1", the
    // unseen ones without), and what came in.
    void add_reply(int64_t id, const std::string& question, const std::string& text);
    std::vector<Json> reports() const;     // bodies of "/report"
    std::vector<int64_t> seen_ids() const;  // ids of "/reply-seen"

    // The answer of "/dl/min.json".
    void set_min_version(const std::string& pc, const std::string& msg);

private:
    struct Account {
        std::string name;
        bool refused = false;
    };

    FakeReply login_page(const RecordedRequest& req);
    FakeReply login_return(const RecordedRequest& req);
    FakeReply claim(const RecordedRequest& req);
    FakeReply me(const RecordedRequest& req);
    FakeReply logout(const RecordedRequest& req);
    FakeReply replies(const RecordedRequest& req);

    FakeHttpServer web_;
    FakeHttpServer webapp_;

    mutable std::mutex m_;
    std::map<std::string, Account> accounts_;
    std::string signing_in_;
    std::set<std::string> finished_states_;
    struct Reply {
        int64_t id;
        std::string question, text;
    };
    std::vector<Reply> replies_;
    std::set<int64_t> seen_;
    std::vector<Json> reports_;
    std::vector<int64_t> seen_log_;
    Json min_version_ = {{"pc", "0.0.0"}, {"msg", ""}};
    uint64_t next_token_ = 1;
};

}  // namespace quorin::test
