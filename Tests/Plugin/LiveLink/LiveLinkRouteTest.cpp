// "/livelink": skeletons, frames, takes and the take clock over real requests,
// every refusal with its status and text, and what reaches the Live Link subject.
#include "LiveLinkTestSupport.h"
#include "Support/BridgeReplies.h"

#include "HalvernSequencerLink.h"

#include "Host/Core/Clock.h"
#include "Host/Core/Log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace test;

// Posts to "/livelink" through a test editor and checks each reply's status and exact body, the
// warning logged, and the state of the Live Link source and subject. Post adds the query prefix,
// ExpectError matches a status with its error_body text, and SendSkeleton posts a ChainSkeleton
// that must be answered 200, because frames and takes sent before a skeleton are refused with 409.
// Frames and takes are raw float records of 10 floats per bone, and WithFloat overwrites single
// floats in them. Takes are played by posting kind=play and ticking the core ticker under a
// ManualClock.
class LiveLinkRouteTest : public ::testing::Test {
protected:
    TempDir Project;
    TestEditor Editor{Project.path()};

    // The body defaults to empty for kinds such as play and stop that carry none.
    std::optional<HttpReply> Post(const std::string& Query, const std::string& Body = {}) {
        return Editor.call("POST", "/livelink?" + Query, Body);
    }

    void ExpectError(const std::optional<HttpReply>& Reply, int Status, const std::string& Message) {
        ASSERT_TRUE(Reply);
        EXPECT_EQ(Reply->status, Status) << Message;
        EXPECT_EQ(Reply->body, test::error_body(Message));
    }

    void SendSkeleton(int Bones) {
        // A chain of Bones bones; the reply must be 200, or the body is shown to say why.
        auto Reply = Post("kind=skeleton", ChainSkeleton(Bones));
        ASSERT_TRUE(Reply);
        ASSERT_EQ(Reply->status, 200) << Reply->body;
    }

    // Looked up anew on every call instead of stored, because removing the source makes the next
    // skeleton create a new one.
    std::shared_ptr<FHalvernLiveLinkSource> Source() { return FindLiveLinkSource(); }
};

TEST_F(LiveLinkRouteTest, SkeletonIsPublishedAndAnswered) {
    host::LogCapture Log;
    auto Reply = Post("kind=skeleton", "{\"bones\":[\"root\",\"hips\",\"head\"],\"parents\":[-1,0,1]}");
    ASSERT_TRUE(Reply);
    EXPECT_EQ(Reply->status, 200);
    // The reply echoes the default subject name Halvern and the bone count.
    EXPECT_EQ(Reply->body, "{\r\n\t\"ok\": true,\r\n\t\"subject\": \"Halvern\",\r\n\t\"bones\": 3\r\n}");
    EXPECT_TRUE(Log.contains("LogHalvernBridge: Live Link: Halvern streams 3 bones as \"Halvern\"."));
    const auto* Subject = FindSubject("Halvern");
    ASSERT_NE(Subject, nullptr);
    EXPECT_EQ(Subject->static_data.bone_names, (std::vector<std::string>{"root", "hips", "head"}));
    EXPECT_EQ(Subject->static_data.bone_parents, (std::vector<std::int32_t>{-1, 0, 1}));
    // The subject's key names the source that published it.
    EXPECT_EQ(Subject->key.source, Source()->GetSourceGuid());
}

TEST_F(LiveLinkRouteTest, ParentsOutOfRangeBecomeRootsAndSubjectIsCut) {
    // A 100-character subject is echoed whole in the reply, but the published subject and the
    // source keep only its first 64 characters.
    const std::string Subject(100, 's');
    auto Reply =
        Post("kind=skeleton",
             "{\"bones\":[\"a\",\"b\",\"c\",\"d\"],\"parents\":[-5,2.7,4,\"x\"],\"subject\":\"" + Subject + "\"}");
    ASSERT_TRUE(Reply);
    ASSERT_EQ(Reply->status, 200);
    EXPECT_NE(Reply->body.find("\"subject\": \"" + Subject + "\""), std::string::npos);
    const auto* Published = FindSubject(Subject.substr(0, 64));
    ASSERT_NE(Published, nullptr);
    // Each parent is traced: -5 becomes -1, 2.7 becomes 2, 4 is past the last of 4 bones and
    // becomes -1, and "x" is not a number and becomes -1. A parent that is a later bone, such as 2
    // for bone b, is kept.
    EXPECT_EQ(Published->static_data.bone_parents, (std::vector<std::int32_t>{-1, 2, -1, -1}));
    EXPECT_EQ(Source()->GetSubjectName(), Subject.substr(0, 64));
}

TEST_F(LiveLinkRouteTest, BoneLimitsAreOneAndTwoThousandFortyEight) {
    // Both ends of the range are accepted; 0 and 2049 bones are refused in RefusalsChangeNothing.
    for (const int Bones : {1, 2048}) {
        auto Reply = Post("kind=skeleton", ChainSkeleton(Bones));
        ASSERT_TRUE(Reply);
        EXPECT_EQ(Reply->status, 200) << Bones;
        EXPECT_EQ(Source()->GetBoneCount(), Bones);
    }
}

// Body with its FloatIndex-th float (counted over the whole body) set to Value.
std::string WithFloat(std::string Body, std::size_t FloatIndex, float Value) {
    // The float goes FloatIndex * 4 bytes in, so index 13 overwrites bytes 52 to 55, the first
    // rotation float of the second bone.
    std::memcpy(Body.data() + FloatIndex * sizeof Value, &Value, sizeof Value);
    return Body;
}

struct RefusalCase {
    const char* Name;
    std::string Query;
    std::string Body;
    int Status;
    std::string Message;
};

TEST_F(LiveLinkRouteTest, RefusalsChangeNothing) {
    const std::string NeedsBones = "Live Link: a skeleton needs 1 to 2048 bones, each with a parent.";
    const std::string NotJson = "Live Link: the skeleton is not JSON.";
    const std::string NotThisTake = "Live Link: that take is not for the skeleton Unreal has.";
    // Two bones but only one parent, so the lengths disagree.
    const std::string ShortParents = "{\"bones\":[\"a\",\"b\"],\"parents\":[-1]}";
    const std::string FrameNotFinite = "Live Link: that frame holds a number that is not finite.";
    const std::string TakeNotFinite = "Live Link: that take holds a number that is not finite.";
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    const float Infinity = std::numeric_limits<float>::infinity();
    // A frame for 2 bones must be exactly 20 floats, so an extra byte or an empty body is 409. A
    // take needs 2 to 20000 frames, a finite positive fps and a body of exactly frames times 20
    // floats. A float that is not finite is 400, but the last case shows that a length mismatch is
    // reported first.
    const RefusalCase Cases[] = {
        {"no kind", "x=1", "", 400, "Live Link: kind is skeleton, frame, take, play, stop or clock."},
        {"unknown kind", "kind=dance", "", 400, "Live Link: kind is skeleton, frame, take, play, stop or clock."},
        {"skeleton not json", "kind=skeleton", "bones", 400, NotJson},
        {"skeleton array", "kind=skeleton", "[]", 400, NotJson},
        {"skeleton nested deep", "kind=skeleton", std::string(100000, '['), 400, NotJson},
        {"no bones", "kind=skeleton", "{\"bones\":[],\"parents\":[]}", 400, NeedsBones},
        {"too many bones", "kind=skeleton", ChainSkeleton(2049), 400, NeedsBones},
        {"parents short", "kind=skeleton", ShortParents, 400, NeedsBones},
        {"bones not array", "kind=skeleton", "{\"bones\":\"a\",\"parents\":[-1]}", 400, NeedsBones},
        {"frame too long", "kind=frame", NumberedTake(1, 2) + "x", 409,
         "Live Link: that frame is for another skeleton."},
        {"frame empty", "kind=frame", "", 409, "Live Link: that frame is for another skeleton."},
        {"take of one frame", "kind=take&frames=1", NumberedTake(1, 2), 409, NotThisTake},
        {"take too long", "kind=take&frames=20001", NumberedTake(2, 2), 409, NotThisTake},
        {"take fps zero", "kind=take&frames=2&fps=0", NumberedTake(2, 2), 409, NotThisTake},
        {"take fps negative", "kind=take&frames=2&fps=-3", NumberedTake(2, 2), 409, NotThisTake},
        {"take fps infinite", "kind=take&frames=2&fps=1e999", NumberedTake(2, 2), 409, NotThisTake},
        {"take fps not a number", "kind=take&frames=2&fps=nan", NumberedTake(2, 2), 409, NotThisTake},
        {"take frames huge", "kind=take&frames=99999999999999999999", NumberedTake(2, 2), 409, NotThisTake},
        {"take frames negative", "kind=take&frames=-2", NumberedTake(2, 2), 409, NotThisTake},
        {"take body short", "kind=take&frames=3", NumberedTake(2, 2), 409, NotThisTake},
        {"frame translation NaN", "kind=frame", WithFloat(NumberedTake(1, 2), 0, NaN), 400, FrameNotFinite},
        {"frame last scale infinite", "kind=frame", WithFloat(NumberedTake(1, 2), 19, Infinity), 400,
         FrameNotFinite},
        {"frame rotation NaN", "kind=frame", WithFloat(NumberedTake(1, 2), 13, -NaN), 400, FrameNotFinite},
        {"take last float NaN", "kind=take&frames=10", WithFloat(NumberedTake(10, 2), 199, NaN), 400, TakeNotFinite},
        {"take rotation minus infinity", "kind=take&frames=2", WithFloat(NumberedTake(2, 2), 25, -Infinity), 400,
         TakeNotFinite},
        {"take not finite and short", "kind=take&frames=3", WithFloat(NumberedTake(2, 2), 0, NaN), 409, NotThisTake},
    };
    // A 2-bone skeleton and one frame give every case the same baseline, with a frame count
    // already on record.
    SendSkeleton(2);
    ASSERT_TRUE(Post("kind=frame", NumberedTake(1, 2)));
    const auto* Subject = FindSubject("Halvern");
    ASSERT_NE(Subject, nullptr);
    const std::uint64_t FramesBefore = Subject->frames_received;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        host::LogCapture Log;
        ExpectError(Post(Case.Query, Case.Body), Case.Status, Case.Message);
        // Each refusal is also logged as a warning with the same text.
        EXPECT_TRUE(Log.contains("LogHalvernBridge: Warning: " + Case.Message));
        // Nothing moves: still 2 bones, no take, and no new frame counted.
        EXPECT_EQ(Source()->GetBoneCount(), 2);
        EXPECT_EQ(Source()->GetTakeFrameCount(), 0);
        EXPECT_EQ(FindSubject("Halvern")->frames_received, FramesBefore);
    }
}

TEST_F(LiveLinkRouteTest, FrameBeforeSkeletonAsksForTheSkeleton) {
    ExpectError(Post("kind=frame", NumberedTake(1, 1)), 409, "Live Link: send the skeleton first.");
}

TEST_F(LiveLinkRouteTest, FramesReachTheSubjectAsTransforms) {
    SendSkeleton(4);
    // Default records carry zero translation and unit scale, as the expectations for bone 0 show.
    PoseRecord Records[4];
    Records[0].Translation[0] = 1.5f;
    Records[0].Translation[2] = -7.0f;
    Records[0].Scale[1] = 2.0f;
    for (float& Component : Records[1].Rotation) Component = 0.0f;  // a zero quaternion
    Records[2].Rotation[3] = 2.0f;                                  // (0, 0, 0, 2)
    const float Unnormalised[4] = {1, 2, 3, 4};
    // (1, 2, 3, 4) has length sqrt(30), so the rotation is normalised on the way in.
    std::memcpy(Records[3].Rotation, Unnormalised, sizeof Unnormalised);
    std::string Body;
    for (const auto& Record : Records) AppendRecord(Body, Record);

    auto Reply = Post("kind=Frame", Body);  // kinds compare without regard to case
    ASSERT_TRUE(Reply);
    // A frame is answered 204 with no body, and the reply still carries the allowed origin.
    EXPECT_EQ(Reply->status, 204);
    EXPECT_EQ(Reply->header("Access-Control-Allow-Origin"), kAllowedOrigin);
    const auto* Subject = FindSubject("Halvern");
    ASSERT_TRUE(Subject && Subject->latest_frame);
    const auto& Pose = Subject->latest_frame->transforms;
    ASSERT_EQ(Pose.size(), 4u);
    EXPECT_EQ(Pose[0].translation, (host::Vector3{1.5, 0, -7.0}));
    EXPECT_EQ(Pose[0].scale, (host::Vector3{1, 2, 1}));
    // Both become identity: a zero quaternion cannot be normalised, and (0, 0, 0, 2) normalises to
    // (0, 0, 0, 1).
    EXPECT_EQ(Pose[1].rotation, host::Quat::identity());
    EXPECT_EQ(Pose[2].rotation, host::Quat::identity());
    // sqrt(1 + 4 + 9 + 16) is about 5.477, so x comes out near 0.1826 and w near 0.7303.
    const double Length = std::sqrt(30.0);
    EXPECT_DOUBLE_EQ(Pose[3].rotation.x, 1 / Length);
    EXPECT_DOUBLE_EQ(Pose[3].rotation.w, 4 / Length);
}

TEST_F(LiveLinkRouteTest, TakeLimitsAndFpsFloor) {
    SendSkeleton(1);
    // 2 and 20000 frames are the bounds; the asked fps of 0.5 is raised to 1.0.
    for (const int Frames : {2, 20000}) {
        auto Reply = Post("kind=take&frames=" + std::to_string(Frames) + "&fps=0.5", NumberedTake(Frames, 1));
        ASSERT_TRUE(Reply);
        EXPECT_EQ(Reply->status, 204) << Frames;
        EXPECT_EQ(Source()->GetTakeFrameCount(), Frames);
        EXPECT_EQ(Source()->GetTakeFps(), 1.0);
    }
}

TEST_F(LiveLinkRouteTest, FrameStopAndNewSkeletonDropTheTake) {
    SendSkeleton(2);
    const std::string Take = "kind=take&frames=3&fps=30";
    // Sets a 3-frame take, sends Query, and reports whether the take was dropped; a skeleton
    // answers 200 and the others 204.
    auto Dropped = [&](const std::string& Query, const std::string& Body) {
        auto Set = Post(Take, NumberedTake(3, 2));
        EXPECT_TRUE(Set && Set->status == 204);
        EXPECT_EQ(Source()->GetTakeFrameCount(), 3);
        auto Reply = Post(Query, Body);
        EXPECT_TRUE(Reply && (Reply->status == 204 || Reply->status == 200)) << Query;
        return Source()->GetTakeFrameCount() == 0;
    };
    EXPECT_TRUE(Dropped("kind=frame", NumberedTake(1, 2)));
    EXPECT_TRUE(Dropped("kind=stop", ""));
    EXPECT_TRUE(Dropped("kind=skeleton", ChainSkeleton(2)));
    std::vector<host::Transform> Transforms;
    std::int32_t Frames = 0;
    double Fps = 0;
    std::vector<std::string> Names;
    // With no take left, GetTake reports false.
    EXPECT_FALSE(Source()->GetTake(Transforms, Frames, Fps, Names));
}

TEST_F(LiveLinkRouteTest, TakesOffRefusesEvenAMalformedTake) {
    GetMutableDefault<UHalvernBridgeSettings>()->bPlayTakes = false;
    SendSkeleton(2);
    // With takes off, the refusal comes before the body is read, so frames=1 with junk gets this
    // 400 and not the usual 409.
    ExpectError(Post("kind=take&frames=1", "junk"), 400,
                "Live Link: takes are off in this editor (Halvern panel > Advanced), live poses only.");
}

TEST_F(LiveLinkRouteTest, PlayRunsTheClockAtItsRate) {
    // Playback reads its time from this clock, so advancing it and then ticking once moves the
    // take on.
    host::ManualClock Clock(100.0);
    SendSkeleton(1);
    // 61 frames at 30 fps span exactly 2 s, with looping off.
    ASSERT_TRUE(Post("kind=take&frames=61&fps=30&loop=0", NumberedTake(61, 1)));
    auto Reply = Post("kind=play&t=1.0&playing=1&rate=2");
    ASSERT_TRUE(Reply);
    EXPECT_EQ(Reply->status, 204);
    Clock.advance(0.5);
    // A tick delta of zero shows that the sample comes from the clock, not from the tick.
    host::core_ticker().tick(0.0);
    // Half a second at rate 2 from t = 1.0 is t = 2.0: frame 60 of a 30 fps take.
    EXPECT_DOUBLE_EQ(FindSubject("Halvern")->latest_frame->transforms[0].translation.x, 60.0);

    ASSERT_TRUE(Post("kind=play&t=0.5&playing=1&rate=fast"));  // a rate that is not a number stands still
    Clock.advance(3.0);
    host::core_ticker().tick(0.0);
    // A rate of 0 holds t at 0.5 for the full 3 s, which is frame 15.
    EXPECT_DOUBLE_EQ(FindSubject("Halvern")->latest_frame->transforms[0].translation.x, 15.0);

    // Numbers too large for a double are no numbers either: t 0, rate 0.
    for (const char* Query : {"kind=play&t=1e999&playing=1&rate=1", "kind=play&t=-1e999&playing=1&rate=1"}) {
        ASSERT_TRUE(Post(Query));
        Clock.advance(1.0);
        host::core_ticker().tick(0.0);
        // t falls back to 0 while rate 1 holds, so one second later the take is at 1 s, frame 30.
        EXPECT_DOUBLE_EQ(FindSubject("Halvern")->latest_frame->transforms[0].translation.x, 30.0) << Query;
    }
    ASSERT_TRUE(Post("kind=play&t=0.5&playing=1&rate=1e999"));
    Clock.advance(3.0);
    host::core_ticker().tick(0.0);
    // A rate of 1e999 falls back to 0, so t stays at 0.5, which is frame 15.
    EXPECT_DOUBLE_EQ(FindSubject("Halvern")->latest_frame->transforms[0].translation.x, 15.0);
}

struct SampleCase {
    double Seconds;  // take time asked for
    double Frame;    // the frame that time falls on
};

TEST_F(LiveLinkRouteTest, AMultiBoneTakeIsReadFrameByFrameEachFrameBoneByBone) {
    host::ManualClock Clock(100.0);
    constexpr int Bones = 3;
    SendSkeleton(Bones);
    ASSERT_TRUE(Post("kind=take&frames=4&fps=30&loop=0", NumberedTake(4, Bones)));
    // A time between frames interpolates: 1.5/30 s gives frame 1.5, and 0.1 s is the last frame,
    // 3.
    const SampleCase Cases[] = {{0.0, 0.0}, {1.0 / 30, 1.0}, {1.5 / 30, 1.5}, {3.0 / 30, 3.0}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Seconds);
        // playing=0 holds time at t. std::to_string writes six decimals, so 1/30 arrives as
        // 0.033333, which is frame 0.99999; hence the 1e-4 tolerance.
        ASSERT_TRUE(Post("kind=play&playing=0&t=" + std::to_string(Case.Seconds)));
        host::core_ticker().tick(0.0);
        const auto& Pose = FindSubject("Halvern")->latest_frame->transforms;
        ASSERT_EQ(Pose.size(), static_cast<std::size_t>(Bones));
        for (int Bone = 0; Bone < Bones; ++Bone) {
            EXPECT_NEAR(Pose[static_cast<std::size_t>(Bone)].translation.x, Case.Frame, 1e-4) << Bone;
            // Translation y carries the bone index, showing that the bones of each frame come in
            // order.
            EXPECT_NEAR(Pose[static_cast<std::size_t>(Bone)].translation.y, Bone, 1e-6) << Bone;
        }
    }
}

TEST_F(LiveLinkRouteTest, TakeAndPlayDefaultToThirtyFpsLoopingAtRateOne) {
    host::ManualClock Clock(100.0);
    SendSkeleton(1);
    ASSERT_TRUE(Post("kind=take&frames=4", NumberedTake(4, 1)));  // 0.1 s from the first frame to the last
    ASSERT_TRUE(Post("kind=play&playing=1"));
    // Playing from 0 at rate 1: the time is the time passed since "play".
    const SampleCase Cases[] = {{0.05, 1.5}, {0.12, 0.6}, {0.2 + 1.0 / 30, 1.0}};
    double Passed = 0.0;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Seconds);
        // The case times are totals since play, so the clock moves only by the difference.
        Clock.advance(Case.Seconds - Passed);
        Passed = Case.Seconds;
        host::core_ticker().tick(0.0);
        EXPECT_NEAR(FindSubject("Halvern")->latest_frame->transforms[0].translation.x, Case.Frame, 1e-4);
    }
}

TEST_F(LiveLinkRouteTest, PlayNeedsNoSkeletonAndHoldsTheClockForTheNextTake) {
    host::ManualClock Clock(100.0);
    auto Reply = Post("kind=play&t=1&playing=0");
    ASSERT_TRUE(Reply);
    // Play is accepted with no skeleton, and the paused time of 1 s is kept.
    EXPECT_EQ(Reply->status, 204);
    SendSkeleton(1);
    ASSERT_TRUE(Post("kind=take&frames=61&fps=30&loop=0", NumberedTake(61, 1)));
    host::core_ticker().tick(0.0);
    // The first tick after the take applies the held 1 s, which is frame 30 at 30 fps.
    EXPECT_DOUBLE_EQ(FindSubject("Halvern")->latest_frame->transforms[0].translation.x, 30.0);
}

TEST_F(LiveLinkRouteTest, RemovedSourceGivesWayToANewOne) {
    SendSkeleton(2);
    const host::Guid First = Source()->GetSourceGuid();
    // Removing the source from the client leaves none to find, so frames are refused as if no
    // skeleton had been sent.
    host::livelink::find_client()->remove_source(First);
    EXPECT_EQ(FindLiveLinkSource(), nullptr);
    ExpectError(Post("kind=frame", NumberedTake(1, 2)), 409, "Live Link: send the skeleton first.");
    SendSkeleton(2);
    ASSERT_TRUE(Source());
    // The next skeleton brings a new source with a different guid.
    EXPECT_NE(Source()->GetSourceGuid(), First);
}

TEST(LiveLinkAbsentTest, EveryKindButClockGets503) {
    TempDir Project;
    // The editor is built without Live Link.
    TestEditor Editor(Project.path(), {.live_link = false});
    const std::string Message =
        "Live Link is off in this project: turn on the Live Link plugin (Edit > Plugins) and restart.";
    // Every kind, including an unknown one, none at all, and viewlock, is refused with 503 before
    // the kind is checked, whatever the body.
    for (const std::string Query : {"kind=skeleton", "kind=frame", "kind=viewlock&on=1", "kind=bogus", "x=1"}) {
        auto Reply = Editor.call("POST", "/livelink?" + Query, ChainSkeleton(1));
        ASSERT_TRUE(Reply);
        EXPECT_EQ(Reply->status, 503) << Query;
        EXPECT_EQ(Reply->body, test::error_body(Message));
    }
    // The clock is still answered 200, since after=0 is not the current serial.
    auto Clock = Editor.call("GET", "/livelink?kind=clock&after=0");
    ASSERT_TRUE(Clock);
    EXPECT_EQ(Clock->status, 200);
    EXPECT_FALSE(IsLiveLinkAvailable());
}

}  // namespace
