// The Live Link source: take sampling, statuses and the poses-per-second window.
#include "LiveLinkTestSupport.h"

#include "Host/Core/Clock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace test;

class LiveLinkSourceTest : public ::testing::Test {
protected:
    TempDir Project;
    TestEditor Editor{Project.path()};
    std::shared_ptr<FHalvernLiveLinkSource> Source = GetOrCreateLiveLinkSource();

    void SetUp() override {
        ASSERT_TRUE(Source);
        Source->SetSkeleton("Halvern", {"root"}, {-1});
    }

    // A take of one bone whose frame f is at translation x = f and turned by
    // 90 degrees × f about Z.
    void SetNumberedTake(int Frames, double Fps, bool bLoop) {
        std::vector<host::Transform> Take(static_cast<std::size_t>(Frames));
        for (int Frame = 0; Frame < Frames; ++Frame) {
            const double Half = Frame * M_PI / 4;
            Take[static_cast<std::size_t>(Frame)].translation = {double(Frame), 0, 0};
            Take[static_cast<std::size_t>(Frame)].rotation = {0, 0, std::sin(Half), std::cos(Half)};
        }
        Source->SetTake(std::move(Take), Frames, Fps, bLoop);
    }

    host::Transform SampledAt(double T) {
        Source->SampleTake(T);
        return FindSubject("Halvern")->latest_frame->transforms.at(0);
    }
};

TEST_F(LiveLinkSourceTest, LoopingTakeWrapsToFrameZeroAtItsDuration) {
    SetNumberedTake(2, 30.0, true);
    const double D = 1.0 / 30.0;
    const host::Transform Halfway = SampledAt(0.5 * D);
    EXPECT_NEAR(Halfway.translation.x, 0.5, 1e-6);
    // Halfway between 0 and 90 degrees about Z is 45 degrees.
    EXPECT_NEAR(Halfway.rotation.z, std::sin(M_PI / 8), 1e-6);
    EXPECT_NEAR(Halfway.rotation.w, std::cos(M_PI / 8), 1e-6);
    EXPECT_NEAR(SampledAt(D).translation.x, 0.0, 1e-9);
    EXPECT_NEAR(SampledAt(-0.25 * D).translation.x, 0.75, 1e-6);
}

TEST_F(LiveLinkSourceTest, StillTakeClampsToItsEnds) {
    SetNumberedTake(2, 30.0, false);
    EXPECT_EQ(SampledAt(-1.0).translation.x, 0.0);
    EXPECT_EQ(SampledAt(10.0).translation.x, 1.0);
    EXPECT_EQ(SampledAt(std::nan("")).translation.x, 0.0);
    EXPECT_EQ(SampledAt(INFINITY).translation.x, 1.0);
}

TEST_F(LiveLinkSourceTest, SlerpTakesTheShortestArc) {
    std::vector<host::Transform> Take(2);
    Take[0].rotation = {0, 0, 0, 1};
    Take[1].rotation = {0, 0, 0, -1};  // the same rotation, the other sign
    Source->SetTake(std::move(Take), 2, 1.0, false);
    const host::Transform Mid = SampledAt(0.5);
    EXPECT_NEAR(std::abs(Mid.rotation.w), 1.0, 1e-12);
}

TEST_F(LiveLinkSourceTest, StatusFollowsTheSkeletonAndTheLastPose) {
    host::ManualClock Clock(50.0);
    auto Fresh = std::make_shared<FHalvernLiveLinkSource>();
    EXPECT_EQ(Fresh->GetSourceStatus().to_string(), "Waiting for Halvern");
    EXPECT_EQ(Fresh->GetSourceType().to_string(), "Halvern");
    EXPECT_EQ(Fresh->GetSourceMachineName().to_string(), "halvern.app in this browser");

    EXPECT_TRUE(Source->PushPose({host::Transform{}}));
    EXPECT_EQ(Source->GetSourceStatus().to_string(), "Streaming");
    EXPECT_TRUE(Source->IsStreaming());
    Clock.advance(1.0);
    EXPECT_EQ(Source->GetSourceStatus().to_string(), "Paused");
    EXPECT_FALSE(Source->IsStreaming());
    EXPECT_FALSE(Source->PushPose({host::Transform{}, host::Transform{}}));  // not one per bone
}

TEST_F(LiveLinkSourceTest, PosesPerSecondCountsTheLastWholeWindow) {
    host::ManualClock Clock(50.0);
    for (int Pose = 0; Pose < 60; ++Pose) {
        Clock.set(50.0 + Pose / 60.0);
        ASSERT_TRUE(Source->PushPose({host::Transform{}}));
    }
    Clock.set(51.0);
    ASSERT_TRUE(Source->PushPose({host::Transform{}}));
    EXPECT_EQ(Source->GetPosesPerSecond(), 60);
    Clock.set(53.0);
    EXPECT_EQ(Source->GetPosesPerSecond(), 0);
}

TEST_F(LiveLinkSourceTest, TakeAgeAndReset) {
    host::ManualClock Clock(10.0);
    EXPECT_EQ(Source->GetTakeAgeSeconds(), 0.0);
    SetNumberedTake(3, 30.0, true);
    Clock.advance(2.5);
    EXPECT_DOUBLE_EQ(Source->GetTakeAgeSeconds(), 2.5);
    const std::size_t Tickers = host::core_ticker().size();
    ResetLiveLinkSource();
    EXPECT_EQ(FindLiveLinkSource(), nullptr);
    EXPECT_EQ(host::core_ticker().size(), Tickers - 1);  // the take ticker went with it
    EXPECT_TRUE(host::livelink::find_client()->source_ids().empty());
}

}  // namespace
