// A link sends its animation to the web app through the outbox, the web app
// fetches the linked character from it, and stopping Live Link on the linked
// character ends the link.
#include "SequencerLinkTestSupport.h"

#include "Host/Editor/EditorPerformance.h"
#include "Host/Json/Json.h"
#include "Host/Ui/Notifications.h"

#include <sstream>

namespace {

using test::SequencerLinkTest;

class LinkedOutboxTest : public SequencerLinkTest {
protected:
    std::string Run(const std::string& Line) {
        std::ostringstream Out;
        Editor.editor().console_manager.execute(Line, Out);
        return Out.str();
    }
    // Lists the outbox over HTTP. On a failed call it returns an empty array, so size checks fail
    // instead of crashing.
    host::Json OutboxItems() {
        const auto Reply = Editor.call("GET", "/outbox");
        EXPECT_TRUE(Reply && Reply->status == 200);
        return Reply ? host::Json::parse(Reply->body).at("items") : host::Json::array();
    }
    const host::ui::Notification& LastNotification() const { return host::ui::notifications().all().back(); }
};

// Linking prints its message, raises an 8 s success toast with one "Open Halvern" button, and puts
// a single outbox item marked as the link under the link's outbox id.
TEST_F(LinkedOutboxTest, LinkingSendsTheAnimationWhichTheOutboxListsAsLinked) {
    EXPECT_EQ(Run("bridge link"),
              "A_Wave is linked to Halvern. Halvern plays it as its base clip and follows Sequencer's playhead; the "
              "section stays muted until you Unlink.\n");
    ASSERT_TRUE(Link().IsActive());
    EXPECT_EQ(LastNotification().info.state, host::ui::CompletionState::Success);
    EXPECT_EQ(LastNotification().info.expire_duration, 8.0);
    ASSERT_EQ(LastNotification().info.buttons.size(), 1u);
    EXPECT_EQ(LastNotification().info.buttons[0].text.to_string(), "Open Halvern");

    const host::Json Items = OutboxItems();
    ASSERT_EQ(Items.size(), 1u);
    EXPECT_EQ(Items[0].at("asset"), Wave()->object_path());
    EXPECT_EQ(Items[0].at("kind"), "animation");
    EXPECT_EQ(Items[0].at("link"), true);
    EXPECT_EQ(Items[0].at("id"), Link().GetOutboxId());
    const auto Glb = Editor.call("GET", "/outbox?id=" + Link().GetOutboxId());
    ASSERT_TRUE(Glb);
    EXPECT_EQ(Glb->status, 200);
    // A binary glTF starts with the four bytes "glTF", so this proves the item serves a glTF file.
    EXPECT_EQ(Glb->body.substr(0, 4), "glTF");
}

TEST_F(LinkedOutboxTest, TheWebAppFetchesTheLinkedCharacterForTheLink) {
    ASSERT_EQ(Run("bridge link").substr(0, 6), "A_Wave");
    // The character=link query asks for the linked character. It becomes the second item, marked
    // forLink, while the animation keeps the link flag.
    const auto Reply = Editor.call("POST", "/outbox?character=link");
    ASSERT_TRUE(Reply);
    ASSERT_EQ(Reply->status, 200) << Reply->body;
    const host::Json Body = host::Json::parse(Reply->body);
    EXPECT_EQ(Body.at("name"), "SKM_Manny");

    const host::Json Items = OutboxItems();
    ASSERT_EQ(Items.size(), 2u);
    const host::Json& Character = Items[1];
    EXPECT_EQ(Character.at("id"), Body.at("id"));
    EXPECT_EQ(Character.at("kind"), "character");
    EXPECT_EQ(Character.at("forLink"), true);
    EXPECT_FALSE(Character.contains("link"));
    EXPECT_EQ(Items[0].at("link"), true) << "the animation stays the linked item";

    // Once unlinked there is no linked character, so the same request answers 404.
    Run("bridge unlink");
    const auto Unlinked = Editor.call("POST", "/outbox?character=link");
    ASSERT_TRUE(Unlinked);
    EXPECT_EQ(Unlinked->status, 404);
}

// Stopping preview on the linked character ends the link and unmutes its section. The command
// reports through a toast, not the console.
TEST_F(LinkedOutboxTest, StoppingLiveLinkOnTheLinkedCharacterEndsTheLink) {
    ASSERT_EQ(Run("bridge link").substr(0, 6), "A_Wave");
    ASSERT_TRUE(WaveSection()->is_active() == false);
    Run("select Manny");
    EXPECT_EQ(Run("bridge stop-preview"), "");
    EXPECT_FALSE(Link().IsActive());
    EXPECT_TRUE(WaveSection()->is_active()) << "unlinking unmutes the section";
    EXPECT_EQ(LastNotification().info.text.to_string(), "1 character no longer follows Halvern.");
    EXPECT_EQ(LastNotification().info.state, host::ui::CompletionState::Success);
}

// While linked, frames keep background CPU throttling off for 20 s with no requests at all. After
// unlink, 11 s of frames (22 × 0.5) turn it back on.
TEST_F(LinkedOutboxTest, AnActiveLinkKeepsFullSpeedWithoutRequests) {
    auto* Performance = GetMutableDefault<host::EditorPerformanceSettings>();
    ASSERT_TRUE(Performance->bThrottleCPUWhenNotForeground);
    ASSERT_EQ(Run("bridge link").substr(0, 6), "A_Wave");
    for (int Step = 0; Step < 40; ++Step) {
        Frame(0.5);
        EXPECT_FALSE(Performance->bThrottleCPUWhenNotForeground) << "after " << (Step + 1) * 0.5 << " s";
    }
    Run("bridge unlink");
    for (int Step = 0; Step < 22; ++Step) Frame(0.5);
    EXPECT_TRUE(Performance->bThrottleCPUWhenNotForeground) << "back on ten seconds after the link ended";
}

}  // namespace
