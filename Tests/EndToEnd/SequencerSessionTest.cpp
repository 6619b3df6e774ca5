// A Sequencer session typed into the running editor: open the demo sequence,
// select Manny's section, scrub, play and pause, and ask for a bake with
// nothing linked.
#include "Support/ChildProcess.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// Every wait on the editor process, whether for a line or for its exit, gives up after this many
// seconds.
constexpr double kWaitSeconds = 30.0;

TEST(SequencerSessionTest, TheDemoSequenceIsDrivenFromTheConsole) {
    test::TempDir Project;
    test::ChildProcess Editor(HALVERN_EDITOR_BINARY,
                              {"--project", (Project.path() / "Demo").string(), "--stand-in-port"});
    // Commands are typed only once the editor reports its bridge listening. On failure the whole
    // output is printed to show how far startup got.
    ASSERT_TRUE(Editor.wait_for_line("Halvern Bridge listening on", kWaitSeconds)) << Editor.output();

    // Two commands go in one write, and only the reply to the second one is awaited.
    ASSERT_TRUE(Editor.write_input("sequencer open /Game/Cinematics/LS_Demo\nsequencer select Manny\n"));
    // Manny's section is printed as its animation, row, start and end time with three decimals,
    // and whether it is active.
    ASSERT_TRUE(Editor.wait_for_line("  Manny: A_Wave, row 0, 0.000 s to 2.000 s, active\n", kWaitSeconds))
        << Editor.output();
    ASSERT_TRUE(Editor.write_input("sequencer time 1.5\n"));
    ASSERT_TRUE(Editor.wait_for_line("Playhead: 1.500 s\n", kWaitSeconds)) << Editor.output();
    // The speed is set before play, so the playing state already reports speed 2. The paused state
    // below keeps that speed.
    ASSERT_TRUE(Editor.write_input("sequencer speed 2\nsequencer play\n"));
    ASSERT_TRUE(Editor.wait_for_line("State: playing, speed 2\n", kWaitSeconds)) << Editor.output();
    ASSERT_TRUE(Editor.write_input("sequencer pause\n"));
    ASSERT_TRUE(Editor.wait_for_line("State: paused, speed 2\n", kWaitSeconds)) << Editor.output();

    ASSERT_TRUE(Editor.write_input("bridge bake\n"));
    // Asking for a bake with no section linked is refused with this message instead of baking.
    ASSERT_TRUE(Editor.wait_for_line("Link a Sequencer section to Halvern first.\n", kWaitSeconds)) << Editor.output();
    ASSERT_TRUE(Editor.write_input("quit\n"));
    EXPECT_EQ(Editor.wait_for_exit(kWaitSeconds), 0);
}

}  // namespace
