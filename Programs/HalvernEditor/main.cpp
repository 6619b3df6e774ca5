// halvern-editor: the headless editor. Opens a project (making the default
// project on first run), loads its plug-ins, and runs the game thread's loop
// with a console on standard input until quit, end of input, SIGINT or SIGTERM.
#include "ConsoleInput.h"
#include "EditorConsole.h"

#include "HalvernBridgeSettings.h"

#include "Host/Core/Files.h"
#include "Host/Core/Strings.h"

#include <unistd.h>
#include <CLI/CLI.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

namespace {

std::filesystem::path default_project_dir() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0') {
        return std::filesystem::path(data) / "halvern-editor" / "HalvernDemo";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : ".") / ".local" / "share" / "halvern-editor" / "HalvernDemo";
}

void run_console_line(host::ConsoleManager& console, const std::string& line) {
    if (line.empty()) return;
    console.execute(line, std::cout);
    std::cout.flush();
}

bool run_exec_file(host::Editor& editor, const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        std::cerr << "halvern-editor: cannot read " << file << "\n";
        return false;
    }
    for (std::string line; std::getline(in, line) && !editor.main_loop.exit_requested();) {
        run_console_line(editor.console_manager, line);
    }
    return true;
}

std::optional<host::ui::Answer> answer_of(const std::string& word, host::ui::Choices choices) {
    using host::ui::Answer;
    if (host::equals_ignoring_case(word, "yes") || host::equals_ignoring_case(word, "y")) return Answer::Yes;
    if (host::equals_ignoring_case(word, "no") || host::equals_ignoring_case(word, "n")) return Answer::No;
    const bool cancellable = choices == host::ui::Choices::YesNoCancel;
    if (cancellable && (host::equals_ignoring_case(word, "cancel") || host::equals_ignoring_case(word, "c"))) {
        return Answer::Cancel;
    }
    return std::nullopt;
}

// A dialog asked with no answer set beforehand: the question on the console,
// answered by the next line. End of input answers a yes/no question no, and
// leaves a question that can be cancelled unanswered.
std::optional<host::ui::Answer> ask_on_console(halvern_editor::ConsoleInput& input, const std::string& question,
                                               host::ui::Choices choices) {
    const bool cancellable = choices == host::ui::Choices::YesNoCancel;
    std::cout << question << (cancellable ? "\n[yes/no/cancel] " : "\n[yes/no] ") << std::flush;
    while (const auto line = input.take_line()) {
        const auto words = host::ConsoleManager::split_words(*line);
        if (const auto answer = answer_of(words.size() == 1 ? words[0] : std::string{}, choices)) return answer;
        std::cout << (cancellable ? "Answer yes, no or cancel: " : "Answer yes or no: ") << std::flush;
    }
    if (cancellable) return std::nullopt;
    return host::ui::Answer::No;
}

// Tests of the running program make its file writes fail or pause through
// HALVERN_FILE_FAULTS (see host::file_faults::parse).
bool apply_file_faults(const std::filesystem::path& project_dir) {
    const char* text = std::getenv("HALVERN_FILE_FAULTS");
    if (text == nullptr || *text == '\0') return true;
    std::string error;
    auto plan = host::file_faults::parse(text, project_dir, error);
    if (!plan) {
        std::cerr << "halvern-editor: HALVERN_FILE_FAULTS: " << error << "\n";
        return false;
    }
    host::file_faults::set(std::move(*plan));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"halvern-editor: the headless editor with the Halvern Bridge"};
    std::filesystem::path project_dir = default_project_dir();
    std::optional<int> port;
    std::filesystem::path exec_file;
    double fps = 60.0;
    bool commandlet = false;
    bool read_stdin = true;
    bool stand_in_port = false;
    app.add_option("--project", project_dir, "Project folder (made with the default project when missing or empty)");
    app.add_option("--port", port, "The bridge's port for this run");
    app.add_option("--exec", exec_file, "Run the console commands in FILE after start-up");
    app.add_option("--fps", fps, "Editor frames per second")->check(CLI::Range(1.0, 1000.0));
    app.add_flag("--commandlet", commandlet, "Run as a commandlet: nothing interactive starts");
    app.add_flag("!--no-stdin", read_stdin, "Do not read console commands from standard input");
    // For tests running side by side: the log line of the listener names the port.
    app.add_flag("--stand-in-port", stand_in_port, "Listen on a port the system picks in place of the bridge's port")
        ->group("");
    CLI11_PARSE(app, argc, argv);
    if (!apply_file_faults(project_dir)) return EXIT_FAILURE;

    host::Editor editor({.project_dir = project_dir, .commandlet = commandlet, .echo_log = true, .fps = fps});
    // Signals are caught from the start, so a SIGTERM during start-up still
    // shuts down cleanly once the loop runs.
    boost::asio::signal_set signals(editor.main_loop.io(), SIGINT, SIGTERM);
    signals.async_wait([&editor](const boost::system::error_code& failed, int) {
        if (!failed) editor.main_loop.request_exit();
    });
    halvern_editor::register_bridge_plugin(editor);
    std::string error;
    if (!editor.open_project(error)) {
        std::cerr << "halvern-editor: " << error << "\n";
        return EXIT_FAILURE;
    }
    if (port && !GetMutableDefault<UHalvernBridgeSettings>()->OverrideForRun("Port", {std::to_string(*port)}, error)) {
        std::cerr << "halvern-editor: " << error << "\n";
        return EXIT_FAILURE;
    }
    editor.http_server.use_stand_in_ports(stand_in_port);
    halvern_editor::ExitState exit_state;
    halvern_editor::register_editor_commands(editor, exit_state);
    editor.load_modules();
    if (!exec_file.empty() && !run_exec_file(editor, exec_file)) {
        halvern_editor::keep_unsaved_work(editor, exit_state);
        return EXIT_FAILURE;
    }
    std::optional<halvern_editor::ConsoleInput> console_input;
    if (read_stdin) {
        console_input.emplace(
            editor.main_loop, [&editor](const std::string& line) { run_console_line(editor.console_manager, line); },
            STDIN_FILENO);
        editor.dialogs.set_asker([&console_input](const std::string& question, host::ui::Choices choices) {
            return ask_on_console(*console_input, question, choices);
        });
    }

    editor.main_loop.run();
    editor.dialogs.set_asker({});
    console_input.reset();
    signals.cancel();
    halvern_editor::keep_unsaved_work(editor, exit_state);
    editor.shutdown();
    return EXIT_SUCCESS;
}
