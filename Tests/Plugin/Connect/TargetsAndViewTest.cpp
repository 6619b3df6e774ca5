// Targets and the view lock: level actors sampled across the linked section
// in the character's frame, kept up to date as they move, and the level
// viewport's camera for the web app.
#include "ConnectTestSupport.h"

#include "Host/Core/Math.h"
#include "Host/World/Viewport.h"

#include <vector>

namespace {

using namespace test;
using host::sequencer::PlayRate;

// Tests targets and the view lock of the Sequencer link. bridge targets use makes selected level
// actors into targets. Each is sampled over the linked section into a flat track of 8 numbers per
// sample: a time in seconds, then 7 pose values in the character's frame. The document carries
// them with a targetsVersion, and a client already holding that version gets none. While paused, a
// moved or deleted target rebuilds after 0.25 s of Frame steps. With the view lock on, the
// document also carries the viewport camera in the character's frame. Ticks is one second of
// sequence time.
constexpr int Ticks = 24000;

class TargetsAndViewTest : public ConnectTest {
protected:
    // Every test starts with Manny's section linked and one frame run, so targets and the view
    // have a character frame to be built in.
    void SetUp() override {
        ConnectTest::SetUp();
        ASSERT_TRUE(LinkManny());
        Frame();
    }

    // Builds the document as a client holding ClientVersion would get it; passing the current
    // targetsVersion leaves the targets out, as the first test shows.
    host::Json Document(std::uint32_t ClientVersion = 0xFFFFFFFFu) { return Link().BuildDocument(ClientVersion); }

    // Clears the level selection first, so only Actors end up selected, in the given order.
    void SelectOnly(const std::vector<std::shared_ptr<host::world::Actor>>& Actors) {
        Level().select_none();
        for (const auto& Actor : Actors) Level().select_actor(*Actor);
    }

    // Returns the named target's flat track, or an empty vector when no target has that name.
    std::vector<double> TrackOf(const std::string& Name) {
        for (const auto& Entry : Link().GetTargetsJson()) {
            if (Entry["name"] == Name) return Entry["track"].get<std::vector<double>>();
        }
        return {};
    }

    static host::world::LevelViewport& Viewport() { return host::world::world().level_viewport; }
};

TEST_F(TargetsAndViewTest, TenSelectedActorsWithTheCharacterKeepTheFirstEightOthers) {
    std::vector<std::shared_ptr<host::world::Actor>> Selection;
    // Nine props with Manny inserted after Prop2: of ten actors, the character is skipped and only
    // the first eight props are kept.
    for (int Index = 0; Index < 9; ++Index) {
        Selection.push_back(AddProp("Prop" + std::to_string(Index)));
        if (Index == 2) Selection.push_back(MannyActor());
    }
    SelectOnly(Selection);
    EXPECT_EQ(Console("bridge targets use"),
              "Targets for Halvern: Prop0, Prop1, Prop2, Prop3, Prop4, Prop5, Prop6, Prop7. In Halvern, pick one as a "
              "layer's Unreal target; where they move in Sequencer, Halvern follows.\n");
    const host::Json Doc = Document();
    ASSERT_EQ(Doc["targets"].size(), 8u);
    EXPECT_EQ(Doc["targets"][7]["name"], "Prop7");
    EXPECT_FALSE(Document(Doc["targetsVersion"].get<std::uint32_t>()).contains("targets"))
        << "the web app already has them";

    // Clearing targets raises the serial, so clients see the change.
    const std::uint32_t Serial = Link().GetSerial();
    Console("bridge targets clear");
    EXPECT_EQ(Link().GetTargetsJson().size(), 0u);
    EXPECT_GT(Link().GetSerial(), Serial);

    // Manny alone gives no target, because the linked character itself is skipped.
    SelectOnly({MannyActor()});
    EXPECT_EQ(Console("bridge targets use"),
              "Select actors in the level (a prop, a ledge, another character), then Use selected as targets.\n");
    // After unlinking there is no character frame to express targets in.
    Console("bridge unlink");
    EXPECT_EQ(Console("bridge targets use"),
              "Link a Sequencer section first: targets are found in its character's frame.\n");
}

TEST_F(TargetsAndViewTest, TracksAreInTheCharactersFrameInTheWebAppsAxesAndUnitsRoundedToFourDecimals) {
    // Manny stands at x 100, turned 90 degrees in yaw, so it faces world +Y.
    MannyBody()->world_transform = {{100, 0, 0}, host::Rotator{0, 90, 0}.quaternion(), {1, 1, 1}};
    const auto Crate = AddProp("Crate", {100, 123.456789, -12.345678});
    Crate->root_component()->world_transform.rotation = host::Rotator{0, 90, 0}.quaternion();
    const auto Ledge = AddProp("Ledge", {100, 0, 250});
    Ledge->root_component()->world_transform.rotation = host::Rotator{30, 90, 0}.quaternion();
    SelectOnly({Crate, Ledge});
    // rfind at position 0 only checks that the message starts with the target list.
    ASSERT_EQ(Console("bridge targets use").rfind("Targets for Halvern: Crate, Ledge.", 0), 0u);

    // The 2 s section at 30 frames a second, whole: 60 samples, seconds from its start.
    const std::vector<double> CrateTrack = TrackOf("Crate");
    ASSERT_EQ(CrateTrack.size(), 60u * 8);
    EXPECT_EQ(CrateTrack[0], 0.0);
    // Sample times are 1/30 s apart and sit at index 0 of each 8-number sample.
    EXPECT_NEAR(CrateTrack[8], 1.0 / 30, 1e-12);
    EXPECT_NEAR(CrateTrack[59 * 8], 59.0 / 30, 1e-12);
    // 123.456789 cm ahead of a character turned to face +Y, 12.345678 cm below it:
    // X 1.2346 m, up -0.1235 m, sideways 0; no turn relative to it.
    const std::vector<double> Expected{1.2346, -0.1235, 0.0, 0.0, 0.0, 0.0, 1.0};
    // Pose values start at index 1: three position values in metres, rounded to four places, then
    // a quaternion. A crate turned like the character has the identity rotation (0, 0, 0, 1).
    for (std::size_t Index = 0; Index < Expected.size(); ++Index) {
        EXPECT_NEAR(CrateTrack[1 + Index], Expected[Index], 1e-12) << Index;
    }
    // 2.5 m above, pitched up 30 degrees about the character's Y axis:
    // (0, -sin 15, 0, cos 15) arrives as (0, 0, sin 15, cos 15).
    const std::vector<double> LedgeTrack = TrackOf("Ledge");
    // Values are rounded to four decimals: sin 15 degrees gives 0.2588 and cos 15 gives 0.9659.
    const std::vector<double> LedgeExpected{0.0, 2.5, 0.0, 0.0, 0.0, 0.2588, 0.9659};
    for (std::size_t Index = 0; Index < LedgeExpected.size(); ++Index) {
        EXPECT_NEAR(LedgeTrack[1 + Index], LedgeExpected[Index], 1e-12) << Index;
    }
}

TEST_F(TargetsAndViewTest, ALoopModeSectionStopsSamplingWhereItsAnimationWraps) {
    // With bLinkWholeSection off, sampling covers one loop of the section's animation rather than
    // the whole section.
    GetMutableDefault<UHalvernBridgeSettings>()->bLinkWholeSection = false;
    WaveSection()->set_range({0, 4 * Ticks});  // twice the 2 s wave
    const auto Crate = AddProp("Crate");
    const auto Keys = Scene().add_track<host::sequencer::TransformTrack>(Scene().add_possessable("Crate", "Crate"));
    Keys->set_key(0, {});
    // The crate is keyed from 0 at tick 0 to 400 cm at 4 s, so at 2 s it stands at 200 cm, which
    // is 2.0 m.
    Keys->set_key(4 * Ticks, {{400, 0, 0}, {}, {1, 1, 1}});
    SelectOnly({Crate});
    Console("bridge targets use");
    const std::vector<double> Track = TrackOf("Crate");
    ASSERT_EQ(Track.size(), 61u * 8) << "one loop of the wave, its last key included: 2 s, not the section's 4";
    EXPECT_NEAR(Track[59 * 8], 59.0 / 30, 1e-9) << "animation time";
    EXPECT_NEAR(Track[60 * 8], 2.0, 1e-9);
    EXPECT_NEAR(Track[60 * 8 + 1], 2.0, 1e-9) << "the crate, sampled as Sequencer moves it";
    EXPECT_NEAR(Crate->root_component()->world_transform.translation.x, 0.0, 1e-9) << "back at the playhead";
}

TEST_F(TargetsAndViewTest, AMovedTargetRebuildsAQuarterSecondLaterWhilePausedAndNotWhilePlaying) {
    MannyBody()->world_transform = {};
    const auto Crate = AddProp("Crate", {50, 0, 0});
    SelectOnly({Crate});
    Console("bridge targets use");
    Frame();  // the first look at where everything stands
    std::uint32_t Version = Document()["targetsVersion"];

    // A 10 cm move: three 0.1 s frames do not yet rebuild, and the fourth does.
    Crate->root_component()->world_transform.translation.x = 60;
    for (int Index = 0; Index < 3; ++Index) Frame(0.1);
    EXPECT_EQ(Document()["targetsVersion"], Version) << "held back 0.25 s";
    Frame(0.1);
    EXPECT_EQ(Document()["targetsVersion"], Version + 1);
    // 60 cm ahead of a character at the origin is 0.6 m.
    EXPECT_NEAR(TrackOf("Crate")[1], 0.6, 1e-12);
    Version = Document()["targetsVersion"];

    Crate->root_component()->world_transform.translation.x = 60.005;
    for (int Index = 0; Index < 30; ++Index) Frame();
    EXPECT_EQ(Document()["targetsVersion"], Version) << "a move under 0.01 cm is no move";

    Sequencer().play();
    Crate->root_component()->world_transform.translation.x = 80;
    for (int Index = 0; Index < 60; ++Index) Frame();
    EXPECT_EQ(Document()["targetsVersion"], Version) << "not while playing";
}

TEST_F(TargetsAndViewTest, DeletedTargetsLeaveTheDocumentAtTheNextRebuildEvenTheLastOne) {
    // Held by the level only, so that destroying them ends them.
    SelectOnly({AddProp("Crate", {50, 0, 0}), AddProp("Ledge", {0, 50, 0})});
    Console("bridge targets use");
    Frame();
    std::uint32_t Version = Document()["targetsVersion"];
    // Crate goes, then Ledge. Each removal raises targetsVersion by one, and removing the last
    // leaves an empty list rather than the old one.
    for (const auto& [Gone, Left] : {std::pair{"Crate", std::vector<std::string>{"Ledge"}},
                                     std::pair{"Ledge", std::vector<std::string>{}}}) {
        SCOPED_TRACE(Gone);
        ASSERT_TRUE(Level().destroy_actor(*Level().find_actor_by_label(Gone)));
        for (int Index = 0; Index < 4; ++Index) Frame(0.1);
        const host::Json Doc = Document();
        EXPECT_EQ(Doc["targetsVersion"], Version + 1);
        std::vector<std::string> Names;
        for (const auto& Entry : Doc["targets"]) Names.push_back(Entry["name"]);
        EXPECT_EQ(Names, Left);
        // The link's own label list matches the document.
        EXPECT_EQ(Link().GetTargetLabels(), Left);
        Version = Doc["targetsVersion"];
    }
}

TEST_F(TargetsAndViewTest, TargetsThatSequencerMovesDoNotLookMovedWhenThePlayheadIsScrubbed) {
    const auto Cart = AddProp("Cart");
    const auto Keys = Scene().add_track<host::sequencer::TransformTrack>(Scene().add_possessable("Cart", "Cart"));
    Keys->set_key(0, {});
    // Keys move the cart from 0 to 200 cm over 2 s. Scrubbing moves it in the level, but the
    // sampled track already covers that motion, so waiting 0.5 s at each playhead must not count
    // as a move.
    Keys->set_key(2 * Ticks, {{200, 0, 0}, {}, {1, 1, 1}});
    SelectOnly({Cart});
    Console("bridge targets use");
    Frame();
    const std::uint32_t Version = Document()["targetsVersion"];
    for (double Seconds : {0.5, 1.0, 1.5}) {
        Sequencer().set_local_seconds(Seconds);
        for (int Index = 0; Index < 5; ++Index) Frame(0.1);
    }
    EXPECT_EQ(Document()["targetsVersion"], Version) << "the track already holds where the cart goes";
}

TEST_F(TargetsAndViewTest, TheViewIsTheViewportCameraInTheCharactersFrame) {
    MannyBody()->world_transform = {};
    // A camera 3 m behind and 1.5 m above a character at the origin, pitched down 10 degrees: its
    // forward (cos 10, -sin 10, 0) rounds to (0.9848, -0.1736, 0).
    Viewport().location = {-300, 0, 150};
    Viewport().rotation = {-10, 0, 0};
    Console("bridge viewlock on");
    Frame();
    const host::Json View = Document()["view"];
    EXPECT_EQ(View["p"], (std::vector<double>{-3.0, 1.5, 0.0}));
    EXPECT_EQ(View["f"], (std::vector<double>{0.9848, -0.1736, 0.0}));
    EXPECT_EQ(View["u"], (std::vector<double>{0.1736, 0.9848, 0.0}));
    EXPECT_EQ(View["hfov"], 90.0);
    EXPECT_EQ(View["aspect"], 1.778);
    EXPECT_EQ(Document()["viewLock"], true);

    const struct {
        int Width, Height;
        double Aspect;
    } Sizes[] = {{1000, 0, 1.778}, {1000, 500, 2.0}, {1001, 3, 333.667}};
    for (const auto& Size : Sizes) {
        Viewport().width = Size.Width;
        Viewport().height = Size.Height;
        Frame();
        EXPECT_EQ(Document()["view"]["aspect"], Size.Aspect) << Size.Width << "x" << Size.Height;
    }

    const auto Cameraman = AddProp("Cameraman", {0, -500, 100});
    const auto Camera = Cameraman->add_component<host::world::CameraComponent>("Camera");
    Camera->field_of_view = 47.123;
    Camera->world_transform.translation = {0, -500, 100};
    // Locked to an actor with a camera component, the view takes that camera's position and its
    // field of view, rounded to two places: 47.123 gives 47.12.
    Viewport().lock_to(Cameraman);
    Frame();
    EXPECT_EQ(Document()["view"]["hfov"], 47.12) << "the camera's own field of view";
    EXPECT_EQ(Document()["view"]["p"], (std::vector<double>{0.0, 1.0, -5.0})) << "seen through its camera";

    Viewport().perspective = false;
    Frame();
    EXPECT_FALSE(Document().contains("view")) << "an orthographic view has no camera to follow";
}

TEST_F(TargetsAndViewTest, ATurnSmallerThanTheRoundingLeavesTheSerialAlone) {
    Console("bridge viewlock on");
    Frame();
    const std::uint32_t Serial = Link().GetSerial();
    // 0.0001 degrees vanishes in the four-decimal rounding, so the serial stays; a whole degree
    // raises it by one.
    Viewport().rotation.yaw += 0.0001;
    Frame();
    EXPECT_EQ(Link().GetSerial(), Serial);
    Viewport().rotation.yaw += 1.0;
    Frame();
    EXPECT_EQ(Link().GetSerial(), Serial + 1);
}

TEST_F(TargetsAndViewTest, OnlyTheWebAppReleasingTheViewLockTellsTheUser) {
    // Counts every toast raised so far.
    const auto Toasts = [] { return host::ui::notifications().all().size(); };
    Console("bridge viewlock on");
    const std::size_t Before = Toasts();
    EXPECT_EQ(Console("bridge viewlock off"), "View lock: off\n");
    EXPECT_EQ(Toasts(), Before) << "the panel's toggle";

    // The web app's request turns the lock on and is answered with 204 and no toast.
    auto Reply = Editor.call("GET", "/livelink?kind=viewlock&on=1");
    ASSERT_TRUE(Reply);
    EXPECT_EQ(Reply->status, 204);
    EXPECT_TRUE(Link().IsViewLocked());
    // Turning the lock off from the web app raises exactly one toast, lasting 6 s.
    Reply = Editor.call("GET", "/livelink?kind=viewlock&on=0");
    ASSERT_TRUE(Reply);
    ASSERT_EQ(Toasts(), Before + 1);
    EXPECT_EQ(host::ui::notifications().all().back().info.text.to_string(),
              "Halvern's camera was moved there, so it no longer follows this viewport. Turn View lock back on in the "
              "Halvern panel (Sequencer tab) or in Halvern.");
    EXPECT_EQ(host::ui::notifications().all().back().info.expire_duration, 6.0);
}

}  // namespace
