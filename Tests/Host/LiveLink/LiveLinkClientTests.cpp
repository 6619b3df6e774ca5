/*
 * Checks how LiveLinkClientImpl keeps sources and subjects. Adding a source hands it the client
 * and a fresh id before add_source returns; removing one asks it to shut down and drops every
 * subject under its id, and later pushes under that id are dropped. Subjects are keyed by source
 * id and name: static data sets the bone list and resets the frame state, and a frame is kept only
 * when its transform count equals that list's length. The frame rate is checked against a
 * ManualClock, and a lookup by name returns the most recently updated subject across all sources.
 */
#include "FakeSource.h"

#include "Host/Core/Clock.h"
#include "Host/LiveLink/LiveLinkClientImpl.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using host::Guid;
using host::livelink::LiveLinkClientImpl;
using host::livelink::SubjectKey;
using host::livelink::SubjectRole;
using test::FakeSource;
using test::frame_data;
using test::skeleton_data;

// The source must see the client and its id from inside add_source, so the counts and pointers can
// be checked right after the call; two sources get different ids, and source_ids keeps the order
// in which they were added.
TEST(LiveLinkClient, AddingASourceGivesItANewIdAndTheClientAtOnce) {
    LiveLinkClientImpl client;
    auto first = std::make_shared<FakeSource>();
    auto second = std::make_shared<FakeSource>();

    const Guid first_id = client.add_source(first);
    EXPECT_EQ(first->clients_received, 1);
    EXPECT_EQ(first->client, &client);
    EXPECT_EQ(first->guid, first_id);
    EXPECT_TRUE(first_id.is_valid());

    const Guid second_id = client.add_source(second);
    EXPECT_NE(second_id, first_id);
    EXPECT_EQ(client.source_ids(), (std::vector<Guid>{first_id, second_id}));
    EXPECT_EQ(client.find_source(first_id), first);
    EXPECT_EQ(client.find_source(second_id), second);
    EXPECT_EQ(client.find_source(Guid::create()), nullptr);
    // There are two owners, the test's pointer and the copy the client holds; the removal test
    // later checks that the count drops back to one.
    EXPECT_EQ(first.use_count(), 2) << "the client keeps a reference";
}

// A null source yields an invalid id and leaves the list empty, so callers can test is_valid on
// the returned id.
TEST(LiveLinkClient, ANullSourceIsNotKept) {
    LiveLinkClientImpl client;
    EXPECT_FALSE(client.add_source(nullptr).is_valid());
    EXPECT_TRUE(client.source_ids().empty());
}

// The hook pushes static data while add_source is still running, using the guid it was just given.
// Pushes from a source the client does not hold are ignored, so the subject exists afterwards only
// if the client stored the source before calling ReceiveClient.
TEST(LiveLinkClient, ASourceMayPublishFromReceiveClient) {
    LiveLinkClientImpl client;
    auto source = std::make_shared<FakeSource>();
    source->on_receive_client = [](FakeSource& self) {
        self.client->push_subject_static_data({self.guid, "Early"}, SubjectRole::Animation, skeleton_data({"root"}));
    };
    const Guid id = client.add_source(source);
    EXPECT_NE(client.find_subject(SubjectKey{id, "Early"}), nullptr);
}

// There are three subjects across two sources. Removing one source must take exactly its two
// subjects, keep the other source's subject with the same name A, and leave the staying source's
// shutdown count alone.
TEST(LiveLinkClient, RemovingASourceAsksItToShutDownAndDropsItAndItsSubjects) {
    LiveLinkClientImpl client;
    auto leaving = std::make_shared<FakeSource>();
    auto staying = std::make_shared<FakeSource>();
    const Guid leaving_id = client.add_source(leaving);
    const Guid staying_id = client.add_source(staying);
    client.push_subject_static_data({leaving_id, "A"}, SubjectRole::Animation, skeleton_data({"root"}));
    client.push_subject_static_data({leaving_id, "B"}, SubjectRole::Animation, skeleton_data({"root"}));
    client.push_subject_static_data({staying_id, "A"}, SubjectRole::Animation, skeleton_data({"root"}));

    client.remove_source(leaving_id);
    EXPECT_EQ(leaving->shutdown_requests, 1);
    EXPECT_EQ(leaving.use_count(), 1) << "the client let go of the source";
    EXPECT_EQ(client.source_ids(), std::vector<Guid>{staying_id});
    EXPECT_EQ(client.find_subject(SubjectKey{leaving_id, "A"}), nullptr);
    // A lookup by name alone must also fail for B, since only the removed source had one.
    EXPECT_EQ(client.find_subject("B"), nullptr);
    ASSERT_EQ(client.subjects().size(), 1u);
    EXPECT_EQ(client.subjects()[0]->key, (SubjectKey{staying_id, "A"}));

    // A late push from the removed source brings nothing back.
    client.push_subject_static_data({leaving_id, "B"}, SubjectRole::Animation, skeleton_data({"root"}));
    EXPECT_EQ(client.find_subject("B"), nullptr);

    // Removing an id the client no longer holds must not call RequestSourceShutdown a second time.
    client.remove_source(leaving_id);  // unknown by now: nothing happens
    EXPECT_EQ(leaving->shutdown_requests, 1);
    EXPECT_EQ(staying->shutdown_requests, 0);
}

// remove_all_sources calls RequestSourceShutdown once on each held source and leaves the list
// empty.
TEST(LiveLinkClient, RemovingAllSourcesAsksEachToShutDown) {
    LiveLinkClientImpl client;
    auto first = std::make_shared<FakeSource>();
    auto second = std::make_shared<FakeSource>();
    client.add_source(first);
    client.add_source(second);
    client.remove_all_sources();
    EXPECT_EQ(first->shutdown_requests, 1);
    EXPECT_EQ(second->shutdown_requests, 1);
    EXPECT_TRUE(client.source_ids().empty());
}

// The fixture already has one source added; key names a subject of that source, which each test
// publishes itself.
class LiveLinkClientPushes : public ::testing::Test {
protected:
    void SetUp() override {
        source_id = client.add_source(source);
        key = {source_id, "Halvern"};
    }

    LiveLinkClientImpl client;
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    Guid source_id;
    SubjectKey key;
};

// Static data alone gives a subject with no latest frame and a count of zero. Each fitting frame
// replaces latest_frame, so after offsets 10 and 20 the stored transforms are those of offset 20
// and the count is 2.
TEST_F(LiveLinkClientPushes, AFrameOfTheSkeletonsBoneCountBecomesTheLatestFrame) {
    client.push_subject_static_data(key, SubjectRole::Animation, skeleton_data({"root", "pelvis", "spine"}));
    const auto* subject = client.find_subject(key);
    ASSERT_NE(subject, nullptr);
    EXPECT_EQ(subject->static_data.bone_names, (std::vector<std::string>{"root", "pelvis", "spine"}));
    EXPECT_FALSE(subject->latest_frame.has_value());
    EXPECT_EQ(subject->frames_received, 0u);

    auto frame = frame_data(3, 10.0);
    frame.world_time = 42.5;
    client.push_subject_frame_data(key, frame);
    client.push_subject_frame_data(key, frame_data(3, 20.0));
    ASSERT_TRUE(subject->latest_frame.has_value());
    EXPECT_EQ(subject->latest_frame->transforms, frame_data(3, 20.0).transforms);
    EXPECT_EQ(subject->frames_received, 2u);
}

TEST_F(LiveLinkClientPushes, FramesThatDoNotFitTheSubjectAreIgnored) {
    client.push_subject_static_data(key, SubjectRole::Animation, skeleton_data({"root", "pelvis", "spine"}));
    client.push_subject_frame_data(key, frame_data(3, 1.0));
    const SubjectKey other_source{Guid::create(), "Halvern"};
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"fewer transforms than bones", [&] { client.push_subject_frame_data(key, frame_data(2)); }},
        {"more transforms than bones", [&] { client.push_subject_frame_data(key, frame_data(4)); }},
        {"no transforms", [&] { client.push_subject_frame_data(key, frame_data(0)); }},
        {"a subject without static data",
         [&] {
             // This is the same source, but the subject never got static data, so the frame has no
             // bone list to match and must not create the subject.
             client.push_subject_frame_data({source_id, "Other"}, frame_data(3));
         }},
        {"a source the client does not hold", [&] { client.push_subject_frame_data(other_source, frame_data(3)); }},
    };
    for (const auto& [name, push] : cases) {
        SCOPED_TRACE(name);
        push();
        const auto* subject = client.find_subject(key);
        ASSERT_NE(subject, nullptr);
        EXPECT_EQ(subject->frames_received, 1u);
        EXPECT_EQ(subject->latest_frame->transforms, frame_data(3, 1.0).transforms);
        EXPECT_EQ(client.subjects().size(), 1u);
    }
}

// Sending static data again reuses the same subject object, so pointers held by readers stay
// valid, but it clears latest_frame and frames_received. A two-bone frame then fails the new
// three-bone check.
TEST_F(LiveLinkClientPushes, NewStaticDataStartsTheSubjectsFramesOver) {
    client.push_subject_static_data(key, SubjectRole::Animation, skeleton_data({"root", "pelvis"}));
    client.push_subject_frame_data(key, frame_data(2));
    const auto* before = client.find_subject(key);

    client.push_subject_static_data(key, SubjectRole::Animation, skeleton_data({"root", "pelvis", "spine"}));
    const auto* after = client.find_subject(key);
    EXPECT_EQ(after, before) << "the subject stays the same object";
    EXPECT_EQ(after->static_data.bone_names.size(), 3u);
    EXPECT_FALSE(after->latest_frame.has_value());
    EXPECT_EQ(after->frames_received, 0u);
    client.push_subject_frame_data(key, frame_data(2));
    EXPECT_FALSE(after->latest_frame.has_value()) << "a frame of the old skeleton no longer fits";
    EXPECT_EQ(client.subjects().size(), 1u);
}

// The clock starts at 1000.0 and each frame after the first comes 0.125 later, giving eight frames
// at 1000.000 through 1000.875, all within one second of the read.
TEST_F(LiveLinkClientPushes, FramesPerSecondCountsTheLastSecondOfFramesOnTheHostClock) {
    host::ManualClock clock(1000.0);
    client.push_subject_static_data(key, SubjectRole::Animation, skeleton_data({"root"}));
    const auto* subject = client.find_subject(key);
    EXPECT_EQ(subject->frames_per_second, 0.0);

    for (int i = 0; i < 8; ++i) {
        if (i > 0) clock.advance(0.125);
        client.push_subject_frame_data(key, frame_data(1));
    }
    // Frames at 1000.000 .. 1000.875, read at 1000.875.
    EXPECT_EQ(client.find_subject(key)->frames_per_second, 8.0);

    // At 1001.375 the window holds only frames after 1000.375, which are those at 1000.5,
    // 1000.625, 1000.75 and 1000.875: four.
    clock.advance(0.5);  // the window starts after 1000.375 now
    EXPECT_EQ(client.find_subject("Halvern")->frames_per_second, 4.0);
    // At 1001.875 the last frame is exactly one second old and is excluded, so the window is open
    // at its old end. frames_received is a running total and stays at 8.
    clock.advance(0.5);  // exactly one second after the last frame: none is left
    EXPECT_EQ(client.subjects()[0]->frames_per_second, 0.0);
    EXPECT_EQ(subject->frames_received, 8u);
}

// 1/64 is exact in binary, so every clock time stays exact. Once a full second of frames exists,
// from frame 64 on, the rate must read exactly 64; there are 3 × 64 = 192 frames in all.
TEST_F(LiveLinkClientPushes, ASteadyStreamReadsItsRate) {
    host::ManualClock clock(500.0);
    client.push_subject_static_data(key, SubjectRole::Animation, skeleton_data({"root"}));
    for (int i = 0; i < 3 * 64; ++i) {
        clock.advance(1.0 / 64);
        client.push_subject_frame_data(key, frame_data(1));
        if (i >= 64) {
            ASSERT_EQ(client.find_subject(key)->frames_per_second, 64.0) << "frame " << i;
        }
    }
    EXPECT_EQ(client.find_subject(key)->frames_received, 192u);
}

// Two sources publish Halvern. A lookup by name must follow the latest accepted update, whether
// static data or a frame, while subjects() keeps insertion order and a lookup by key still finds
// each one.
TEST(LiveLinkClient, ASubjectByNameIsTheMostRecentlyUpdatedAcrossSources) {
    LiveLinkClientImpl client;
    const Guid first = client.add_source(std::make_shared<FakeSource>());
    const Guid second = client.add_source(std::make_shared<FakeSource>());
    client.push_subject_static_data({first, "Halvern"}, SubjectRole::Animation, skeleton_data({"root"}));
    client.push_subject_static_data({second, "Halvern"}, SubjectRole::Animation, skeleton_data({"root", "pelvis"}));
    client.push_subject_static_data({first, "Other"}, SubjectRole::Animation, skeleton_data({"root"}));

    EXPECT_EQ(client.find_subject("Halvern")->key.source, second) << "its static data came last";
    client.push_subject_frame_data({first, "Halvern"}, frame_data(1));
    EXPECT_EQ(client.find_subject("Halvern")->key.source, first) << "a frame counts as an update";
    // The second source's Halvern has two bones, so this one-bone frame is rejected and must not
    // count as an update.
    client.push_subject_frame_data({second, "Halvern"}, frame_data(1));  // ignored: wrong bone count
    EXPECT_EQ(client.find_subject("Halvern")->key.source, first) << "an ignored frame does not";

    EXPECT_EQ(client.find_subject(SubjectKey{second, "Halvern"})->static_data.bone_names.size(), 2u);
    // Name lookups compare case-sensitively.
    EXPECT_EQ(client.find_subject("halvern"), nullptr) << "names compare exactly";
    EXPECT_EQ(client.find_subject(SubjectKey{second, "Other"}), nullptr);

    std::vector<SubjectKey> keys;
    for (const auto* subject : client.subjects()) keys.push_back(subject->key);
    EXPECT_EQ(keys, (std::vector<SubjectKey>{{first, "Halvern"}, {second, "Halvern"}, {first, "Other"}}));
}

}  // namespace
