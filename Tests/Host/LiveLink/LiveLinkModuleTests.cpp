/*
 * Tests the LiveLink module's life cycle and its livelink console command. While loaded, the
 * module exposes its client through find_client and the modular feature list, registers the Live
 * Link anim instance class with the world, and adds the console command. Shutting modules down
 * withdraws all of these and shuts down the client's sources. The console tests build sources and
 * subjects through the client and compare the command's text output.
 */
#include "FakeSource.h"
#include "Support/ConsoleOutput.h"

#include "Host/Core/Clock.h"
#include "Host/Editor/Editor.h"
#include "Host/LiveLink/LiveLinkInstance.h"
#include "Host/LiveLink/LiveLinkModule.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using host::livelink::find_client;
using host::livelink::LiveLinkModule;
using host::livelink::SubjectRole;
using test::FakeSource;
using test::frame_data;
using test::skeleton_data;

// This uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
// returning void.
class LiveLinkModuleTest : public ::testing::Test {
protected:
    LiveLinkModule& load_live_link() {
        auto* module = dynamic_cast<LiveLinkModule*>(editor.module_manager.load_module("LiveLink"));
        EXPECT_NE(module, nullptr);
        return *module;
    }

    host::Editor editor{{.project_dir = {}, .commandlet = false, .echo_log = false}};
};

// Before loading there is no client and no class. After shutdown_all the source has seen one
// shutdown request, and the client no longer holds it, so the use count is 1.
TEST_F(LiveLinkModuleTest, TheClientIsAFeatureOnlyWhileTheModuleRuns) {
    EXPECT_EQ(find_client(), nullptr);
    EXPECT_FALSE(editor.world.anim_instance_classes.contains(host::livelink::kLiveLinkInstanceClass));

    LiveLinkModule& module = load_live_link();
    EXPECT_EQ(find_client(), &module.client());
    EXPECT_TRUE(host::modular_features().is_available(host::livelink::kClientFeatureName));
    EXPECT_TRUE(editor.world.anim_instance_classes.contains(host::livelink::kLiveLinkInstanceClass));
    EXPECT_NE(editor.console_manager.find("livelink"), nullptr);

    auto source = std::make_shared<FakeSource>();
    module.client().add_source(source);
    editor.module_manager.shutdown_all();
    EXPECT_EQ(find_client(), nullptr);
    EXPECT_EQ(source->shutdown_requests, 1) << "the client's sources are shut down with it";
    EXPECT_EQ(source.use_count(), 1);
    EXPECT_FALSE(editor.world.anim_instance_classes.contains(host::livelink::kLiveLinkInstanceClass));
    EXPECT_EQ(editor.console_manager.find("livelink"), nullptr);
}

// Features are found back by name and type: something else registered under
// the client's name is no client, and each registration is withdrawn alone.
TEST_F(LiveLinkModuleTest, AFeatureUnderTheClientsNameIsFoundOnlyAsWhatItIs) {
    // A feature of another type under the client's name is reported as available and returned by
    // get, but find_client gives null because it matches on type as well as name.
    struct OtherFeature : host::ModularFeature {};
    OtherFeature other;
    auto& features = editor.modular_features;
    features.register_feature(host::livelink::kClientFeatureName, other);
    EXPECT_TRUE(features.is_available(host::livelink::kClientFeatureName));
    EXPECT_EQ(features.get(host::livelink::kClientFeatureName), &other);
    EXPECT_EQ(find_client(features), nullptr);

    features.unregister_feature(host::livelink::kClientFeatureName, other);
    LiveLinkModule& module = load_live_link();
    features.register_feature(host::livelink::kClientFeatureName, other);
    // With both registered, find_client takes the first one under the name, which here is the
    // module's client.
    EXPECT_EQ(find_client(features), &module.client());  // the first registered
    // Withdrawing the client leaves only the other feature, so find_client returns null again.
    features.unregister_feature(host::livelink::kClientFeatureName, module.client());
    EXPECT_EQ(features.get(host::livelink::kClientFeatureName), &other);
    EXPECT_EQ(find_client(features), nullptr);
    features.unregister_feature(host::livelink::kClientFeatureName, other);
    EXPECT_FALSE(features.is_available(host::livelink::kClientFeatureName));
    // This restores the registration the module made, so the list matches what loading left before
    // the editor shuts the module down.
    features.register_feature(host::livelink::kClientFeatureName, module.client());  // as the module left it
}

// The client starts empty; then it gets one source and two subjects, Halvern with two frames and
// Idle with static data only.
TEST_F(LiveLinkModuleTest, TheConsoleListsSourcesAndSubjectsWithTheirLastPose) {
    auto& client = load_live_link().client();
    EXPECT_EQ(test::console_output("livelink"), "Live Link sources: 0\nLive Link subjects: 0\n");

    // Frames at t and t+0.5 both fall in the one-second window, giving 2.0 fps, while Idle has
    // none and shows 0.0.
    host::ManualClock clock;
    auto source = std::make_shared<FakeSource>();
    source->type = "Halvern";
    const auto id = client.add_source(source);
    client.push_subject_static_data({id, "Halvern"}, SubjectRole::Animation,
                                    skeleton_data({"root", "pelvis", "spine", "head", "hand_l"}));
    client.push_subject_frame_data({id, "Halvern"}, frame_data(5));
    clock.advance(0.5);
    // Offset 0.25 gives bone i the x translation i + 0.25, which matches the root 0.250, pelvis
    // 1.250 and spine 2.250 lines. Only three bones are printed; the other two are summed up in a
    // count.
    client.push_subject_frame_data({id, "Halvern"}, frame_data(5, 0.25));
    client.push_subject_static_data({id, "Idle"}, SubjectRole::Animation, skeleton_data({"root"}));

    const std::string g = id.to_string();
    EXPECT_EQ(test::console_output("livelink"),
              "Live Link sources: 1\n"
              "  1. " +
                  g +
                  "  Halvern  test machine  Streaming\n"
                  "Live Link subjects: 2\n"
                  "  Halvern  (source " +
                  g +
                  ")  5 bones  2 frames  2.0 fps\n"
                  "    root  T(0.250, 0.000, 0.000) R(0.000, 0.000, 0.000, 1.000)\n"
                  "    pelvis  T(1.250, 0.000, 0.000) R(0.000, 0.000, 0.000, 1.000)\n"
                  "    spine  T(2.250, 0.000, 0.000) R(0.000, 0.000, 0.000, 1.000)\n"
                  "    ... 2 more bones\n"
                  "  Idle  (source " +
                  g +
                  ")  1 bones  0 frames  0.0 fps\n"
                  "    no frame yet\n");

    // Clearing the client makes IsSourceStillValid false, and the listing marks that after the
    // status text.
    source->client = nullptr;  // as after a shutdown of its own
    EXPECT_NE(test::console_output("livelink").find("Streaming (no longer valid)\n"), std::string::npos);
}

// A source is picked either by its 1-based position in the list or by id text matched without
// regard to case. The message always prints the id as to_string gives it.
TEST_F(LiveLinkModuleTest, TheConsoleRemovesASourceByNumberOrId) {
    auto& client = load_live_link().client();
    auto first = std::make_shared<FakeSource>();
    auto second = std::make_shared<FakeSource>();
    auto third = std::make_shared<FakeSource>();
    const auto first_id = client.add_source(first);
    const auto second_id = client.add_source(second);
    const auto third_id = client.add_source(third);

    EXPECT_EQ(test::console_output("livelink remove 2"), "Removed Live Link source " + second_id.to_string() + ".\n");
    EXPECT_EQ(second->shutdown_requests, 1);
    EXPECT_EQ(client.source_ids(), (std::vector<host::Guid>{first_id, third_id}));

    std::string lower_case_id = third_id.to_string();
    for (char& c : lower_case_id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(test::console_output("livelink remove " + lower_case_id),
              "Removed Live Link source " + third_id.to_string() + ".\n");
    EXPECT_EQ(third->shutdown_requests, 1);

    // With one source left, zero, a number past the list, an overflowing number, text and a
    // negative value are each reported as missing, with the source count, and nothing is removed.
    for (const char* missing : {"0", "2", "99999999999999999999999", "ABC", "-1"}) {
        EXPECT_EQ(test::console_output(std::string("livelink remove ") + missing),
                  std::string("No Live Link source ") + missing + " (there are 1).\n");
    }
    // A missing argument or an unknown subcommand prints the usage line and removes nothing, so
    // only the first source remains unshut.
    EXPECT_EQ(test::console_output("livelink remove"), "Usage: livelink | livelink remove N|GUID\n");
    EXPECT_EQ(test::console_output("livelink drop 1"), "Usage: livelink | livelink remove N|GUID\n");
    EXPECT_EQ(client.source_ids(), std::vector<host::Guid>{first_id});
    EXPECT_EQ(first->shutdown_requests, 0);
}

}  // namespace
