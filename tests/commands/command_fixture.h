#pragma once
// A fake shell with the program's shared state, data folders in a temp folder
// and the real dispatcher as its command handler.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "app/commands/dispatch_command.h"
#include "app/state/app_state.h"
#include "app/state/data_folders.h"
#include "app/startup/startup.h"
#include "core/base/files.h"
#include "tests/support/fake_shell.h"
#include "tests/support/temp_dir.h"

namespace quorin::test {

class CommandFixture : public ::testing::Test {
protected:
    TempDir tmp;
    ScopedEnv appdata{"APPDATA", tmp.path().string()};
    ScopedEnv home{"HOME", (tmp.path() / "home").string()};
    std::shared_ptr<FakeShell> shell = FakeShell::create();
    std::shared_ptr<AppState> state;

    void SetUp() override { install(default_config()); }

    void install(Config c) {
        state = std::make_shared<AppState>(build_app_state(std::move(c)));
        shell->manage_state(state);
        shell->set_command_handler([](CommandCall call) { return dispatch_command(std::move(call)); });
        for (const char* label : {"main", "ov-a"}) {
            if (shell->has_window(label)) continue;
            WindowSpec w;
            w.label = label;
            ASSERT_TRUE(shell->create_window(w));
        }
    }

    // The state's layers with one change; the commands see it from the next call.
    void change_layers(const std::function<void(PlatformLayers&)>& change) {
        PlatformLayers layers = *state->layers;
        change(layers);
        state->layers = std::make_shared<const PlatformLayers>(std::move(layers));
    }

    FakeShell::Answer call(const std::string& name, Json args = Json::object(), const std::string& window = "main") {
        return shell->call(name, std::move(args), window);
    }

    // The "config" events every window received, as sent.
    std::vector<std::string> config_events(const std::string& window = "main") const {
        std::vector<std::string> out;
        for (const auto& d : shell->delivered_to(window))
            if (d.name == "config") out.push_back(d.payload_text);
        return out;
    }

    std::optional<Json> saved_file() const {
        Result<std::string> text = read_file(config_file_path());
        if (!text) return std::nullopt;
        return Json::parse(*text);
    }
};

}  // namespace quorin::test
