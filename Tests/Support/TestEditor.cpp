#include "TestEditor.h"

#include "EditorConsole.h"

#include "Host/Core/Project.h"
#include "Host/Editor/DefaultProject.h"

#include <gtest/gtest.h>

namespace test {
namespace {

// A folder that does not exist counts as empty; filesystem errors go into the error code rather
// than throwing.
bool is_empty_dir(const std::filesystem::path& dir) {
    std::error_code error;
    return !std::filesystem::exists(dir, error) || std::filesystem::is_empty(dir, error);
}

void make_project(const std::filesystem::path& dir, const TestEditorOptions& options) {
    std::string error;
    ASSERT_TRUE(host::create_default_project(dir, error)) << error;
    std::vector<std::string> plugins;
    if (options.live_link) plugins.push_back("LiveLink");
    if (options.python) plugins.push_back("PythonScriptPlugin");
    if (options.take_recorder) plugins.push_back("TakeRecorder");
    plugins.push_back("HalvernBridge");
    // The default descriptor is deleted, then rewritten listing the chosen plug-ins, with
    // HalvernBridge always last.
    std::filesystem::remove(dir / (std::string(host::kDefaultProjectName) + ".hproject"));
    ASSERT_TRUE(host::Project::write_descriptor(dir, host::kDefaultProjectName, plugins));
}

}  // namespace

TestEditor::TestEditor(const std::filesystem::path& project_dir, TestEditorOptions options) {
    if (is_empty_dir(project_dir)) make_project(project_dir, options);
    editor_ = std::make_unique<host::Editor>(
        host::EditorOptions{.project_dir = project_dir, .commandlet = options.commandlet, .echo_log = false});
    halvern_editor::register_bridge_plugin(*editor_);
    std::string error;
    EXPECT_TRUE(editor_->open_project(error)) << error;
    auto* settings = GetMutableDefault<UHalvernBridgeSettings>();
    if (options.configure) options.configure(*settings);
    // Read after configure, so a Port changed by the test is the one port() later looks up.
    asked_port_ = static_cast<std::uint16_t>(settings->Port);
    editor_->http_server.use_stand_in_ports(true);
    if (options.stand_in_port != 0) editor_->http_server.set_stand_in_port(asked_port_, options.stand_in_port);
    editor_->load_modules();
}

TestEditor::~TestEditor() { editor_->shutdown(); }

std::uint16_t TestEditor::port() const { return editor_->http_server.bound_port(asked_port_); }

FHalvernBridgeEditorModule& TestEditor::module() {
    auto* module = FHalvernBridgeEditorModule::Get();
    if (module == nullptr) throw std::logic_error("the bridge module is not loaded");
    return *module;
}

std::optional<HttpReply> TestEditor::call(const std::string& method, const std::string& target, const std::string& body,
                                          const std::string& origin, double timeout_seconds) {
    // Read once, so the Host header and the connection use the same port.
    const std::uint16_t bound = port();
    HttpCall request{method, target, page_headers(bound, origin), body};
    return send_request(bound, request, timeout_seconds);
}

}  // namespace test
