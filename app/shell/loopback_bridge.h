#pragma once
// The shell's pages and command bridge over 127.0.0.1, for an ordinary browser
// (the browser tests drive the real pages in headless Chromium this way).
//   GET /<page>                 the embedded ui/ files; HTML pages get the bridge script
//   GET /bridge?token=&label=   WebSocket: {id, cmd, args} in, {id, ok, value|error}
//                               and {event, payload} out
// Calls go to the same command handler, on the same loop thread, as the calls of
// the shell's own windows; the label says which window the client stands for.
// Only a client that shows this run's random token gets a WebSocket.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/shell/shell.h"
#include "core/base/result.h"

namespace quorin {

class LoopbackBridge final : public PageSink {
public:
    // Binds 127.0.0.1:port (0: any free port) and registers with the shell for its events.
    static Result<std::shared_ptr<LoopbackBridge>> start(const AppHandle& app, uint16_t port = 0);
    ~LoopbackBridge() override;

    uint16_t port() const;
    const std::string& token() const;
    // http://127.0.0.1:<port>/<page>?token=<token>&label=<label>
    std::string page_url(std::string_view page, std::string_view label = "main") const;
    size_t client_count() const;

    void deliver(const PageEvent& event) override;

    struct Impl;

private:
    explicit LoopbackBridge(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

// The page with the bridge script put first into its head (or in front of it).
std::string with_bridge_script(std::string_view html, std::string_view script);

}  // namespace quorin
