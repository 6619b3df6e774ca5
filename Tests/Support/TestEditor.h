#pragma once
// An editor run for tests: a temporary project made from the default one, the
// bridge plug-in registered and loaded, the bridge on a free loopback port.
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

// A loopback port that nothing listened on a moment ago.
std::uint16_t free_port();

inline constexpr const char* kAllowedOrigin = "https://halvern.app";

struct TestEditorOptions {
    bool live_link = true;
    bool python = false;
    bool commandlet = false;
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
    std::uint16_t port() const { return port_; }

    // A request as the web page sends it: Host 127.0.0.1:port and Origin.
    std::optional<HttpReply> call(const std::string& method, const std::string& target, const std::string& body = {},
                                  const std::string& origin = kAllowedOrigin, double timeout_seconds = 10.0);

private:
    std::unique_ptr<host::Editor> editor_;
    std::uint16_t port_ = 0;
};

}  // namespace test
