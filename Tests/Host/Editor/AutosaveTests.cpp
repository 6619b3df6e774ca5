// Autosaves: unsaved work written beside the project (never into Content),
// offered at the next start, restored as unsaved changes or discarded; a
// half-written autosave is never offered.
#include "Support/TempDir.h"

#include "Host/Assets/AnimSequence.h"
#include "Host/Core/Files.h"
#include "Host/Core/Log.h"
#include "Host/Editor/DefaultProject.h"
#include "Host/Editor/Editor.h"
#include "Host/World/WorldUndo.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

// Drives the editor through several runs on one temporary project to check autosaves from end to
// end. The fixture's autosave_two_changes opens a first run, snapshots the saved wave and level
// files, dirties both packages and writes an autosave, returning its folder. Each test then opens
// a fresh EditorRun on the same folder, where the offer, restore, discard or cleanup happens at
// start or through console lines. Runs share nothing in memory, so state passes from one run to
// the next only through the project's files.
const std::string kWavePath = std::string(host::kDefaultWavePackage) + ".A_Wave";
// The exact LogInit message expected at the start after autosave_two_changes; its "2 assets" are
// the wave and the level that method dirties.
const std::string kOffer =
    "Unsaved changes from the last run are kept in Saved/Autosaves (2 assets): autosave restore brings them back, "
    "autosave discard drops them.";

// The x of the first bone's first position key: a change the package keeps.
double& first_key(host::assets::AnimSequence& animation) {
    // at throws std::out_of_range instead of reading past an empty track, so a wave without tracks
    // or keys fails the test loudly.
    return animation.data.bone_tracks.at(0).positions.at(0).x;
}

// One run of the editor on the project folder.
class EditorRun {
public:
    // A failed open is only a non-fatal expectation carrying the error text, since a constructor
    // cannot use ASSERT's early return.
    explicit EditorRun(const std::filesystem::path& dir) : editor_({.project_dir = dir, .echo_log = false}) {
        std::string error;
        EXPECT_TRUE(editor_.open_project(error)) << error;
    }
    host::Editor& operator*() { return editor_; }
    host::Editor* operator->() { return &editor_; }

    // Each line gets its own stream, so the returned text is only what that one command printed.
    std::string run(const std::string& line) {
        std::ostringstream out;
        editor_.console_manager.execute(line, out);
        return out.str();
    }
    std::shared_ptr<host::assets::AnimSequence> wave() {
        return editor_.asset_registry.find_as<host::assets::AnimSequence>(kWavePath);
    }
    std::shared_ptr<host::world::SceneComponent> manny() {
        // Needs the level to hold an actor labelled Manny; its first component is the one whose
        // world transform the tests move and read back.
        return editor_.world.find_actor_by_label("Manny")->components().at(0);
    }
    // Two unsaved changes: the wave's length and Manny's place in the level.
    void change_wave_and_move_manny() {
        // Setting the key alone dirties nothing; mark_package_dirty is what makes the wave count
        // as unsaved and so go into the autosave.
        first_key(*wave()) = 7;
        editor_.asset_registry.mark_package_dirty(*wave());
        // The level is never marked dirty by hand, so its place among the two autosaved packages
        // comes from this transaction, with record_modify called before the translation changes.
        host::ScopedTransaction transaction(editor_.transaction_buffer, "Move");
        host::world::record_modify(editor_.transaction_buffer, manny());
        manny()->world_transform.translation.x = 250;
    }

private:
    host::Editor editor_;
};

class AutosaveTest : public ::testing::Test {
protected:
    std::filesystem::path project() const { return dir / "Demo"; }
    std::filesystem::path content_file(const std::string& relative) const { return project() / "Content" / relative; }
    std::string read(const std::filesystem::path& file) const {
        std::string text;
        EXPECT_TRUE(host::read_text_file(file, text)) << file;
        return text;
    }
    // Makes the project, changes two packages and autosaves them, as a run
    // that ended without an answer does; returns the autosave folder.
    std::filesystem::path autosave_two_changes() {
        // The first run lives only inside this method, so its editor is destroyed before any test
        // opens the next run.
        EditorRun first(project());
        // Snapshots taken just after the project opens, so later reads can show Content was left
        // exactly as saved.
        wave_before = read(wave_file);
        level_before = read(level_file);
        first.change_wave_and_move_manny();
        const auto result = first->autosaves.write();
        EXPECT_EQ(result.failed, std::vector<std::string>{});
        EXPECT_EQ(result.saved.size(), 2u);
        return result.dir;
    }

    test::TempDir dir;
    // Both paths are built while members initialize; dir is declared first, so it already exists
    // when content_file uses it.
    std::filesystem::path wave_file = content_file("Characters/Mannequins/Anims/A_Wave.hasset");
    std::filesystem::path level_file = content_file("Maps/Demo.hlevel");
    std::string wave_before;
    std::string level_before;
};

TEST_F(AutosaveTest, AnAutosaveIsOfferedRestoredAsUnsavedChangesAndSavedIntoContent) {
    const auto folder = autosave_two_changes();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.parent_path(), project() / "Saved" / "Autosaves");
    EXPECT_TRUE(std::filesystem::exists(folder / "Autosave.json"));
    EXPECT_EQ(read(wave_file), wave_before) << "Content is never written by an autosave";
    EXPECT_EQ(read(level_file), level_before);

    {
    // The capture starts before the run opens so the start's LogInit messages are caught; back()
    // takes the last of them.
    host::LogCapture log;
    EditorRun second(project());
    EXPECT_EQ(log.texts("LogInit").back(), kOffer);
    EXPECT_EQ(second.run("autosave"), "  /Game/Characters/Mannequins/Anims/A_Wave\n  /Game/Maps/Demo\n");
    // Listing the autosave changes nothing: the wave still holds its saved key.
    EXPECT_NE(first_key(*second.wave()), 7);

    EXPECT_EQ(second.run("autosave restore"),
              "Restored /Game/Characters/Mannequins/Anims/A_Wave (unsaved)\nRestored /Game/Maps/Demo (unsaved)\n");
    EXPECT_EQ(first_key(*second.wave()), 7);
    EXPECT_EQ(second.manny()->world_transform.translation.x, 250);
    EXPECT_EQ(second->world.actors().size(), 1u) << "the level's actors were replaced, not added to";
    EXPECT_TRUE(second->asset_registry.is_package_dirty(host::kDefaultWavePackage));
    EXPECT_TRUE(second->asset_registry.is_package_dirty("/Game/Maps/Demo"));
    // Once every package is restored, the folder itself is removed, list included.
    EXPECT_FALSE(std::filesystem::exists(folder)) << "nothing left in it";
    EXPECT_EQ(second.run("autosave"), "No autosave is kept.\n");

    // save writes the restored dirty packages to Content; the block then closes this run so the
    // third run reads them back from disk.
    EXPECT_EQ(second.run("save"), "Saved /Game/Characters/Mannequins/Anims/A_Wave\nSaved /Game/Maps/Demo\n");
    }
    EditorRun third(project());
    EXPECT_EQ(first_key(*third.wave()), 7);
    EXPECT_EQ(third.manny()->world_transform.translation.x, 250);
}

TEST_F(AutosaveTest, APackageChangedOnDiskSinceIsSkippedAndKeptUntilRestoreAll) {
    const auto folder = autosave_two_changes();
    {
        // A run between the autosave and the restore saves the wave as 9, so its file on disk no
        // longer matches what was there when the autosave was written.
        EditorRun between(project());
        first_key(*between.wave()) = 9;
        between->asset_registry.mark_package_dirty(*between.wave());
        ASSERT_EQ(between.run("save"), "Saved /Game/Characters/Mannequins/Anims/A_Wave\n");
    }
    EditorRun later(project());
    EXPECT_EQ(later.run("autosave restore"),
              "Restored /Game/Maps/Demo (unsaved)\n"
              "Skipped /Game/Characters/Mannequins/Anims/A_Wave: its package changed on disk since the autosave "
              "(autosave restore --all takes it)\n");
    // Only the level was restored; the wave keeps the newer 9 saved in between.
    EXPECT_EQ(first_key(*later.wave()), 9);
    EXPECT_TRUE(std::filesystem::exists(folder / "Autosave.json")) << "the skipped package stays, with its list";
    EXPECT_EQ(later.run("autosave"), "  /Game/Characters/Mannequins/Anims/A_Wave\n");

    // --all takes the skipped package over the newer save, and with nothing left the folder goes.
    EXPECT_EQ(later.run("autosave restore --all"), "Restored /Game/Characters/Mannequins/Anims/A_Wave (unsaved)\n");
    EXPECT_EQ(first_key(*later.wave()), 7);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(AutosaveTest, DiscardDropsTheAutosaveAndLeavesTheProjectAsSaved) {
    const auto folder = autosave_two_changes();
    EditorRun second(project());
    EXPECT_EQ(second.run("autosave discard"),
              "Discarded 2 autosaved packages: /Game/Characters/Mannequins/Anims/A_Wave, /Game/Maps/Demo\n");
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(second.run("autosave restore"), "No autosave is kept.\n");
    EXPECT_TRUE(second->asset_registry.dirty_packages().empty());
    EXPECT_EQ(read(wave_file), wave_before);
    EXPECT_EQ(second.run("autosave maybe"), "Usage: autosave [restore [--all]|discard]\n");
}

TEST_F(AutosaveTest, AFolderWithoutItsListIsNeverOfferedAndGoesAtTheNextStart) {
    const auto folder = autosave_two_changes();
    std::filesystem::remove(folder / "Autosave.json");  // as a run killed before the list was written leaves it
    host::LogCapture log;
    EditorRun second(project());
    // Every LogInit message is checked, not just the last, so an offer anywhere in the start fails
    // the test.
    for (const auto& text : log.texts("LogInit")) EXPECT_EQ(text.find("Unsaved changes"), std::string::npos) << text;
    // The folder without its list is removed at start, and Content stays as saved.
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(second.run("autosave"), "No autosave is kept.\n");
    EXPECT_EQ(read(wave_file), wave_before);
    EXPECT_EQ(read(level_file), level_before);
}

TEST_F(AutosaveTest, NothingDirtyWritesNoAutosave) {
    EditorRun run(project());
    const auto result = run->autosaves.write();
    EXPECT_TRUE(result.dir.empty());
    EXPECT_TRUE(result.saved.empty());
    // Passes when the Autosaves folder is missing or empty, so a write with nothing dirty may
    // leave the folder but must leave nothing in it.
    EXPECT_FALSE(std::filesystem::exists(project() / "Saved" / "Autosaves") &&
                 !std::filesystem::is_empty(project() / "Saved" / "Autosaves"));
}

}  // namespace
