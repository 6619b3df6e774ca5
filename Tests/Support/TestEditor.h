#pragma once
// An editor run for tests: a temporary project made from the default one, the
// bridge plug-in registered and loaded, the bridge on a loopback port of its
// own: every port asked for listens on a stand-in the system picks, so tests
// running side by side never compete for one.
#include "HttpClient.h"
#include "TempDir.h"

#include "HalvernBridgeEditor.h"
#include "HalvernBridgeSettings.h"

#include "Host/Editor/Editor.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace test {

inline constexpr const char* kAllowedOrigin = "https://halvern.app";

struct TestEditorOptions {
    bool live_link = true;
    bool python = false;
    bool take_recorder = false;
    bool commandlet = false;
    // The port the bridge listens on in place of its Port setting; 0 lets
    // the system pick one when the bridge starts.
    std::uint16_t stand_in_port = 0;
    // Runs before the modules load: the place to change settings.
    std::function<void(UHalvernBridgeSettings&)> configure{};
};

class TestEditor {
public:
    // Makes the project in project_dir when it is empty (then the project's
    // plug-ins follow options), else opens it as it is.
    TestEditor(const std::filesystem::path& project_dir, TestEditorOptions options = {});
    ~TestEditor();

    host::Editor& editor() { return *editor_; }
    FHalvernBridgeEditorModule& module();
    FHalvernBridgeServer& server() { return module().GetServer(); }
    // The port the bridge listens (or last listened) on; 0 before it first
    // started on a stand-in the system picks.
    std::uint16_t port() const;

    // A request as the web page sends it: Host 127.0.0.1:port and Origin.
    std::optional<HttpReply> call(const std::string& method, const std::string& target, const std::string& body = {},
                                  const std::string& origin = kAllowedOrigin, double timeout_seconds = 10.0);

private:
    std::unique_ptr<host::Editor> editor_;
    std::uint16_t asked_port_ = 0;  // the bridge's Port setting
};

}  // namespace test
