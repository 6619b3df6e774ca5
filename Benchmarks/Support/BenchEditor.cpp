/*
 * The benchmarks share one in-process editor, made on the first Get. The constructor creates a
 * temporary project folder, registers the bridge plug-in and opens the project. It then chooses a
 * loopback port and stores it in the bridge settings before load_modules runs. The destructor
 * shuts the editor down before deleting the folder.
 */
#include "BenchEditor.h"

#include "EditorConsole.h"
#include "HalvernBridgeSettings.h"

#include <boost/asio/ip/tcp.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace bench {

std::uint16_t FreeLoopbackPort() {
    boost::asio::io_context Io;
    // Binding port 0 lets the system pick an unused port; the acceptor closes on return, so the
    // port is only known to have been free at that moment.
    boost::asio::ip::tcp::acceptor Acceptor(Io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return Acceptor.local_endpoint().port();
}

FBenchEditor& FBenchEditor::Get() {
    static FBenchEditor Instance;
    return Instance;
}

FBenchEditor::FBenchEditor() {
    std::string Template = (std::filesystem::temp_directory_path() / "halvern-bench.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so Template afterwards holds the created folder's
    // path.
    if (mkdtemp(Template.data()) == nullptr) std::abort();
    ProjectDir = Template;
    // An empty folder gets the default project, as halvern-editor does.
    EditorInstance = std::make_unique<host::Editor>(host::EditorOptions{.project_dir = ProjectDir, .echo_log = false});
    halvern_editor::register_bridge_plugin(*EditorInstance);
    std::string Error;
    if (!EditorInstance->open_project(Error)) {
        std::fprintf(stderr, "benchmark editor: %s\n", Error.c_str());
        std::abort();
    }
    BridgePort = FreeLoopbackPort();
    GetMutableDefault<UHalvernBridgeSettings>()->Port = BridgePort;
    EditorInstance->load_modules();
}

FBenchEditor::~FBenchEditor() {
    EditorInstance->shutdown();
    EditorInstance.reset();
    std::error_code Ignored;
    std::filesystem::remove_all(ProjectDir, Ignored);
}

}  // namespace bench
