// Record with Take Recorder: the web app's Live Link subject among Take
// Recorder's sources, once.
#include "Support/TestEditor.h"

#include "Host/TakeRecorder/TakeRecorder.h"
#include "Host/Ui/Notifications.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using host::takes::kLiveLinkSourceClassPath;
using test::TempDir;
using test::TestEditor;

// Checks the command that opens Take Recorder with the web app's Live Link subject as a source.
// Run twice, it leaves one source for Halvern. A source already there for another subject does not
// count. Without either plugin it fails with a toast and adds nothing. Each test builds a
// TestEditor in its own temporary project, runs the command through the module or the console,
// then reads the newest toast and the text printed by the takerecorder console command.
constexpr const char* Ready =
    "Take Recorder records Halvern's Live Link stream: press Record there while Halvern plays (Stream to Unreal on).";
// Expected failure toast text, shared by every case of the last test.
constexpr const char* Unavailable =
    "Take Recorder is not available: turn on the Take Recorder and Live Link plugins (Edit > Plugins).";

// Reads the newest notification; it assumes at least one was raised, as back() on an empty list is
// undefined.
const host::ui::NotificationInfo& LastToast() { return host::ui::notifications().all().back().info; }

// Captures what the takerecorder console command prints: the panel state and each source with its
// SubjectName.
std::string Listing() {
    std::ostringstream Out;
    host::console().execute("takerecorder", Out);
    return Out.str();
}

TEST(TakeRecorderTest, TwiceGivesOneLiveLinkSourceForHalvern) {
    TempDir Project;
    TestEditor Editor(Project.path(), {.take_recorder = true});
    // The second run must find the existing Halvern source rather than add another, and still
    // report success with the same toast.
    for (int Time = 0; Time < 2; ++Time) {
        Editor.module().OpenTakeRecorderWithLiveLink();
        EXPECT_EQ(LastToast().text.to_string(), Ready);
        EXPECT_EQ(LastToast().state, host::ui::CompletionState::Success);
        EXPECT_EQ(LastToast().expire_duration, 5.0);
    }
    EXPECT_EQ(Listing(), "Take Recorder: panel open, 1 source\n  1. TakeRecorderLiveLinkSource  SubjectName=Halvern\n");
}

TEST(TakeRecorderTest, ASourceForAnotherSubjectIsNoSourceForHalvern) {
    TempDir Project;
    TestEditor Editor(Project.path(), {.take_recorder = true});
    const auto* SourceClass = host::takes::find_source_class(kLiveLinkSourceClassPath);
    ASSERT_NE(SourceClass, nullptr);
    auto& Sources = host::takes::open_take_recorder_panel()->get_sources();
    // A Live Link source added by hand and pointed at another subject, so the command has to match
    // on SubjectName, not just on the source class.
    SourceClass->find_property("SubjectName")->set_value(Sources.add_source(*SourceClass), "Other");
    std::ostringstream Out;
    // This time the command goes through the console rather than the module call, and it too must
    // end in the Ready toast.
    ASSERT_TRUE(host::console().execute("bridge take-recorder", Out));
    EXPECT_EQ(LastToast().text.to_string(), Ready);
    // The foreign source stays first and the Halvern source is appended after it.
    EXPECT_EQ(Listing(),
              "Take Recorder: panel open, 2 sources\n"
              "  1. TakeRecorderLiveLinkSource  SubjectName=Other\n"
              "  2. TakeRecorderLiveLinkSource  SubjectName=Halvern\n");
}

TEST(TakeRecorderTest, WithoutTakeRecorderOrLiveLinkItFailsAndAddsNothing) {
    struct FCase {
        const char* Name;
        bool bTakeRecorder;
        bool bLiveLink;
    };
    const FCase Cases[] = {
        {"no Take Recorder", false, true}, {"Take Recorder without Live Link", true, false}, {"neither", false, false}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TempDir Project;
        TestEditor Editor(Project.path(), {.live_link = Case.bLiveLink, .take_recorder = Case.bTakeRecorder});
        Editor.module().OpenTakeRecorderWithLiveLink();
        EXPECT_EQ(LastToast().text.to_string(), Unavailable);
        EXPECT_EQ(LastToast().state, host::ui::CompletionState::Fail);
        EXPECT_EQ(LastToast().expire_duration, 8.0);
        // With Take Recorder loaded the panel still opens, empty; without it the takerecorder
        // console command is not registered at all.
        if (Case.bTakeRecorder) {
            EXPECT_EQ(Listing(), "Take Recorder: panel open, 0 sources\n");
        } else {
            EXPECT_EQ(host::console().find("takerecorder"), nullptr);
        }
    }
}

}  // namespace
