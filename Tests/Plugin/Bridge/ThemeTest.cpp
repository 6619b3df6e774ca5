// The theme: validation, persistence, derived styles and the "/theme" route.
#include "Support/BridgeReplies.h"
#include "Support/TestEditor.h"

#include "HalvernTheme.h"

#include "Host/Core/Config.h"
#include "Host/Core/Files.h"
#include "Host/Core/Log.h"
#include "Host/Ui/Notifications.h"

#include <gtest/gtest.h>

namespace {

using host::ui::LinearColor;
using test::TempDir;
using test::TestEditor;
using EToken = FHalvernTheme::EToken;

// A valid document with every token set to Value (a colour text).
host::Json ThemeDocument(const std::string& Value = "#102030") {
    host::Json Tokens = host::Json::object();
    // Every name in the token table gets the same value, so the document passes validation until a
    // test changes a token.
    for (const char* Name : FHalvernTheme::TokenNames) Tokens[Name] = Value;
    // Name, key and light are set away from their defaults, so a test can tell whether they were
    // applied.
    return host::Json{{"tokens", Tokens}, {"name", "Forest"}, {"key", "forest"}, {"light", true}};
}

// Project is declared before Editor so the temporary folder exists when the editor is built from
// its path.
class ThemeTest : public ::testing::Test {
protected:
    TempDir Project;
    TestEditor Editor{Project.path()};
};

TEST(ThemeColorTextTest, SixHexDigitsAfterAtMostOneHash) {
    // Exactly six hex digits in either case, with or without one leading '#'.
    for (const char* Valid : {"#D7FF10", "d7ff10", "D7ff10", "000000", "#ffffff"}) {
        EXPECT_TRUE(FHalvernTheme::ParseColorText(Valid)) << Valid;
    }
    // Two hashes, five or seven digits, a non-hex letter, an empty text, a lone '#', and a leading
    // or trailing space are all refused.
    for (const char* Invalid : {"##d7ff10", "d7ff1", "d7ff100", "d7ff1g", "", "#", " d7ff10", "d7ff10 "}) {
        EXPECT_FALSE(FHalvernTheme::ParseColorText(Invalid)) << Invalid;
    }
    // Each pair of digits becomes one 8-bit sRGB channel, here 0xD7, 0xFF and 0x10.
    EXPECT_EQ(*FHalvernTheme::ParseColorText("#D7FF10"), LinearColor::from_srgb8(0xD7, 0xFF, 0x10));
}

TEST_F(ThemeTest, BuiltInThemeBeforeAnyWasSaved) {
    // With nothing saved in the fresh project, the built-in theme is dark and has an empty key.
    const FHalvernTheme& Theme = FHalvernTheme::GetTheme();
    EXPECT_EQ(Theme.Name, "Raze");
    EXPECT_EQ(Theme.Key, "");
    EXPECT_FALSE(Theme.bLight);
    EXPECT_EQ(Theme.Color(EToken::Accent), LinearColor::from_srgb8(0xd7, 0xff, 0x10));
    EXPECT_EQ(Theme.Color(EToken::Danger), LinearColor::from_srgb8(0xff, 0x55, 0x44));
    EXPECT_EQ(Theme.Color(EToken::Bg), LinearColor::from_srgb8(0x11, 0x11, 0x11));
}

TEST_F(ThemeTest, FirstInvalidTokenInTableOrderIsNamedAndNothingChanges) {
    const FHalvernTheme Before = FHalvernTheme::GetTheme();
    struct Case {
        std::vector<std::pair<const char*, const char*>> Changes;  // token, value ("" removes it)
        const char* Message;
    };
    // Tokens are checked in the table's order and the first bad one is named. In the second case
    // surface-2 is reported although danger is bad too, so surface-2 comes before danger in the
    // table. A removed token fails the same way as a malformed one.
    const Case Cases[] = {
        {{{"ok", ""}}, "The theme's ok is not a #rrggbb color."},
        {{{"danger", "d7ff1g"}, {"surface-2", "##123456"}}, "The theme's surface-2 is not a #rrggbb color."},
        {{{"accent", "d7ff100"}}, "The theme's accent is not a #rrggbb color."},
    };
    for (const auto& C : Cases) {
        host::Json Document = ThemeDocument();
        for (const auto& [Token, Value] : C.Changes) {
            // An empty value marks a token to drop rather than to set.
            if (*Value)
                Document["tokens"][Token] = Value;
            else
                Document["tokens"].erase(Token);
        }
        std::string Message;
        EXPECT_FALSE(FHalvernTheme::ApplyTheme(Document, Message));
        EXPECT_EQ(Message, C.Message);
    }
    host::Json NotAString = ThemeDocument();
    // A number in place of a text is refused like a malformed colour.
    NotAString["tokens"]["fg"] = 1193046;
    std::string Message;
    EXPECT_FALSE(FHalvernTheme::ApplyTheme(NotAString, Message));
    EXPECT_EQ(Message, "The theme's fg is not a #rrggbb color.");

    // A missing tokens member, a string and an array are all refused with the same message, before
    // any token is looked at.
    for (const host::Json& Tokenless :
         {host::Json::object(), host::Json{{"tokens", "x"}}, host::Json{{"tokens", host::Json::array()}}}) {
        EXPECT_FALSE(FHalvernTheme::ApplyTheme(Tokenless, Message));
        EXPECT_EQ(Message, "A theme needs its tokens.");
    }
    // The failed applies leave tokens, name and revision as they were, so nothing is half applied.
    const FHalvernTheme& After = FHalvernTheme::GetTheme();
    EXPECT_EQ(After.Tokens, Before.Tokens);
    EXPECT_EQ(After.Name, Before.Name);
    EXPECT_EQ(After.Revision, Before.Revision);
}

TEST_F(ThemeTest, DocumentMembersAreCutAndDefaulted) {
    std::string Message;
    host::Json Long = ThemeDocument();
    Long["name"] = std::string(100, 'n');
    // 30 plus 20 'k', one two-byte character and 20 'z' make 71 characters in 72 bytes.
    Long["key"] = std::string(30, 'k') + std::string(20, 'k') + "\xC3\xA9" + std::string(20, 'z');  // 71 characters
    Long["light"] = "yes";
    // Overlong texts are cut rather than refused, so the apply still succeeds.
    ASSERT_TRUE(FHalvernTheme::ApplyTheme(Long, Message));
    const FHalvernTheme& Theme = FHalvernTheme::GetTheme();
    // The name keeps its first 60 characters.
    EXPECT_EQ(Theme.Name, std::string(60, 'n'));
    // The key keeps 64 characters: 50 'k', the two-byte character whole, then 13 'z'. The cut
    // counts characters, not bytes, and does not split the character.
    EXPECT_EQ(Theme.Key, std::string(50, 'k') + "\xC3\xA9" + std::string(13, 'z'));
    // A light value that is not a boolean counts as false.
    EXPECT_FALSE(Theme.bLight);

    host::Json Bare = ThemeDocument();
    Bare.erase("name");
    Bare.erase("key");
    Bare.erase("light");
    ASSERT_TRUE(FHalvernTheme::ApplyTheme(Bare, Message));
    // Theme is a reference, so it shows the new state: missing members fall back to the name
    // "Halvern", an empty key and a dark theme.
    EXPECT_EQ(Theme.Name, "Halvern");
    EXPECT_EQ(Theme.Key, "");
    EXPECT_FALSE(Theme.bLight);
}

TEST_F(ThemeTest, DerivedStylesFollowTheTokens) {
    std::string Message;
    host::Json Document = ThemeDocument();
    Document["tokens"]["bg"] = "000000";
    Document["tokens"]["accent"] = "ffffff";
    Document["tokens"]["accent-text"] = "#abcdef";
    // Revision goes up by one on each successful apply.
    const int RevisionBefore = FHalvernTheme::GetTheme().Revision;
    ASSERT_TRUE(FHalvernTheme::ApplyTheme(Document, Message));
    const FHalvernTheme& Theme = FHalvernTheme::GetTheme();
    EXPECT_EQ(Theme.Revision, RevisionBefore + 1);

    // Pressed accent button: 0.2 of "bg" and 0.8 of "accent", every channel.
    const LinearColor Pressed = Theme.AccentButton.pressed.tint;
    // bg 000000 is 0.0 and accent ffffff is 1.0 in every channel, so the pressed red is 0.2 × 0.0
    // + 0.8 × 1.0 = 0.8, while alpha stays at 1.
    EXPECT_FLOAT_EQ(Pressed.r, 0.8f);
    EXPECT_FLOAT_EQ(Pressed.a, 1.0f);
    EXPECT_EQ(Theme.AccentButton.pressed.outline, Pressed);
    // The normal and pressed paddings swap top and bottom by one unit, so a button's label moves
    // down one unit when it is pressed.
    EXPECT_EQ(Theme.Button.normal_padding, (host::ui::Margin{10, 4, 10, 5}));
    EXPECT_EQ(Theme.Button.pressed_padding, (host::ui::Margin{10, 5, 10, 4}));
    EXPECT_EQ(Theme.GhostButton.pressed_padding, (host::ui::Margin{9, 4, 9, 4}));
    EXPECT_EQ(Theme.CardBrush.corner_radius, 6.0f);
    EXPECT_EQ(Theme.CardBrush.outline_width, 1.0f);
    EXPECT_EQ(Theme.SelectedTabButton.normal_foreground, Theme.Color(EToken::AccentText));
    EXPECT_EQ(Theme.GhostButton.normal_foreground, Theme.Color(EToken::Muted));
    EXPECT_EQ(Theme.CheckBox.check_hovered_tint, Theme.Color(EToken::Accent2));
    EXPECT_EQ(Theme.KeyText.font.typeface, "Bold");
    EXPECT_EQ(Theme.SmallText.color, Theme.Color(EToken::Muted));

    // The rich-text "Key" style takes the accent-text token, here #abcdef.
    const auto* Key = FHalvernTheme::GetRichTextStyles().get<host::ui::TextBlockStyle>("Key");
    ASSERT_NE(Key, nullptr);
    EXPECT_EQ(Key->color, LinearColor::from_srgb8(0xab, 0xcd, 0xef));
}

TEST(ThemeKeyRunTest, EscapesMarkup) {
    // <, >, & and the double quote are replaced by entities, and the text is wrapped in a Key run
    // closed by "</>".
    EXPECT_EQ(FHalvernTheme::MakeKeyRun("a<b&\"c\""), "<Key>a&lt;b&amp;&quot;c&quot;</>");
    EXPECT_EQ(FHalvernTheme::MakeKeyRun("x>y"), "<Key>x&gt;y</>");
    // An empty text still gives a complete, empty run.
    EXPECT_EQ(FHalvernTheme::MakeKeyRun(""), "<Key></>");
}

TEST(ThemePersistenceTest, AppliedThemeIsSavedAndLoadedByTheNextRun) {
    TempDir Project;
    {
        TestEditor Editor(Project.path());
        // Mixed-case input is stored upper case and without the '#'.
        host::Json Document = ThemeDocument("#d7FF10");
        Document["tokens"]["ok"] = "0a0b0c";
        std::string Message;
        ASSERT_TRUE(FHalvernTheme::ApplyTheme(Document, Message));
        // Saved in the editor settings under the HalvernBridge.Theme section, one entry per token
        // plus Name and Light.
        const auto& Stored = host::config().get(host::ConfigName::EditorSettings);
        EXPECT_EQ(Stored.get_string("HalvernBridge.Theme", "accent"), "D7FF10");
        EXPECT_EQ(Stored.get_string("HalvernBridge.Theme", "ok"), "0A0B0C");
        EXPECT_EQ(Stored.get_string("HalvernBridge.Theme", "Name"), "Forest");
        EXPECT_EQ(Stored.get_bool("HalvernBridge.Theme", "Light"), true);
    }
    {
        // A second editor on the same project loads the saved theme back.
        TestEditor Editor(Project.path());
        const FHalvernTheme& Theme = FHalvernTheme::GetTheme();
        EXPECT_EQ(Theme.Name, "Forest");
        EXPECT_EQ(Theme.Key, "forest");
        EXPECT_TRUE(Theme.bLight);
        EXPECT_EQ(Theme.Color(EToken::Ok), LinearColor::from_srgb8(0x0a, 0x0b, 0x0c));
        // A stored value that is not a colour falls back to the token's default.
        host::config().get(host::ConfigName::EditorSettings).set_string("HalvernBridge.Theme", "danger", "nope");
        // Flushed so the edited value is on disk before the next editor run reads the settings.
        host::config().get(host::ConfigName::EditorSettings).flush();
    }
    TestEditor Editor(Project.path());
    // Only the bad token falls back to its built-in colour; the other saved tokens stay.
    EXPECT_EQ(FHalvernTheme::GetTheme().Color(EToken::Danger), LinearColor::from_srgb8(0xff, 0x55, 0x44));
    EXPECT_EQ(FHalvernTheme::GetTheme().Color(EToken::Ok), LinearColor::from_srgb8(0x0a, 0x0b, 0x0c));
}

// One body for the route, with the status and error message its reply should carry.
struct ThemeRouteCase {
    std::string Body;
    int Status;
    std::string Error;
};

TEST_F(ThemeTest, RouteAnswersEachKindOfBody) {
    const std::string Valid = host::write_json_condensed(ThemeDocument());
    // A body of exactly 16384 bytes is accepted and one byte more is refused; the padding is
    // spaces after the JSON, so only the size differs. A trailing NUL byte is accepted. Bodies
    // that do not parse to an object get "That is not a theme.", while "{}" parses and reaches the
    // tokens check.
    const ThemeRouteCase Cases[] = {
        {Valid + std::string(16384 - Valid.size(), ' '), 200, ""},
        {Valid + std::string(16385 - Valid.size(), ' '), 400, "That is not a theme."},
        {Valid + std::string(1, '\0'), 200, ""},
        {"[]", 400, "That is not a theme."},
        {"not json", 400, "That is not a theme."},
        {"", 400, "That is not a theme."},
        {"{}", 400, "A theme needs its tokens."},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Body.substr(0, 40));
        host::LogCapture Log;
        auto Reply = Editor.call("POST", "/theme", Case.Body);
        ASSERT_TRUE(Reply);
        EXPECT_EQ(Reply->status, Case.Status);
        if (Case.Status == 200) {
            // A successful apply answers with the key of the new theme.
            EXPECT_EQ(Reply->body, "{\r\n\t\"ok\": true,\r\n\t\"theme\": \"forest\"\r\n}");
            continue;
        }
        // Each refusal is answered with the error body and also logged as a warning with the same
        // text.
        EXPECT_EQ(Reply->body, test::error_body(Case.Error));
        EXPECT_TRUE(Log.contains("LogHalvernBridge: Warning: " + Case.Error));
    }
}

TEST_F(ThemeTest, RouteRetintsTheIconsAndPingReportsTheKey) {
    host::Json Document = ThemeDocument();
    Document["tokens"]["accent"] = "#336699";
    auto Reply = Editor.call("POST", "/theme", host::write_json_condensed(Document));
    ASSERT_TRUE(Reply);
    ASSERT_EQ(Reply->status, 200);
    // Applying a theme retints the style set's three icon brushes with the accent colour.
    auto Style = host::ui::styles().find("HalvernBridgeStyle");
    ASSERT_TRUE(Style);
    for (const char* Icon : {"Halvern.Icon", "Halvern.Icon.Small", "Halvern.Logo"}) {
        ASSERT_TRUE(Style->get<host::ui::Brush>(Icon)) << Icon;
        EXPECT_EQ(Style->get<host::ui::Brush>(Icon)->tint, LinearColor::from_srgb8(0x33, 0x66, 0x99)) << Icon;
    }
    auto Ping = Editor.call("GET", "/ping");
    ASSERT_TRUE(Ping);
    // Ping then reports the applied key in its theme member.
    EXPECT_NE(Ping->body.find("\t\"theme\": \"forest\",\r\n"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(ThemeTest, AThemeThatCouldNotBeSavedIsAppliedAndTheUserIsTold) {
    const auto ConfigFolder = Project.path() / "Saved/Config";
    // A zero-byte write budget for the config folder makes every write there fail during the call.
    host::file_faults::set({.budget_folder = ConfigFolder, .budget_bytes = 0});
    host::LogCapture Log;
    const auto Reply = Editor.call("POST", "/theme", ThemeDocument("#405060").dump());
    // Cleared right after the call so that later steps and teardown can write again.
    host::file_faults::clear();
    ASSERT_TRUE(Reply);
    EXPECT_EQ(Reply->status, 200) << Reply->body;
    // A failed save does not undo the apply: the reply is 200 and the theme in use is the new one.
    EXPECT_EQ(FHalvernTheme::GetTheme().Key, "forest") << "applied all the same";
    // The reason names the editor settings file that could not be written.
    const std::string Reason = host::config().get(host::ConfigName::EditorSettings).file().string() +
                               " could not be written";
    EXPECT_TRUE(Log.contains("LogHalvernBridge: Error: Could not save the theme: " + Reason));
    const auto& Shown = host::ui::notifications().all();
    ASSERT_FALSE(Shown.empty());
    // The same text reaches the user as a failure toast.
    EXPECT_EQ(Shown.back().info.text.to_string(), "Could not save the theme: " + Reason);
    EXPECT_EQ(Shown.back().info.state, host::ui::CompletionState::Fail);
    std::string Saved;
    // Read back from disk to show that no part of the new theme was written.
    host::read_text_file(host::config().get(host::ConfigName::EditorSettings).file(), Saved);
    EXPECT_EQ(Saved.find("forest"), std::string::npos) << "nothing of it reached the file";
}

}  // namespace
