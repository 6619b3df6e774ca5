// The editor program run as a user runs it: it comes up on a new project,
// answers the web app, takes console commands, and shuts down cleanly.
#include "Support/ChildProcess.h"
#include "Support/EditorProgram.h"
#include "Support/HttpClient.h"
#include "Support/TestEditor.h"

#include <gtest/gtest.h>

#include "Host/Core/Files.h"

#include <csignal>
#include <fstream>

namespace {

using test::ChildProcess;
using test::TempDir;

// Upper bound in seconds for each start-up, line wait and exit wait in these tests.
constexpr double kStartSeconds = 30.0;

// The editor on a new project, its bridge on a port the system picks (so
// that tests running side by side never compete for one), which the
// listener's log line names.
struct RunningEditor {
    // Project is declared before Process, so it is built first and Args can read its path;
    // reordering these members would start the program on a folder that does not exist yet.
    explicit RunningEditor(const std::vector<std::string>& ExtraArgs = {})
        : Process(HALVERN_EDITOR_BINARY, Args(ExtraArgs)) {}

    TempDir Project;
    ChildProcess Process;
    // Stays 0 until WaitUntilListening reads the port from the program's output.
    std::uint16_t Port = 0;

    std::vector<std::string> Args(const std::vector<std::string>& ExtraArgs) const {
        std::vector<std::string> All{"--project", (Project.path() / "Demo").string(), "--stand-in-port"};
        All.insert(All.end(), ExtraArgs.begin(), ExtraArgs.end());
        return All;
    }

    std::string UserSettingsIni() const {
        std::string Ini;
        // A missing file records a test failure and yields an empty string.
        EXPECT_TRUE(host::read_text_file(
            Project.path() / "Demo" / "Saved" / "Config" / "EditorPerProjectUserSettings.ini", Ini));
        return Ini;
    }

    bool WaitUntilListening() {
        // A result of 0 means no listening port was seen within kStartSeconds.
        Port = test::wait_until_listening(Process, kStartSeconds);
        return Port != 0;
    }
};

// The last line of the bridge's category in the program's output.
std::string LastBridgeLine(const std::string& Output) {
    const std::string Prefix = "LogHalvernBridge: ";
    std::string Last;
    std::size_t At = 0;
    // Each match replaces Last, so the final match wins; for output "LogHalvernBridge:
    // a\nx\nLogHalvernBridge: b\n" the result is "LogHalvernBridge: b". A match with no '\n' after
    // it runs to the end, and At becomes npos, which ends the search.
    while ((At = Output.find(Prefix, At)) != std::string::npos) {
        const std::size_t End = Output.find('\n', At);
        Last = Output.substr(At, End - At);
        At = End;
    }
    return Last;
}

TEST(EditorProcessTest, ComesUpOnANewProjectAnswersPingAndQuits) {
    RunningEditor Editor;
    ASSERT_TRUE(Editor.Process.started());
    ASSERT_TRUE(Editor.WaitUntilListening()) << Editor.Process.output();
    auto Reply =
        test::send_request(Editor.Port, {"GET", "/ping", test::page_headers(Editor.Port, test::kAllowedOrigin), {}});
    ASSERT_TRUE(Reply);
    EXPECT_EQ(Reply->status, 200);
    EXPECT_NE(Reply->body.find("\"project\": \"HalvernDemo\""), std::string::npos) << Reply->body;
    EXPECT_TRUE(std::filesystem::exists(Editor.Project.path() / "Demo" / "HalvernDemo.hproject"));

    // A new project has no dirty packages, so quit exits without a question.
    ASSERT_TRUE(Editor.Process.write_input("quit\n"));
    EXPECT_EQ(Editor.Process.wait_for_exit(kStartSeconds), 0);
    // The bridge's last log line shows its shutdown ran before the process ended.
    EXPECT_EQ(LastBridgeLine(Editor.Process.output()), "LogHalvernBridge: Halvern Bridge stopped.");
    EXPECT_TRUE(std::filesystem::exists(Editor.Project.path() / "Demo" / "Saved" / "Logs" / "HalvernEditor.log"));
}

TEST(EditorProcessTest, ShutsDownCleanlyOnSigtermAndSigintAndEndOfInput) {
    // 0 stands for closing standard input rather than sending a signal.
    for (const int How : {SIGTERM, SIGINT, 0}) {
        SCOPED_TRACE(How);
        RunningEditor Editor;
        ASSERT_TRUE(Editor.WaitUntilListening()) << Editor.Process.output();
        if (How != 0)
            Editor.Process.signal(How);
        else
            Editor.Process.close_input();
        // Every one of the three ways of ending must give exit code 0.
        EXPECT_EQ(Editor.Process.wait_for_exit(kStartSeconds), 0);
        EXPECT_EQ(LastBridgeLine(Editor.Process.output()), "LogHalvernBridge: Halvern Bridge stopped.");
    }
}

TEST(EditorProcessTest, ConsoleTogglesTheBridgeAndSetsClampedSettings) {
    RunningEditor Editor;
    ASSERT_TRUE(Editor.WaitUntilListening()) << Editor.Process.output();
    ASSERT_TRUE(Editor.Process.write_input("bridge toggle\n"));
    ASSERT_TRUE(Editor.Process.wait_for_line("Halvern Bridge: stopped", kStartSeconds)) << Editor.Process.output();
    ASSERT_TRUE(Editor.Process.write_input("settings set Port 80\n"));
    // Port 80 is clamped, and the read-back value 1024 is printed.
    ASSERT_TRUE(Editor.Process.wait_for_line("Port = 1024", kStartSeconds)) << Editor.Process.output();
    ASSERT_TRUE(Editor.Process.write_input("nonsense\nhelp\n"));
    // An unknown command does not stop the console; the help that follows still runs.
    ASSERT_TRUE(Editor.Process.wait_for_line("Unknown command: nonsense", kStartSeconds)) << Editor.Process.output();
    // "help" lists each command on a line of its own: name, padded to 24 columns, then its help.
    ASSERT_TRUE(Editor.Process.wait_for_line(
        "\n  settings                Show the settings pages, or: settings set NAME VALUE...\n", kStartSeconds))
        << Editor.Process.output();
    ASSERT_TRUE(Editor.Process.write_input("quit\n"));
    EXPECT_EQ(Editor.Process.wait_for_exit(kStartSeconds), 0);
    const std::string Ini = Editor.UserSettingsIni();
    // The clamped value reached the settings file at quit.
    EXPECT_NE(Ini.find("Port=1024"), std::string::npos) << Ini;
}

TEST(EditorProcessTest, ThePortOptionHoldsForTheRunAndIsNotSaved) {
    RunningEditor Editor({"--port", "45123"});
    ASSERT_TRUE(Editor.WaitUntilListening()) << Editor.Process.output();
    ASSERT_TRUE(Editor.Process.write_input("settings set bLogRequests true\n"));
    // Changing another setting forces the settings file to be written in this run.
    ASSERT_TRUE(Editor.Process.wait_for_line("bLogRequests = True", kStartSeconds)) << Editor.Process.output();
    EXPECT_NE(Editor.Process.output().find("Halvern Bridge listening on http://127.0.0.1:45123"), std::string::npos)
        << Editor.Process.output();
    ASSERT_TRUE(Editor.Process.write_input("quit\n"));
    EXPECT_EQ(Editor.Process.wait_for_exit(kStartSeconds), 0);
    const std::string Ini = Editor.UserSettingsIni();
    EXPECT_NE(Ini.find("bLogRequests=True"), std::string::npos) << Ini;
    // The --port value is applied only for the run and never written to the file.
    EXPECT_EQ(Ini.find("Port="), std::string::npos) << Ini;
}

TEST(EditorProcessTest, ADialogAsksOnTheConsoleAndTheNextLinesAnswerIt) {
    RunningEditor Editor;
    ASSERT_TRUE(Editor.WaitUntilListening()) << Editor.Process.output();
    const std::string Mesh = "/Game/Characters/Mannequins/Meshes/SKM_Manny.SKM_Manny";
    // The answers arrive with the command, before the question is asked.
    ASSERT_TRUE(Editor.Process.write_input("delete " + Mesh + "\nno\n"));
    // Answering no deletes nothing.
    ASSERT_TRUE(Editor.Process.wait_for_line("Deleted 0 assets", kStartSeconds)) << Editor.Process.output();
    EXPECT_NE(Editor.Process.output().find("Delete 1 asset?\n  " + Mesh + "\n[yes/no] "), std::string::npos)
        << Editor.Process.output();
    // "perhaps" is rejected with a second prompt, and the capitalised "Yes" still counts because
    // answers ignore case.
    ASSERT_TRUE(Editor.Process.write_input("delete " + Mesh + "\nperhaps\nYes\n"));
    ASSERT_TRUE(Editor.Process.wait_for_line("Deleted 1 asset\n", kStartSeconds)) << Editor.Process.output();
    EXPECT_NE(Editor.Process.output().find("Answer yes or no: "), std::string::npos) << Editor.Process.output();
    // Lines taken by the dialog never run as console commands.
    EXPECT_EQ(Editor.Process.output().find("Unknown command"), std::string::npos)
        << "no answer ran as a command: " << Editor.Process.output();
    ASSERT_TRUE(Editor.Process.write_input("quit\n"));
    EXPECT_EQ(Editor.Process.wait_for_exit(kStartSeconds), 0);
}

TEST(EditorProcessTest, RefusesAProjectFolderWithoutADescriptor) {
    TempDir Project;
    std::filesystem::create_directories(Project.path() / "NotAProject");
    { std::ofstream(Project.path() / "NotAProject" / "readme.txt") << "not a project"; }
    ChildProcess Process(HALVERN_EDITOR_BINARY, {"--project", (Project.path() / "NotAProject").string()});
    // Exit code 1 is what main returns when open_project fails.
    EXPECT_EQ(Process.wait_for_exit(kStartSeconds), 1);
    EXPECT_NE(Process.output().find("no project descriptor"), std::string::npos) << Process.output();
}

}  // namespace
