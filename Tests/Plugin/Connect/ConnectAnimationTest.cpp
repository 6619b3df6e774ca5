// Connecting an Animation Sequence live: its copy as it was, sending it to
// the web app, writing every take into it, putting the copy back and
// deleting the copies.
#include "ConnectTestSupport.h"

#include "Plugin/LiveLink/LiveLinkTestSupport.h"

#include "Host/Assets/PackageFormat.h"
#include "Host/Core/Log.h"
#include "Host/Json/Json.h"

#include <algorithm>

namespace {

using namespace test;
using host::assets::AnimSequence;

// Tests connecting an Animation Sequence to the web app. bridge connect, or
// Link().ConnectAnimation, makes an _BeforeHalvern copy in the animation's folder, queues the
// animation in the outbox and puts it into the link document. Takes posted to /livelink then
// overwrite its data, bridge restore copies the backup back, and bridge delete-backups removes
// copies other than the connected animation's. The fixture adds Find, a typed registry lookup, and
// helpers that post a two-bone skeleton and a numbered take; a test sends the skeleton before any
// take. Deletions are answered ahead of time with confirm yes or confirm no.
class ConnectAnimationTest : public ConnectTest {
protected:
    std::shared_ptr<AnimSequence> Find(const std::string& Path) { return Registry().find_as<AnimSequence>(Path); }

    // The web app's skeleton: the mannequin's pelvis and a bone it lacks.
    void SendSkeleton() {
        const auto Reply =
            Editor.call("POST", "/livelink?kind=skeleton", R"({"bones":["pelvis","tail"],"parents":[-1,0]})");
        ASSERT_TRUE(Reply);
        ASSERT_EQ(Reply->status, 200) << Reply->body;
    }

    // The body comes from NumberedTake, whose pelvis x follows the frame index; the reply is
    // returned unchecked so callers can assert on refusals as well as successes.
    std::optional<HttpReply> SendTake(int Frames, int Fps) {
        return Editor.call("POST",
                           "/livelink?kind=take&frames=" + std::to_string(Frames) + "&fps=" + std::to_string(Fps),
                           NumberedTake(Frames, 2));
    }
};

TEST_F(ConnectAnimationTest, ConnectingKeepsACopySendsTheAnimationAndTheDocumentFollowsIt) {
    const auto Run = AddAnimation("A_Run", 30);
    const std::string Shown = Console("bridge connect /Game/Anims/A_Run");
    EXPECT_EQ(Shown,
              "A_Run is connected to Halvern: each edit there goes into it as it settles (Play in Editor shows it). A "
              "copy as it was: A_Run_BeforeHalvern.\n");
    EXPECT_EQ(host::ui::notifications().all().back().info.buttons.size(), 1u) << "Open Halvern";

    // The copy is named after the asset plus _BeforeHalvern and keeps the 30 frames the animation
    // had.
    const auto Copy = Find("/Game/Anims/A_Run_BeforeHalvern.A_Run_BeforeHalvern");
    ASSERT_NE(Copy, nullptr);
    EXPECT_EQ(Copy->data.number_of_frames, 30);
    EXPECT_EQ(Link().GetBackupPath(), Copy->object_path());
    EXPECT_EQ(Link().GetAsset(), Run);

    // The animation is queued once for the web app, flagged as a link.
    const host::Json Items = GetJson("/outbox")["items"];
    ASSERT_EQ(Items.size(), 1u);
    EXPECT_EQ(Items[0]["asset"], Run->object_path());
    EXPECT_EQ(Items[0]["link"], true);

    const host::Json Document = GetJson("/livelink?kind=clock");
    EXPECT_EQ(Document["link"]["kind"], "asset");
    EXPECT_EQ(Document["link"]["anim"], "A_Run");
    // The document's link and the outbox item share one id.
    EXPECT_EQ(Document["link"]["id"], Items[0]["id"]);
    EXPECT_EQ(Document["link"]["character"], "SKM_Manny");
    EXPECT_EQ(Document["link"]["range"], "loop");
    EXPECT_EQ(Document["active"], false) << "an animation has no playhead";
}

TEST_F(ConnectAnimationTest, ConnectingAgainKeepsTheFirstCopyAndAnotherFolderGetsItsOwn) {
    const auto Run = AddAnimation("A_Run", 30);
    ASSERT_TRUE(Editor.server().IsRunning());
    host::Text Error;
    ASSERT_TRUE(Link().ConnectAnimation(Run, Error));
    // An edit after the first connect lets the test see that reconnecting does not refresh the
    // copy.
    Run->data.number_of_frames = 5;  // an edit after the first connection
    ASSERT_TRUE(Link().ConnectAnimation(Run, Error));
    // The copy still holds the original 30 frames, and no numbered _1 copy appears: reconnecting
    // reuses the first copy.
    EXPECT_EQ(Find("/Game/Anims/A_Run_BeforeHalvern.A_Run_BeforeHalvern")->data.number_of_frames, 30);
    EXPECT_EQ(Find("/Game/Anims/A_Run_BeforeHalvern_1.A_Run_BeforeHalvern_1"), nullptr);

    // A same-named animation in another folder gets its own copy there, and the link moves to it.
    const auto Twin = AddAnimation("A_Run", 12, "/Game/Other");
    ASSERT_TRUE(Link().ConnectAnimation(Twin, Error));
    const auto TwinCopy = Find("/Game/Other/A_Run_BeforeHalvern.A_Run_BeforeHalvern");
    ASSERT_NE(TwinCopy, nullptr);
    EXPECT_EQ(TwinCopy->data.number_of_frames, 12);
    EXPECT_EQ(Link().GetAsset(), Twin);
}

TEST_F(ConnectAnimationTest, OnlyTheProjectsOwnAnimationsOnASkeletonConnect) {
    const struct {
        const char* Folder;
        const char* Expected;
    } Cases[] = {
        {"/Engine/Animations",
         "That animation is not the project's own (an engine or plugin asset): duplicate it into "
         "the project first."},
        {"/HalvernBridge/Anims",
         "That animation is not the project's own (an engine or plugin asset): duplicate it "
         "into the project first."},
        {"/GameplayKit/Anims",
         "That animation is not the project's own (an engine or plugin asset): duplicate it "
         "into the project first."},
    };
    host::Text Error;
    // Each of these folders outside /Game is refused with the same message.
    for (const auto& Case : Cases) {
        const auto Foreign = AddAnimation("A_Idle", 10, Case.Folder);
        EXPECT_FALSE(Link().ConnectAnimation(Foreign, Error)) << Case.Folder;
        EXPECT_EQ(Error.to_string(), Case.Expected) << Case.Folder;
    }
    const auto Bare = AddAnimation("A_Bare", 10);
    // An animation without a skeleton is refused with its own message.
    Bare->skeleton = nullptr;
    EXPECT_FALSE(Link().ConnectAnimation(Bare, Error));
    EXPECT_EQ(Error.to_string(), "Pick an Animation Sequence on a Skeleton.");
    EXPECT_FALSE(Link().IsActive());
    // No refused attempt may leave a copy behind, checked over every asset name in the registry.
    for (const auto& Data : Registry().all_assets()) {
        EXPECT_EQ(Data.asset_name.find("_BeforeHalvern"), std::string::npos) << "no copy of a refused animation";
    }

    // With nothing named, or with a path that is no animation, the console asks for a selection.
    EXPECT_EQ(Console("bridge connect"), "Select an Animation Sequence in the Content Browser, then Connect.\n");
    EXPECT_EQ(Console("bridge connect /Game/Anims/Nothing"),
              "Select an Animation Sequence in the Content Browser, then Connect.\n");
    // A mesh and an animation are given: the mesh is skipped and the first animation, A_Bare, is
    // the one checked.
    EXPECT_EQ(Console("bridge connect /Game/Characters/Mannequins/Meshes/SKM_Manny /Game/Anims/A_Bare"),
              "Pick an Animation Sequence on a Skeleton.\n")
        << "the first animation of the selection";
    // Stopping the bridge makes the command refuse with this message even for A_Bare, so the
    // running check comes before the skeleton check.
    Editor.module().ToggleBridge();
    EXPECT_EQ(Console("bridge connect /Game/Anims/A_Bare"), "Start the bridge first: Tools > Halvern Bridge.\n");
}

TEST_F(ConnectAnimationTest, TakesGoIntoTheConnectedAnimationEvenWithTakesOff) {
    // With playing takes off, a take is accepted only once an animation is connected.
    GetMutableDefault<UHalvernBridgeSettings>()->bPlayTakes = false;
    const auto Run = AddAnimation("A_Run", 30);
    SendSkeleton();
    auto Reply = SendTake(10, 30);
    ASSERT_TRUE(Reply);
    EXPECT_EQ(Reply->status, 400) << "takes are off and nothing is connected";

    ASSERT_EQ(Console("bridge connect /Game/Anims/A_Run").find("A_Run is connected"), 0u);
    host::LogCapture Log;
    // 10 frames at 24 fps: the animation gets 10 keys, number_of_frames 9 and a 24/1 rate.
    Reply = SendTake(10, 24);
    ASSERT_TRUE(Reply);
    EXPECT_EQ(Reply->status, 204) << Reply->body;
    EXPECT_EQ(Run->data.number_of_frames, 9) << "a shorter take shortens the animation";
    EXPECT_EQ(Run->data.frame_rate, (host::assets::FrameRate{24, 1}));
    const auto* Pelvis = Run->data.find_track("pelvis");
    ASSERT_NE(Pelvis, nullptr);
    // Key 7 holds x 7 because the numbered take writes the frame index into pelvis x.
    ASSERT_EQ(Pelvis->positions.size(), 10u);
    EXPECT_FLOAT_EQ(static_cast<float>(Pelvis->positions[7].x), 7.0f);
    EXPECT_EQ(Run->data.find_track("tail"), nullptr) << "the skeleton has no tail";
    // The log counts only the matched bone, 1 of the take's 2, and the take's 10 frames.
    const auto Lines = Log.texts("LogHalvernBridge");
    EXPECT_NE(std::find(Lines.begin(), Lines.end(), "Halvern's edit is in A_Run (1 bones, 10 frames at 24 fps)."),
              Lines.end());
    // The edited animation is marked dirty but not saved.
    EXPECT_TRUE(Registry().is_package_dirty(Run->package_name()));
}

TEST_F(ConnectAnimationTest, PuttingBackNeedsTheConnectionAndItsCopy) {
    // Before any connection there is nothing to restore.
    EXPECT_EQ(Console("bridge restore"), "There is no copy of the animation as it was to put back.\n");
    const auto Run = AddAnimation("A_Run", 30);
    const auto Original = Run->data;
    Console("bridge connect /Game/Anims/A_Run");
    SendSkeleton();
    // 4 keys at 60 fps leave number_of_frames at 3, one fewer than the keys, as with the 10-key
    // take above.
    ASSERT_EQ(SendTake(4, 60)->status, 204);
    ASSERT_EQ(Run->data.number_of_frames, 3);

    // Restoring copies frame count, rate and tracks back from the backup, and the connection
    // stays.
    EXPECT_EQ(Console("bridge restore"), "A_Run is as it was before Halvern again (from A_Run_BeforeHalvern).\n");
    EXPECT_EQ(Run->data.number_of_frames, Original.number_of_frames);
    EXPECT_EQ(Run->data.frame_rate, Original.frame_rate);
    ASSERT_EQ(Run->data.bone_tracks.size(), 1u);
    EXPECT_EQ(Run->data.bone_tracks[0].rotations, Original.bone_tracks[0].rotations);
    EXPECT_TRUE(Link().IsActive()) << "the link stays";

    Console("confirm yes");
    // Once the backup is deleted, with the confirmation answered beforehand, there is nothing left
    // to restore.
    ASSERT_EQ(host::assets::asset_tools().delete_assets({Link().GetBackupPath()}), 1);
    EXPECT_EQ(Console("bridge restore"), "There is no copy of the animation as it was to put back.\n");
}

TEST_F(ConnectAnimationTest, DeletingBackupsKeepsTheConnectedAnimationsCopyAndSaysSo) {
    EXPECT_EQ(Console("bridge delete-backups"), "No _BeforeHalvern copies in the project.\n");
    AddAnimation("A_Run", 30);
    AddAnimation("A_Jump", 20);
    AddAnimation("A_Walk", 20, "/Game/Anims/Deep");
    Console("bridge connect /Game/Anims/Deep/A_Walk");
    Console("bridge connect /Game/Anims/A_Jump");
    // A_Run is connected last, so its copy is the one kept.
    Console("bridge connect /Game/Anims/A_Run");

    // Declining the confirmation deletes nothing.
    Console("confirm no");
    EXPECT_EQ(Console("bridge delete-backups"), "Nothing deleted.\n");
    Console("confirm yes");
    EXPECT_EQ(Console("bridge delete-backups"),
              "Deleted 2 _BeforeHalvern copies. The connected animation's copy stays.\n");
    EXPECT_NE(Find("/Game/Anims/A_Run_BeforeHalvern.A_Run_BeforeHalvern"), nullptr);
    EXPECT_EQ(Find("/Game/Anims/A_Jump_BeforeHalvern.A_Jump_BeforeHalvern"), nullptr);
    EXPECT_EQ(Find("/Game/Anims/Deep/A_Walk_BeforeHalvern.A_Walk_BeforeHalvern"), nullptr);
    EXPECT_NE(Find("/Game/Anims/A_Jump.A_Jump"), nullptr) << "only copies go";

    // With only the kept copy left, nothing is deleted.
    EXPECT_EQ(Console("bridge delete-backups"),
              "Only the connected animation's copy was found; it stays while connected.\n");
    // Once unlinked, the last copy is no longer held back, and the message uses the singular.
    EXPECT_EQ(Console("bridge unlink"), "Unlinked: A_Run no longer takes Halvern's edits.\n");
    Console("confirm yes");
    EXPECT_EQ(Console("bridge delete-backups"), "Deleted 1 _BeforeHalvern copy.\n");
}

}  // namespace

namespace {

// A take sent to A_Wave: its frame count, its rate and, for bones the take lacks, which old key
// each new key must match.
struct WholeTrackCase {
    const char* Name;
    int Frames;
    int Fps;
    // The key of the animation as it was that new frame Frame holds.
    std::size_t (*OldKey)(std::size_t Frame);
};

// Each case connects and restores A_Wave first, so it starts from its 60 frames whatever the
// previous case's take left. Pelvis then comes from the take, while lowerarm_r, which the take's
// skeleton lacks, is resampled from the old keys at the take's times. At 15 fps new key k falls at
// k/15 s, which is old key 2k at 30 fps. Past the old end, new keys hold old key 60.
TEST_F(ConnectAnimationTest, EveryTrackHoldsOneKeyPerFrameAfterATakeTheOthersKeepTheirTimes) {
    // A_Wave: 61 keys at 30 fps, one track per bone of the mannequin.
    const WholeTrackCase Cases[] = {
        {"shorter, same rate", 10, 30, [](std::size_t Frame) { return Frame; }},
        {"half the rate", 10, 15, [](std::size_t Frame) { return 2 * Frame; }},
        {"longer than the animation", 90, 30, [](std::size_t Frame) { return std::min<std::size_t>(Frame, 60); }},
    };
    const std::string Path = "/Game/Characters/Mannequins/Anims/A_Wave";
    SendSkeleton();
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const auto Wave = Find(Path + ".A_Wave");
        ASSERT_NE(Wave, nullptr);
        ASSERT_EQ(Console("bridge connect " + Path).find("A_Wave is connected"), 0u);
        // Restoring after connecting puts A_Wave back to its backup, undoing the previous case's
        // take.
        ASSERT_TRUE(Console("bridge restore").find("as it was before Halvern again") != std::string::npos);
        const host::assets::AnimationDataModel Before = Wave->data;
        ASSERT_GT(Before.bone_tracks.size(), 20u);
        ASSERT_EQ(Before.number_of_frames, 60);

        const auto Reply = SendTake(Case.Frames, Case.Fps);
        ASSERT_TRUE(Reply);
        ASSERT_EQ(Reply->status, 204) << Reply->body;

        const auto Keys = static_cast<std::size_t>(Case.Frames);
        // Every bone track, not just pelvis, is rewritten to exactly Frames keys of position,
        // rotation and scale.
        ASSERT_EQ(Wave->data.number_of_keys(), Case.Frames);
        ASSERT_EQ(Wave->data.bone_tracks.size(), Before.bone_tracks.size());
        for (const auto& Track : Wave->data.bone_tracks) {
            ASSERT_EQ(Track.positions.size(), Keys) << Track.bone_name;
            ASSERT_EQ(Track.rotations.size(), Keys) << Track.bone_name;
            ASSERT_EQ(Track.scales.size(), Keys) << Track.bone_name;
        }
        EXPECT_FLOAT_EQ(static_cast<float>(Wave->data.find_track("pelvis")->positions[7].x), 7.0f) << "from the take";
        const auto* Old = Before.find_track("lowerarm_r");
        const auto* New = Wave->data.find_track("lowerarm_r");
        ASSERT_TRUE(Old && New);
        for (std::size_t Frame = 0; Frame < Keys; ++Frame) {
            const host::Quat& Was = Old->rotations[Case.OldKey(Frame)];
            const host::Quat& Is = New->rotations[Frame];
            EXPECT_NEAR(Is.y, Was.y, 1e-6) << "frame " << Frame;
            EXPECT_NEAR(Is.w, Was.w, 1e-6) << "frame " << Frame;
        }

        // What the take left is what the package reader takes back.
        const auto Written = host::parse_json(host::write_json_pretty(host::assets::package_to_json(*Wave, nullptr)));
        ASSERT_TRUE(Written);
        std::string Why;
        // Object references in the written package are resolved against the live registry.
        const auto FindLoaded = [](const std::string& ObjectPath) { return Registry().find(ObjectPath); };
        EXPECT_TRUE(host::assets::package_from_json(Wave->package_name(), *Written, FindLoaded, Why)) << Why;
    }
}

}  // namespace
