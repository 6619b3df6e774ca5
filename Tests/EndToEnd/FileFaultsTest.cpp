// The editor program when its file writes fail or it is killed in the middle
// of one: every file that was there before stays whole and readable, the user
// is told, and nothing half-written is left for the next start.
#include "Support/ChildProcess.h"
#include "Support/TempDir.h"

#include "Host/Core/Files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <map>

namespace {

using test::ChildProcess;

constexpr double kSeconds = 30.0;
constexpr const char* kWave = "/Game/Characters/Mannequins/Anims/A_Wave";

// Runs of the editor program on one project, each with the file faults it is given.
class FileFaultsTest : public ::testing::Test {
protected:
    std::filesystem::path ProjectDir() const { return Project / "Demo"; }

    std::unique_ptr<ChildProcess> Start(const std::string& Faults = {}) {
        // The child takes its environment from this process at start.
        if (Faults.empty()) {
            ::unsetenv("HALVERN_FILE_FAULTS");
        } else {
            ::setenv("HALVERN_FILE_FAULTS", Faults.c_str(), 1);
        }
        auto Editor = std::make_unique<ChildProcess>(
            HALVERN_EDITOR_BINARY, std::vector<std::string>{"--project", ProjectDir().string(), "--stand-in-port"});
        ::unsetenv("HALVERN_FILE_FAULTS");
        EXPECT_TRUE(Editor->wait_for_line("Halvern Bridge listening on", kSeconds)) << Editor->output();
        return Editor;
    }

    void Quit(ChildProcess& Editor) {
        ASSERT_TRUE(Editor.write_input("quit\n"));
        EXPECT_EQ(Editor.wait_for_exit(kSeconds), 0) << Editor.output();
    }

    // Every file under the project's Content, and Saved/Config when asked, with its bytes.
    std::map<std::filesystem::path, std::string> Files(bool bWithConfig) const {
        std::map<std::filesystem::path, std::string> Found;
        for (const char* Folder : {"Content", "Saved/Config"}) {
            if (!bWithConfig && std::string_view(Folder) != "Content") continue;
            for (const auto& Entry : std::filesystem::recursive_directory_iterator(ProjectDir() / Folder)) {
                if (!Entry.is_regular_file()) continue;
                EXPECT_TRUE(host::read_text_file(Entry.path(), Found[Entry.path()]));
            }
        }
        return Found;
    }

    test::TempDir Project;
};

TEST_F(FileFaultsTest, KilledInThePackageSaveTheOldPackageOpensAndNoHalfWrittenFileStays) {
    auto First = Start();
    Quit(*First);
    // A_Wave's copy is saved; putting it back makes A_Wave itself the package to save.
    auto Paused = Start("pause=Anims/A_Wave.hasset");
    ASSERT_TRUE(Paused->write_input(std::string("bridge connect ") + kWave + "\nsave\nbridge restore\n"));
    ASSERT_TRUE(Paused->wait_for_line("as it was before Halvern again", kSeconds)) << Paused->output();
    const auto Before = Files(false);
    ASSERT_TRUE(Paused->write_input("save\n"));
    const auto WaveFile = ProjectDir() / "Content/Characters/Mannequins/Anims/A_Wave.hasset";
    ASSERT_TRUE(Paused->wait_for_line("file fault: paused writing " + WaveFile.string(), kSeconds)) << Paused->output();
    Paused->signal(SIGKILL);
    EXPECT_EQ(Paused->wait_for_exit(kSeconds), 128 + SIGKILL);
    std::size_t Leftovers = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(WaveFile.parent_path())) {
        Leftovers += host::is_atomic_write_leftover(Entry.path()) ? 1u : 0u;
    }
    ASSERT_EQ(Leftovers, 1u) << "the kill came in the middle of the write";

    auto Restarted = Start();
    EXPECT_NE(Restarted->output().find("Removed " + WaveFile.string() + ".tmp"), std::string::npos)
        << Restarted->output();
    ASSERT_TRUE(Restarted->write_input(std::string("asset ") + kWave + ".A_Wave\n"));
    EXPECT_TRUE(Restarted->wait_for_line("Frames: 60 at 30/1 fps", kSeconds)) << Restarted->output();
    EXPECT_EQ(Restarted->output().find("Skipped unreadable package"), std::string::npos) << Restarted->output();
    Quit(*Restarted);
    EXPECT_EQ(Files(false), Before) << "every file as it was, and nothing beside them";
}

TEST_F(FileFaultsTest, OnAFullDiskSettingsSayTheyWereNotSavedAndTheOldFilesStay) {
    auto First = Start();
    Quit(*First);
    const auto Before = Files(true);
    auto Full = Start("budget=0@Saved/Config");
    ASSERT_TRUE(Full->write_input("settings set bLogRequests true\n"));
    ASSERT_TRUE(Full->wait_for_line("Could not save bLogRequests: its settings file could not be written", kSeconds))
        << Full->output();
    EXPECT_EQ(Full->output().find("bLogRequests = True"), std::string::npos) << Full->output();
    Quit(*Full);
    EXPECT_EQ(Files(true), Before);
}

}  // namespace
