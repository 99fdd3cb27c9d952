#pragma once
// A stand-in for OBS Studio's WebSocket server (protocol 5) on an ephemeral
// port of 127.0.0.1: Hello with or without authentication, the real Identify
// check (a wrong answer closes the connection, as OBS does), GetInputList,
// GetVideoSettings and GetSourceScreenshot with canned pictures. A handler can
// script any request's answer, extra messages before it, or a closed connection.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/json.h"
#include "core/net/socket.h"

namespace quorin::test {

struct FakeObsRequest {
    std::string type;
    std::string id;
    Json data;
    size_t connection = 0;  // 1 for the first connection the server accepted
};

struct FakeObsAnswer {
    bool ok = true;
    std::optional<std::string> comment;
    std::optional<Json> data;          // "responseData"; absent when empty
    std::vector<std::string> before;   // text messages sent before the answer, as written
    bool ping_first = false;           // a ping before the answer
    bool binary_first = false;         // a binary message before the answer
    bool close = false;                // close the connection instead of answering
    bool silent = false;               // never answer
    std::chrono::milliseconds delay{0};

    static FakeObsAnswer success(Json data);
    static FakeObsAnswer failure(std::optional<std::string> comment);
};

class FakeObsServer {
public:
    // An empty password switches authentication off.
    explicit FakeObsServer(std::string password = "");
    ~FakeObsServer();
    FakeObsServer(const FakeObsServer&) = delete;
    FakeObsServer& operator=(const FakeObsServer&) = delete;

    uint16_t port() const { return port_; }

    // Answers for every request; nothing falls back to the canned ones.
    void set_handler(std::function<std::optional<FakeObsAnswer>(const FakeObsRequest&)> handler);
    void set_screenshot(const std::string& source, std::string image_file);
    void set_inputs(Json inputs);          // the "inputs" member of GetInputList
    void set_video_settings(Json answer);  // null: the request fails
    // Messages sent right after Hello (before the Identify is read).
    void set_after_hello(std::vector<std::string> texts);

    std::vector<Json> messages() const;  // every text message the clients sent, parsed
    std::vector<FakeObsRequest> requests() const;
    size_t requests_of(const std::string& type) const;
    size_t connections() const;
    size_t identified() const;
    // Waits (real time, bounded) until pred holds for the request list.
    bool wait_until(const std::function<bool(const std::vector<FakeObsRequest>&)>& pred,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const;
    // Cuts every open connection (OBS quitting).
    void drop_connections();

private:
    void accept_loop();
    void serve(Socket s, size_t number);
    FakeObsAnswer answer(const FakeObsRequest& r);

    std::string password_;
    Socket listener_;
    uint16_t port_ = 0;
    std::thread acceptor_;
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    std::vector<int> open_fds_;
    std::function<std::optional<FakeObsAnswer>(const FakeObsRequest&)> handler_;
    std::map<std::string, std::string> shots_;
    Json inputs_ = Json::array();
    Json video_ = {{"baseWidth", 1920}, {"baseHeight", 1080}, {"outputWidth", 1280}, {"outputHeight", 720}};
    std::vector<std::string> after_hello_;
    std::vector<Json> messages_;
    std::vector<FakeObsRequest> requests_;
    size_t connections_ = 0;
    size_t identified_ = 0;
};

// A port of 127.0.0.1 nobody listens on (OBS Studio not running).
uint16_t closed_port();

// A JPEG of w × h pixels in a fixed pattern, and the pattern's colour at (x, y).
std::string test_jpeg(int w, int h, int quality = 90);

}  // namespace quorin::test
