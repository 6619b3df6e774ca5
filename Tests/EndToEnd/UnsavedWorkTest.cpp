// Unsaved work through restarts of the editor program: what save writes
// (levels and Level Sequences too) comes back as it was; quit asks before
// dropping anything; a run that ends with nobody to answer keeps its work in
// an autosave that the next run offers, restores and discards.
#include "Plugin/LiveLink/LiveLinkTestSupport.h"
#include "Support/ChildProcess.h"
#include "Support/EditorProgram.h"
#include "Support/HttpClient.h"
#include "Support/TempDir.h"

#include "Host/Core/Files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

namespace {

using test::ChildProcess;

constexpr double kWaitSeconds = 30.0;
// This object path, written as package then object, is selected in the browser and also appears
// inside the expected gear line.
const std::string kManny = "/Game/Characters/Mannequins/Meshes/SKM_Manny.SKM_Manny";
// Manny wears a second copy of his own mesh: gear on his Skeleton.
const std::string kWearGear = "select Manny\nbrowser select " + kManny + "\nbridge wear\n";
// This is only the start of the gear's line in the actors list. Tests look for it to tell whether
// the gear exists, and some append the rest of the line to pin the whole entry.
const std::string kGearLine = "    SKM_Manny: mesh " + kManny;
// Opening the demo and selecting Manny prints Manny's section line. Tests match that line to see
// which animation it plays and whether it is active or muted.
const std::string kOpenDemo = "sequencer open /Game/Cinematics/LS_Demo\nsequencer select Manny\n";

// One run of the editor program on the test's project.
class EditorRun {
public:
    // Starts the editor on project with the base flags plus extra_args, then waits until it is
    // listening.
    EditorRun(const std::filesystem::path& project, const std::vector<std::string>& extra_args = {})
        : process_(HALVERN_EDITOR_BINARY, args(project, extra_args)) {
        port_ = test::wait_until_listening(process_, kWaitSeconds);
        // A port of 0 counts as a failed start. This is an EXPECT, so the test carries on and its
        // later waits fail in turn.
        EXPECT_NE(port_, 0) << process_.output();
    }

    ChildProcess& process() { return process_; }
    const std::string& output() const { return process_.output(); }
    // Types the lines and waits for a line of output that contains expected.
    bool type(const std::string& lines, const std::string& expected) {
        // Returns false without waiting when the write fails.
        return process_.write_input(lines) && process_.wait_for_line(expected, kWaitSeconds);
    }
    std::optional<test::HttpReply> post(const std::string& target, const std::string& body) {
        // An empty optional means no reply came. Callers print "no reply" in that case.
        return test::send_request(port_, {"POST", target, test::page_headers(port_, "https://halvern.app"), body});
    }
    int quit_and_wait(const std::string& answer_lines = {}) {
        // The answers go in the same write right after quit, so they are already queued when quit
        // asks its question. With no answers, a run that has unsaved work is left with nobody
        // typing a reply.
        process_.write_input("quit\n" + answer_lines);
        return process_.wait_for_exit(kWaitSeconds);
    }

private:
    static std::vector<std::string> args(const std::filesystem::path& project, const std::vector<std::string>& extra) {
        // The base flags come first and the extras are appended. For example, extras of --exec, a
        // file and --no-stdin make six arguments in all.
        std::vector<std::string> all{"--project", project.string(), "--stand-in-port"};
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }

    ChildProcess process_;
    std::uint16_t port_ = 0;
};

// Each test gets a fresh temporary directory, and its project lives in the Demo folder inside it,
// so autosaves and saved files never carry over between tests.
class UnsavedWorkTest : public ::testing::Test {
protected:
    std::filesystem::path project() const { return dir / "Demo"; }
    std::filesystem::path autosaves() const { return project() / "Saved" / "Autosaves"; }
    // True only when the Autosaves folder exists and holds at least one entry. The error_code
    // overloads make a missing folder read as no autosave instead of throwing.
    bool has_autosave() const {
        std::error_code error;
        return std::filesystem::exists(autosaves(), error) && !std::filesystem::is_empty(autosaves(), error);
    }

    test::TempDir dir;
};

TEST_F(UnsavedWorkTest, ABakeIsSavedWithTheSectionThatPlaysItAndComesBackAfterARestart) {
    {
        EditorRun run(project());
        // Linking needs the sequence open and Manny's section selected, which is why kOpenDemo
        // comes first.
        ASSERT_TRUE(run.type(kOpenDemo + "bridge link\n", "is linked to Halvern")) << run.output();
        // Two bones: -1 marks root as having no parent, and pelvis names index 0, root, as its
        // parent.
        auto reply = run.post("/livelink?kind=skeleton", R"({"bones":["root","pelvis"],"parents":[-1,0]})");
        // Any 2xx status passes: 204 / 100 is 2, while 404 / 100 is 4.
        ASSERT_TRUE(reply && reply->status / 100 == 2) << (reply ? std::to_string(reply->status) + " " + reply->body : "no reply");
        reply = run.post("/livelink?kind=take&frames=2&fps=30", test::NumberedTake(2, 2));
        ASSERT_TRUE(reply && reply->status / 100 == 2) << (reply ? std::to_string(reply->status) + " " + reply->body : "no reply");
        ASSERT_TRUE(run.type("bridge bake\n", "Baked into A_Wave_Halvern")) << run.output();
        // The wait only catches the sequence's line, so the baked animation's Saved line is
        // searched in the whole output below.
        ASSERT_TRUE(run.type("save\n", "Saved /Game/Cinematics/LS_Demo\n")) << run.output();
        EXPECT_NE(run.output().find("Saved /Game/Characters/Mannequins/Anims/A_Wave_Halvern\n"), std::string::npos)
            << run.output();
        // Everything was saved, so quit is expected to exit with 0 with no answers supplied.
        EXPECT_EQ(run.quit_and_wait(), 0) << run.output();
    }
    // The first run's scope has ended and its process has exited, so this second run reads only
    // what was saved.
    EditorRun again(project());
    // After the restart the section plays the baked copy instead of A_Wave and is active again.
    EXPECT_TRUE(again.type(kOpenDemo, "  Manny: A_Wave_Halvern, row 0, 0.000 s to 2.000 s, active\n")) << again.output();
    EXPECT_EQ(again.quit_and_wait(), 0);
}

TEST_F(UnsavedWorkTest, ASaveWhileLinkedWritesTheSectionUnmutedAndTheCharacterAsUnlinkLeavesThem) {
    {
        EditorRun run(project());
        ASSERT_TRUE(run.type(kOpenDemo + "bridge link\n", "is linked to Halvern")) << run.output();
        ASSERT_TRUE(run.type("save\n", "Saved /Game/Cinematics/LS_Demo\n")) << run.output();
        // The running link is left as it was: still muted, still live.
        EXPECT_TRUE(run.type("sequencer select Manny\nactors\n", "LiveLinkInstance")) << run.output();
        // rfind takes the most recent section line, the one printed by the select just typed,
        // which must still read muted.
        EXPECT_NE(run.output().rfind("  Manny: A_Wave, row 0, 0.000 s to 2.000 s, muted\n"), std::string::npos)
            << run.output();
        // Answers no to whatever quit asks, so nothing is saved again. The exit status is not
        // checked.
        run.quit_and_wait("no\n");
    }
    std::string level;
    ASSERT_TRUE(host::read_text_file(project() / "Content" / "Maps" / "Demo.hlevel", level));
    // The saved level holds nothing of the link, so the character is written as unlinking would
    // leave it.
    EXPECT_EQ(level.find("LiveLink"), std::string::npos) << level;
    EditorRun again(project());
    // On restart the section plays A_Wave and is active, not muted as it was while linked.
    EXPECT_TRUE(again.type(kOpenDemo, "  Manny: A_Wave, row 0, 0.000 s to 2.000 s, active\n")) << again.output();
    EXPECT_EQ(again.quit_and_wait(), 0);
}

TEST_F(UnsavedWorkTest, WornGearIsSavedWithTheLevelAndComesBackAfterARestart) {
    {
        EditorRun run(project());
        ASSERT_TRUE(run.type(kWearGear, "1 piece of gear is on")) << run.output();
        ASSERT_TRUE(run.type("save\n", "Saved /Game/Maps/Demo\n")) << run.output();
        // The message shown on failure states the rule: once everything is saved, quit asks
        // nothing and exits with 0.
        EXPECT_EQ(run.quit_and_wait(), 0) << "nothing left unsaved, nothing asked: " << run.output();
    }
    EditorRun again(project());
    // The full actors line pins the gear's animation class and the component it follows, not just
    // the gear's presence.
    EXPECT_TRUE(again.type("actors\n", kGearLine + ", AnimationBlueprint, follows SkeletalMeshComponent0\n"))
        << again.output();
    EXPECT_EQ(again.quit_and_wait(), 0);
}

TEST_F(UnsavedWorkTest, QuitAsksAndIsAnsweredCancelNoOrYes) {
    // The prompt has no newline after it, so it is searched in the whole output rather than
    // awaited as a line.
    const std::string question = "Save changes to 1 asset before quitting?\n[yes/no/cancel] ";
    {
        EditorRun run(project());
        ASSERT_TRUE(run.type(kWearGear, "1 piece of gear is on")) << run.output();
        // Cancel keeps the editor running with the gear still unsaved, so a second quit can be
        // tried.
        ASSERT_TRUE(run.type("quit\ncancel\n", "Quit cancelled.")) << run.output();
        EXPECT_NE(run.output().find(question), std::string::npos) << run.output();
        // No drops the work: the run exits with 0 and prints nothing about an autosave.
        EXPECT_EQ(run.quit_and_wait("no\n"), 0) << run.output();
        EXPECT_EQ(run.output().find("Autosave"), std::string::npos) << "no means no autosave: " << run.output();
    }
    EXPECT_FALSE(has_autosave());
    {
        EditorRun run(project());
        // The second run starts with no gear and reports that no autosave is kept, so answering no
        // really discarded the work.
        ASSERT_TRUE(run.type("actors\nautosave\n", "No autosave is kept.")) << run.output();
        EXPECT_EQ(run.output().find(kGearLine), std::string::npos) << "the gear was discarded: " << run.output();
        ASSERT_TRUE(run.type(kWearGear, "1 piece of gear is on")) << run.output();
        // "maybe" is not accepted, and the question is asked again with the shorter prompt checked
        // below. Then yes saves the level before exiting.
        EXPECT_EQ(run.quit_and_wait("maybe\nyes\n"), 0) << run.output();
        EXPECT_NE(run.output().find("Answer yes, no or cancel: "), std::string::npos) << run.output();
        EXPECT_NE(run.output().find("Saved /Game/Maps/Demo\n"), std::string::npos) << run.output();
    }
    EditorRun again(project());
    EXPECT_TRUE(again.type("actors\n", kGearLine)) << again.output();
    EXPECT_EQ(again.quit_and_wait(), 0);
    // Quitting with yes saved the work, so no autosave is left behind.
    EXPECT_FALSE(has_autosave());
}

// Four ways a run ends with unsaved work and nobody to answer quit's question.
enum class Ending { EndOfInput, EndOfInputAfterExecFile, Sigterm, QuitWithoutStdin };

struct EndingCase {
    const char* name;
    Ending ending;
};

// Each case runs in its own temporary directory, so one case's autosave never shows up in the
// next.
TEST_F(UnsavedWorkTest, ARunEndedWithNobodyToAnswerKeepsItsWorkInAnAutosaveThatComesBack) {
    const EndingCase cases[] = {
        {"end of input", Ending::EndOfInput},
        {"end of input after an exec file", Ending::EndOfInputAfterExecFile},
        {"SIGTERM", Ending::Sigterm},
        {"quit with no console to answer", Ending::QuitWithoutStdin},
    };
    for (const EndingCase& ending : cases) {
        SCOPED_TRACE(ending.name);
        test::TempDir case_dir;
        const auto case_project = case_dir / "Demo";
        {
            std::vector<std::string> args;
            // Both exec cases put the gear commands in a file. The --no-stdin case also ends the
            // file with quit, so quit runs with no console to answer it.
            if (ending.ending == Ending::EndOfInputAfterExecFile || ending.ending == Ending::QuitWithoutStdin) {
                std::ofstream(case_dir / "wear.txt")
                    << kWearGear << (ending.ending == Ending::QuitWithoutStdin ? "quit\n" : "");
                args = {"--exec", (case_dir / "wear.txt").string()};
                if (ending.ending == Ending::QuitWithoutStdin) args.push_back("--no-stdin");
            }
            EditorRun run(case_project, args);
            // Only the EndOfInput and Sigterm cases have no arguments, so only they type the gear
            // through stdin.
            if (args.empty()) {
                ASSERT_TRUE(run.type(kWearGear, "1 piece of gear is on")) << run.output();
            }
            if (ending.ending == Ending::Sigterm) {
                run.process().signal(SIGTERM);
            } else {
                // Every ending except SIGTERM closes stdin.
                run.process().close_input();
            }
            // Every ending is expected to exit with 0 after writing the autosave, even the one
            // ended by SIGTERM.
            EXPECT_EQ(run.process().wait_for_exit(kWaitSeconds), 0) << run.output();
            EXPECT_NE(run.output().find("LogHalvernEditor: Warning: Nobody answered whether to save: 1 unsaved asset "
                                        "is kept in Saved/Autosaves/"),
                      std::string::npos)
                << run.output();
        }
        std::string log;
        // The same warning must also reach the log file on disk, not only the console output.
        ASSERT_TRUE(host::read_text_file(case_project / "Saved" / "Logs" / "HalvernEditor.log", log));
        EXPECT_NE(log.find("Nobody answered whether to save"), std::string::npos) << log;

        EditorRun again(case_project);
        // The next run announces the autosave at startup, with its asset count and the two
        // commands that settle it.
        EXPECT_NE(again.output().find("Unsaved changes from the last run are kept in Saved/Autosaves (1 asset): "
                                      "autosave restore brings them back, autosave discard drops them."),
                  std::string::npos)
            << again.output();
        // The line printed by "sequencer" with nothing open marks that the actors output has
        // arrived, so the check below for missing gear is not made too early.
        ASSERT_TRUE(again.type("actors\nsequencer\n", "Sequencer: no Level Sequence is open")) << again.output();
        // The gear is absent until it is restored, so the autosave was not written into Content.
        EXPECT_EQ(again.output().find(kGearLine), std::string::npos) << "Content was not written";
        // The restored level comes back marked unsaved, which is why the quit below must be
        // answered yes.
        ASSERT_TRUE(again.type("autosave restore\n", "Restored /Game/Maps/Demo (unsaved)")) << again.output();
        EXPECT_TRUE(again.type("actors\n", kGearLine)) << again.output();
        EXPECT_EQ(again.quit_and_wait("yes\n"), 0) << again.output();
    }
}

TEST_F(UnsavedWorkTest, AnAutosaveDiscardedIsNotOfferedAgain) {
    {
        EditorRun run(project());
        ASSERT_TRUE(run.type(kWearGear, "1 piece of gear is on")) << run.output();
        // Closing stdin with the gear unsaved leaves an autosave behind, as the Ending cases show.
        run.process().close_input();
        ASSERT_EQ(run.process().wait_for_exit(kWaitSeconds), 0) << run.output();
    }
    ASSERT_TRUE(has_autosave());
    {
        EditorRun run(project());
        // Discard reports how many packages it dropped and names each one.
        ASSERT_TRUE(run.type("autosave discard\n", "Discarded 1 autosaved package: /Game/Maps/Demo")) << run.output();
        EXPECT_EQ(run.quit_and_wait(), 0);
    }
    EXPECT_FALSE(has_autosave());
    EditorRun again(project());
    ASSERT_TRUE(again.type("autosave\n", "No autosave is kept.")) << again.output();
    // Once discarded, nothing is offered at startup either.
    EXPECT_EQ(again.output().find("Unsaved changes from the last run"), std::string::npos) << again.output();
    EXPECT_EQ(again.quit_and_wait(), 0);
}

// The faults reach the program through its environment, which it inherits.
class ScopedEnvironment {
public:
    // Overwrites any existing value. The destructor removes the variable so it does not reach
    // editors started by later tests.
    ScopedEnvironment(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
    ~ScopedEnvironment() { unsetenv(name_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // Only the pointer is kept, so the name must outlive this object. Every use here passes a
    // string literal.
    const char* name_;
};

TEST_F(UnsavedWorkTest, AKillWhileTheAutosaveIsWrittenLeavesNoOfferAndTheProjectAsItWas) {
    std::string level_before;
    {
        // The variable must be set before the editor starts, since the editor inherits it, and it
        // stays set until after the run is killed. With this value the editor is expected to stop
        // partway through writing into Saved/Autosaves.
        const ScopedEnvironment faults("HALVERN_FILE_FAULTS", "pause=Saved/Autosaves");
        EditorRun run(project());
        // The level is read right after startup, before any change, as the baseline to compare
        // against after the kill.
        ASSERT_TRUE(host::read_text_file(project() / "Content" / "Maps" / "Demo.hlevel", level_before));
        ASSERT_TRUE(run.type(kWearGear, "1 piece of gear is on")) << run.output();
        // Closing stdin starts the autosave, which the fault then pauses partway through.
        run.process().close_input();
        ASSERT_TRUE(run.process().wait_for_line("file fault: paused writing", kWaitSeconds)) << run.output();
        run.process().signal(SIGKILL);
        // A process killed by SIGKILL is expected to report 128 plus the signal number as its exit
        // status.
        EXPECT_EQ(run.process().wait_for_exit(kWaitSeconds), 128 + SIGKILL);
    }
    EditorRun again(project());
    ASSERT_TRUE(again.type("autosave\n", "No autosave is kept.")) << again.output();
    EXPECT_EQ(again.output().find("Unsaved changes from the last run"), std::string::npos) << again.output();
    EXPECT_FALSE(has_autosave()) << "the half-written autosave is gone";
    std::string level_after;
    ASSERT_TRUE(host::read_text_file(project() / "Content" / "Maps" / "Demo.hlevel", level_after));
    // The level file is unchanged byte for byte, so the interrupted autosave never touched the
    // project's content.
    EXPECT_EQ(level_after, level_before);
    EXPECT_EQ(again.quit_and_wait(), 0);
}

}  // namespace
