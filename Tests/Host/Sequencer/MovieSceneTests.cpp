/*
 * Tests the movie scene model of a level sequence and the asset helpers beside it. Most cases use
 * the shared scene from test::SequencerScene: they edit its section, track_, binding, animation
 * and editor members directly, then check the results through the scene's queries. The cases cover
 * how a section maps the playhead to animation time, that every edit renews the scene signature,
 * and how removing sections and bindings detaches them. Others cover a JSON package round trip and
 * refused packages, one undo reverting a section, and how the animation data controller and asset
 * tools build new assets.
 */
#include "SequencerFixture.h"

#include "Host/Assets/AnimDataController.h"
#include "Host/Assets/PackageFormat.h"
#include "Host/Sequencer/SequencerUndo.h"

#include <gtest/gtest.h>

namespace {

using host::sequencer::FrameRange;
using host::sequencer::FrameTime;
using host::sequencer::PlayRate;

// Tick resolution for every case: 24000 ticks per second, so 1 s is 24000 ticks and 0.25 s is
// 6000.
constexpr host::sequencer::FrameRate kTicks{24000, 1};

// Converts seconds to a FrameTime at kTicks; for example, 1.5 s becomes frame 36000.
FrameTime at_seconds(double seconds) { return host::sequencer::from_seconds(seconds, kTicks); }

// Combines the gtest fixture with the shared sequencer scene, so gtest builds a new scene for each
// test.
class MovieSceneTest : public ::testing::Test, protected test::SequencerScene {};

// The animation is 1 s long; the section starts at 1 s unless a case moves it.
struct MappingCase {
    const char* name;
    double rate;
    double start_offset, end_offset, first_loop_offset;  // seconds
    double playhead;                                     // seconds
    double expected;                                     // seconds into the animation
};

// The section spans 1 s to 3 s. In "second loop" the playhead is 1.25 s into the section, which
// wraps to 0.25. In "double rate loops" 0.75 s at rate 2 is 1.5, which wraps to 0.5. With start
// and end offsets of 0.25, only 0.5 s of the animation loops: 0.75 s wraps to 0.25, and adding the
// 0.25 start gives 0.5. Past the end, the playhead holds the section's last tick, one tick short
// of 3 s, which lands one tick short of the animation's end.
TEST_F(MovieSceneTest, MapTimeToAnimationLoopsOffsetsAndHoldsTheRange) {
    const MappingCase cases[] = {
        {"at the start", 1.0, 0, 0, 0, 1.0, 0.0},
        {"half way", 1.0, 0, 0, 0, 1.5, 0.5},
        {"second loop", 1.0, 0, 0, 0, 2.25, 0.25},
        {"double rate", 2.0, 0, 0, 0, 1.25, 0.5},
        {"double rate loops", 2.0, 0, 0, 0, 1.75, 0.5},
        {"start offset", 1.0, 0.25, 0, 0, 1.5, 0.75},
        {"start and end offsets loop on the rest", 1.0, 0.25, 0.25, 0, 1.75, 0.5},
        {"first loop offset", 1.0, 0, 0, 0.5, 1.25, 0.75},
        {"before the section holds its start", 1.0, 0, 0, 0, 0.0, 0.0},
        {"past the end holds its last tick", 1.0, 0, 0, 0, 9.0, 1.0 - 1.0 / 24000},
    };
    // 24000 to 72000 ticks is 1 s to 3 s.
    section->set_range({24000, 3 * 24000});
    for (const auto& c : cases) {
        // Names the failing case in the gtest output.
        SCOPED_TRACE(c.name);
        section->set_play_rate(PlayRate::fixed(c.rate));
        // Offsets are passed in ticks, so seconds are scaled by 24000. Every case sets all three
        // offsets and the rate, so one case's settings cannot leak into the next.
        section->set_offsets(static_cast<int>(c.start_offset * 24000), static_cast<int>(c.end_offset * 24000),
                             static_cast<int>(c.first_loop_offset * 24000));
        EXPECT_NEAR(section->map_time_to_animation(at_seconds(c.playhead), kTicks), c.expected, 1e-6);
    }
}

// A 2 s section over the 1 s animation, sampled at exactly 1 s, yields 1.0 instead of wrapping to
// 0. A play rate curve then replaces the fixed rate, and the expected values match linear
// interpolation between its keys: 0.5 s lies halfway between 0 and 0.2, giving 0.1, and 1.5 s lies
// halfway between 0.2 and 0.9, giving 0.55.
TEST_F(MovieSceneTest, TheVeryEndOfTheAnimationIsKeptAndACurveWarpsTime) {
    section->set_range({0, 2 * 24000});
    EXPECT_NEAR(section->map_time_to_animation(at_seconds(1.0), kTicks), 1.0, 1e-9);
    section->set_play_rate(PlayRate::curve({{0.0, 0.0}, {1.0, 0.2}, {2.0, 0.9}}));
    EXPECT_FALSE(section->params().play_rate.is_fixed());
    EXPECT_NEAR(section->map_time_to_animation(at_seconds(0.5), kTicks), 0.1, 1e-6);
    EXPECT_NEAR(section->map_time_to_animation(at_seconds(1.5), kTicks), 0.55, 1e-6);
}

// Runs each edit in turn; each must change the scene's signature Guid. The edits accumulate on one
// scene, so each compares against the signature the previous edit left.
TEST_F(MovieSceneTest, EveryEditRenewsTheSignature) {
    auto& scene = *sequence->movie_scene();
    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"mute", [&] { section->set_active(false); }},
        {"range",
         [&] {
             section->set_range({0, 100});
         }},
        {"row", [&] { section->set_row_index(2); }},
        {"rate", [&] { section->set_play_rate(PlayRate::fixed(0.5)); }},
        {"offsets", [&] { section->set_offsets(1, 2, 3); }},
        {"animation", [&] { section->set_animation(nullptr); }},
        {"new section", [&] { track_->add_section(); }},
        {"transform key", [&] { scene.add_track<host::sequencer::TransformTrack>(binding)->set_key(0, {}); }},
        {"playback range",
         [&] {
             scene.set_playback_range({0, 10});
         }},
        {"binding", [&] { scene.add_possessable("Other", "Other"); }},
    };
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        const host::Guid before = scene.signature();
        edit();
        EXPECT_NE(scene.signature(), before);
    }
}

// Removing a section clears both its track and its scene, and inserting it back restores the
// scene. Removing the actor binding also detaches its track's section and the component binding
// parented to it, together with that binding's transform track. A second removal of the same
// binding reports false.
TEST_F(MovieSceneTest, TakenOutSectionsAndTracksLoseTheirOuter) {
    auto& scene = *sequence->movie_scene();
    const auto component = scene.add_component_possessable("Body", binding, "Body");
    const auto transform = scene.add_track<host::sequencer::TransformTrack>(component);
    // Guards that the animation track is registered under the fixture's binding before anything is
    // removed.
    ASSERT_EQ(scene.find_track_binding(*track_), binding);

    EXPECT_TRUE(track_->remove_section(*section));
    EXPECT_EQ(section->track(), nullptr);
    EXPECT_EQ(section->movie_scene(), nullptr);
    track_->insert_section(section, 0);
    EXPECT_EQ(section->movie_scene(), sequence->movie_scene());

    EXPECT_TRUE(scene.remove_possessable(binding));
    EXPECT_EQ(section->movie_scene(), nullptr) << "the track went with its binding";
    EXPECT_EQ(transform->movie_scene(), nullptr) << "the component's binding went with its actor's";
    EXPECT_EQ(scene.find_possessable(component), nullptr);
    EXPECT_FALSE(scene.remove_possessable(binding));
}

// Builds a scene with a child component binding, a keyed transform track, a section with an open
// start and changed settings, and a second section with a curved rate. It then writes the sequence
// to JSON and loads it back under a new path.
TEST_F(MovieSceneTest, APackageRoundTripKeepsBindingsTracksAndSections) {
    auto& scene = *sequence->movie_scene();
    const auto component = scene.add_component_possessable("Body", binding, "Body");
    host::Transform moved;
    moved.translation = {1, 2, 3};
    scene.add_track<host::sequencer::TransformTrack>(component)->set_key(24000, moved);
    section->set_range({std::nullopt, 48000});
    section->set_row_index(1);
    section->set_active(false);
    section->set_offsets(10, 20, 30);
    const auto curved = track_->add_section();
    curved->set_play_rate(PlayRate::curve({{0, 0}, {1, 0.5}}));

    const host::Json json = host::assets::package_to_json(*sequence, nullptr);
    std::string error;
    const auto loaded = host::assets::package_from_json(
        "/Game/Test/LS_Copy", json, [&](const std::string& path) { return editor.asset_registry.find(path); }, error);
    ASSERT_TRUE(loaded) << error;
    const auto copy = std::dynamic_pointer_cast<host::sequencer::LevelSequence>(loaded->object);
    ASSERT_NE(copy, nullptr);
    const auto& copied = *copy->movie_scene();
    // 96000 ticks is 4 s, the range the scene already had; this test never sets it.
    EXPECT_EQ(copied.playback_range(), (FrameRange{0, 96000}));
    ASSERT_EQ(copied.possessables().size(), 2u);
    // Bindings keep their order: the component binding comes second, and its parent is the actor
    // binding's guid.
    EXPECT_EQ(copied.possessables()[1].parent, copied.possessables()[0].guid);
    EXPECT_EQ(copied.possessables()[1].component_name, "Body");
    // The actor binding holds only the animation track; the transform track lives on the component
    // binding and is checked below.
    const auto& tracks = copied.bindings()[0].tracks;
    ASSERT_EQ(tracks.size(), 1u);
    const auto& sections = dynamic_cast<const host::sequencer::SkeletalAnimationTrack&>(*tracks[0]).sections();
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0]->animation(), animation);
    EXPECT_EQ(sections[0]->range(), (FrameRange{std::nullopt, 48000}));
    EXPECT_EQ(sections[0]->row_index(), 1);
    EXPECT_FALSE(sections[0]->is_active());
    EXPECT_EQ(sections[0]->params().first_loop_start_frame_offset, 30);
    EXPECT_EQ(sections[1]->params().play_rate, PlayRate::curve({{0, 0}, {1, 0.5}}));
    const auto& keys = dynamic_cast<const host::sequencer::TransformTrack&>(*copied.bindings()[1].tracks[0]).keys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].transform.translation, moved.translation);
}

// Each case is a JSON body with one defect. Class and Name are filled in, so only that defect can
// cause the refusal, and the resolver finds no assets. In "parent not earlier" the first binding
// names index 0, itself, as its parent. Each load must fail and leave a non-empty error.
TEST_F(MovieSceneTest, BrokenSequencePackagesAreRefusedWithAReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"range upside down", R"({"PlaybackRange": [10, 0]})"},
        {"rate not two numbers", R"({"TickResolution": [24000]})"},
        {"parent not earlier", R"({"Bindings": [{"Name": "A", "Parent": 0}]})"},
        {"unknown track", R"({"Bindings": [{"Name": "A", "Tracks": [{"Kind": "Fade"}]}]})"},
        {"section range text", R"({"Bindings": [{"Tracks": [{"Kind": "Animation", "Sections": [{"Range": "x"}]}]}]})"},
        {"empty curve", R"({"Bindings": [{"Tracks": [{"Kind": "Animation", "Sections": [{"PlayRateCurve": []}]}]}]})"},
    };
    for (const auto& [name, contents] : cases) {
        SCOPED_TRACE(name);
        host::Json json = *host::parse_json(contents);
        json["Class"] = host::sequencer::LevelSequence::kClassPath;
        json["Name"] = "LS_Bad";
        std::string error;
        EXPECT_FALSE(host::assets::package_from_json(
            "/Game/LS_Bad", json, [](const std::string&) { return nullptr; }, error));
        EXPECT_FALSE(error.empty());
    }
}

// Two record_modify calls inside one transaction still undo as a single step, back to the state
// before the first call. The signature after undo differs from the one taken before the
// transaction, so undo renews the signature rather than restoring it.
TEST_F(MovieSceneTest, OneUndoPutsASectionsSettingsBack) {
    const host::Guid before = sequence->movie_scene()->signature();
    {
        host::ScopedTransaction transaction(editor.transaction_buffer, "Edit section");
        // The first record must succeed, or the transaction has nothing to undo.
        ASSERT_TRUE(host::sequencer::record_modify(editor.transaction_buffer, section));
        section->set_active(false);
        section->set_animation(nullptr);
        section->set_play_rate(PlayRate::fixed(3));
        // A second record mid-transaction; redo still replays the offsets set after it.
        host::sequencer::record_modify(editor.transaction_buffer, section);
        section->set_offsets(1, 2, 3);
    }
    ASSERT_TRUE(editor.transaction_buffer.undo());
    EXPECT_TRUE(section->is_active());
    EXPECT_EQ(section->animation(), animation);
    EXPECT_EQ(section->params().play_rate.as_fixed_play_rate(), 1.0);
    EXPECT_EQ(section->params().start_frame_offset, 0);
    EXPECT_NE(sequence->movie_scene()->signature(), before);
    ASSERT_TRUE(editor.transaction_buffer.redo());
    EXPECT_FALSE(section->is_active());
    // The end offset of 2 comes from set_offsets(1, 2, 3), which ran after the second record.
    EXPECT_EQ(section->params().end_frame_offset, 2);
}

// The controller edits the AnimSequence it was built over, between open_bracket and close_bracket.
// One frame at 30 fps gives two keys and a play length of 1/30 s. It refuses a zero frame rate, a
// second track for the same bone, key lists of a length other than two, and an unknown bone. A
// second close_bracket fails once no bracket is open.
TEST_F(MovieSceneTest, TheDataControllerWritesAModelKeyByKey) {
    host::assets::AnimSequence written("/Game/Test/A_New", "A_New");
    host::assets::AnimDataController controller(written);
    controller.open_bracket("Halvern");
    controller.initialize_model();
    EXPECT_TRUE(controller.set_frame_rate({30, 1}));
    EXPECT_FALSE(controller.set_frame_rate({0, 1}));
    EXPECT_TRUE(controller.set_number_of_frames(1));
    EXPECT_TRUE(controller.add_bone_track("hand"));
    EXPECT_FALSE(controller.add_bone_track("hand")) << "one track a bone";
    EXPECT_FALSE(controller.set_bone_track_keys("hand", {{}}, {{}}, {{}})) << "two keys are needed";
    EXPECT_FALSE(controller.set_bone_track_keys("foot", {{}, {}}, {{}, {}}, {{}, {}}));
    // The first list holds positions, one per key; its second x of 2 is read back below.
    EXPECT_TRUE(controller.set_bone_track_keys("hand", {{1, 0, 0}, {2, 0, 0}}, {{}, {}}, {{1, 1, 1}, {1, 1, 1}}));
    controller.notify_populated();
    EXPECT_TRUE(controller.close_bracket());
    EXPECT_FALSE(controller.close_bracket());
    EXPECT_EQ(written.data.number_of_keys(), 2);
    EXPECT_NEAR(written.data.play_length(), 1.0 / 30, 1e-12);
    ASSERT_NE(written.data.find_track("hand"), nullptr);
    EXPECT_EQ(written.data.find_track("hand")->positions[1].x, 2.0);
}

// create_unique_asset_name appends the suffix to the base path and adds _1 once that package
// exists. create_asset marks the new package dirty. It refuses a package that is already taken,
// even under another asset name, and it refuses a package under /Engine.
TEST_F(MovieSceneTest, AssetToolsNameAndCreateNewAssets) {
    auto& tools = editor.asset_tools;
    auto first = tools.create_unique_asset_name("/Game/Test/A_Reach", "_Halvern");
    EXPECT_EQ(first.package_name, "/Game/Test/A_Reach_Halvern");
    EXPECT_EQ(first.asset_name, "A_Reach_Halvern");
    ASSERT_NE(tools.create_asset(std::make_shared<host::assets::AnimSequence>(first.package_name, first.asset_name)),
              nullptr);
    EXPECT_TRUE(editor.asset_registry.is_package_dirty(first.package_name));
    auto second = tools.create_unique_asset_name("/Game/Test/A_Reach", "_Halvern");
    EXPECT_EQ(second.asset_name, "A_Reach_Halvern_1");
    EXPECT_EQ(tools.create_asset(std::make_shared<host::assets::AnimSequence>(first.package_name, "Again")), nullptr)
        << "the package is taken";
    EXPECT_EQ(tools.create_asset(std::make_shared<host::assets::AnimSequence>("/Engine/A", "A")), nullptr);
}

}  // namespace
