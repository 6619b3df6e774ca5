/*
 * Implements the theme the panel and icons use. On first use it reads sixteen colour tokens, a
 * name, a key and a light flag from the editor settings, falling back token by token to the
 * built-in dark theme, then derives brushes, button, check box and text styles from the tokens.
 * ApplyTheme checks a whole web app document before copying anything into the theme in force, then
 * rebuilds the styles, saves the settings and calls OnRevised. Colours are stored as six sRGB hex
 * digits and held as linear colours. Each rebuild increments Revision.
 */
#include "HalvernTheme.h"

#include "HalvernBridgeEditor.h"
#include "HalvernBridgeLog.h"

#include "Host/Core/Config.h"
#include "Host/Core/Strings.h"

#include <cstdio>

namespace {

using host::ui::Brush;
using host::ui::ButtonStyle;
using host::ui::LinearColor;
using host::ui::Margin;
using host::ui::TextBlockStyle;
using EToken = FHalvernTheme::EToken;

// Settings section holding every theme key: the sixteen token names plus "Name", "Key" and
// "Light".
constexpr const char* ThemeSection = "HalvernBridge.Theme";
// Truncation limits that ApplyTheme puts on the web app's name and key through first_characters.
constexpr std::size_t MaxNameCharacters = 60;
constexpr std::size_t MaxKeyCharacters = 64;

// The built-in dark theme, in token order.
constexpr std::array<const char*, FHalvernTheme::NumTokens> DefaultTokenTexts = {
    "111111", "181818", "1f1f1f", "292929", "2a2a2a", "3a3a3a", "e8e8e8", "bdbdbd",
    "949494", "5c5c5c", "d7ff10", "e8ff6e", "000000", "d7ff10", "ff5544", "5effa8"};
// Used only by Load when no name is stored; ApplyTheme falls back to "Halvern" instead.
constexpr const char* DefaultName = "Raze";

// Accepts either case, so 'D' and 'd' both give 13; -1 lets ParseColorText reject the whole text.
int HexDigitValue(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
}

// Writes the sRGB bytes as six uppercase digits with no "#", dropping alpha; seven bytes hold the
// six digits and the terminator.
std::string ToHexText(const LinearColor& Color) {
    std::uint8_t R, G, B, A;
    Color.to_srgb8(R, G, B, A);
    char Text[7];
    std::snprintf(Text, sizeof Text, "%02X%02X%02X", R, G, B);
    return Text;
}

// Alpha 0 gives From and 1 gives To; RebuildStyles passes 0.8, so the pressed accent is 80% accent
// and 20% background.
LinearColor Lerp(const LinearColor& From, const LinearColor& To, float Alpha) {
    return (1.0f - Alpha) * From + Alpha * To;
}

host::ConfigFile& EditorSettings() { return host::config().get(host::ConfigName::EditorSettings); }

// The theme stays applied for this session; the user learns it will not come back.
void ReportThemeNotSaved() {
    // Reason names the settings file's path; it is logged as an error and, when the module exists,
    // also shown as a failed result.
    const std::string Reason = EditorSettings().file().string() + " could not be written";
    host::logf(LogHalvernBridge, host::Verbosity::Error, "Could not save the theme: %s", Reason.c_str());
    if (FHalvernBridgeEditorModule* Module = FHalvernBridgeEditorModule::Get()) {
        Module->ShowResult(
            host::format_text(NSLOCTEXT("HalvernBridge", "ThemeNotSaved", "Could not save the theme: {0}"), {Reason}),
            false);
    }
}

}  // namespace

// Must follow EToken's order because Color indexes Tokens by the enum value: EToken::Accent is 10
// and TokenNames[10] is "accent".
const std::array<const char*, FHalvernTheme::NumTokens> FHalvernTheme::TokenNames = {
    "bg",    "surface", "surface-2", "surface-3", "line",      "line-2",      "fg",     "fg-2",
    "muted", "faint",   "accent",    "accent-2",  "on-accent", "accent-text", "danger", "ok"};

// The style set exists from construction, so GetRichTextStyles can always dereference it.
FHalvernTheme::FHalvernTheme() : RichTextStyles(std::make_shared<host::ui::StyleSet>("HalvernTheme")) {}

// Strips at most one "#", so "##d7ff10" is left with seven characters and fails. Each pair becomes
// High*16+Low: "d7" gives 13*16+7 = 215.
std::optional<LinearColor> FHalvernTheme::ParseColorText(std::string_view Text) {
    if (!Text.empty() && Text.front() == '#') Text.remove_prefix(1);
    if (Text.size() != 6) return std::nullopt;
    std::uint8_t Channels[3];
    for (std::size_t Channel = 0; Channel < 3; ++Channel) {
        const int High = HexDigitValue(Text[Channel * 2]);
        const int Low = HexDigitValue(Text[Channel * 2 + 1]);
        if (High < 0 || Low < 0) return std::nullopt;
        Channels[Channel] = static_cast<std::uint8_t>(High * 16 + Low);
    }
    return LinearColor::from_srgb8(Channels[0], Channels[1], Channels[2]);
}

FHalvernTheme& FHalvernTheme::GetTheme() {
    // Created lazily in the module's state, so Load runs only on the first call.
    std::unique_ptr<FHalvernTheme>& Theme = FHalvernBridgeState::Get("FHalvernTheme::GetTheme").Theme;
    if (!Theme) {
        Theme.reset(new FHalvernTheme());
        Theme->Load();
    }
    return *Theme;
}

// Each token falls back on its own: a missing or unreadable stored value replaces only that token
// with its default. The default's parse result is dereferenced unchecked, so every
// DefaultTokenTexts entry must stay six hex digits.
void FHalvernTheme::Load() {
    const host::ConfigFile& Config = EditorSettings();
    for (std::size_t Index = 0; Index < NumTokens; ++Index) {
        std::optional<LinearColor> Stored;
        if (auto Text = Config.get_string(ThemeSection, TokenNames[Index])) Stored = ParseColorText(*Text);
        Tokens[Index] = Stored ? *Stored : *ParseColorText(DefaultTokenTexts[Index]);
    }
    Name = Config.get_string(ThemeSection, "Name").value_or(DefaultName);
    // A missing key reads as empty and a missing light flag as false.
    Key = Config.get_string(ThemeSection, "Key").value_or("");
    bLight = Config.get_bool(ThemeSection, "Light").value_or(false);
    // Runs last so the derived styles match the tokens just loaded.
    RebuildStyles();
}

// Writes all tokens, the name, the key and the light flag, then reports only whether flush
// succeeded.
bool FHalvernTheme::Save() const {
    host::ConfigFile& Config = EditorSettings();
    for (std::size_t Index = 0; Index < NumTokens; ++Index) {
        Config.set_string(ThemeSection, TokenNames[Index], ToHexText(Tokens[Index]));
    }
    Config.set_string(ThemeSection, "Name", Name);
    Config.set_string(ThemeSection, "Key", Key);
    Config.set_bool(ThemeSection, "Light", bLight);
    return Config.flush();
}

// Fails when Document is not an object or its "tokens" is missing or not an object.
bool FHalvernTheme::ApplyTheme(const host::Json& Document, std::string& OutMessage) {
    FHalvernTheme& Theme = GetTheme();
    const auto TokensMember = Document.is_object() ? Document.find("tokens") : Document.end();
    if (TokensMember == Document.end() || !TokensMember->is_object()) {
        OutMessage = "A theme needs its tokens.";
        return false;
    }
    // Every colour is checked before anything changes.
    std::array<LinearColor, NumTokens> NewTokens;
    // The first missing, non-string or malformed token ends the call with that token's name, for
    // example "accent", and leaves Tokens untouched.
    for (std::size_t Index = 0; Index < NumTokens; ++Index) {
        const auto Member = TokensMember->find(TokenNames[Index]);
        std::optional<LinearColor> Color;
        if (Member != TokensMember->end() && Member->is_string()) Color = ParseColorText(Member->get<std::string>());
        if (!Color) {
            OutMessage = std::string("The theme's ") + TokenNames[Index] + " is not a #rrggbb color.";
            return false;
        }
        NewTokens[Index] = *Color;
    }
    Theme.Tokens = NewTokens;
    const auto NameMember = Document.find("name");
    Theme.Name = NameMember != Document.end() && NameMember->is_string()
                     ? host::first_characters(NameMember->get<std::string>(), MaxNameCharacters)
                     : "Halvern";
    const auto KeyMember = Document.find("key");
    Theme.Key = KeyMember != Document.end() && KeyMember->is_string()
                    ? host::first_characters(KeyMember->get<std::string>(), MaxKeyCharacters)
                    : "";
    const auto LightMember = Document.find("light");
    // Only a JSON boolean true turns light on; the string "true" or a missing member gives false.
    Theme.bLight = LightMember != Document.end() && LightMember->is_boolean() && LightMember->get<bool>();
    Theme.RebuildStyles();
    // A failed save does not undo anything: the theme stays applied for the session and OnRevised
    // still runs.
    if (!Theme.Save()) ReportThemeNotSaved();
    if (Theme.OnRevised) Theme.OnRevised(Theme);
    return true;
}

const host::ui::StyleSet& FHalvernTheme::GetRichTextStyles() { return *GetTheme().RichTextStyles; }

// Escapes the four markup characters so the text cannot end the run early: "A<B" becomes
// "<Key>A&lt;B</>".
std::string FHalvernTheme::MakeKeyRun(std::string_view Text) {
    std::string Escaped;
    for (const char C : Text) {
        switch (C) {
            case '&': Escaped += "&amp;"; break;
            case '<': Escaped += "&lt;"; break;
            case '>': Escaped += "&gt;"; break;
            case '"': Escaped += "&quot;"; break;
            default: Escaped += C;
        }
    }
    return "<Key>" + Escaped + "</>";
}

void FHalvernTheme::RebuildStyles() {
    // Every rounded box built here has a 1-unit outline.
    auto Rounded = [this](EToken Fill, float Radius, EToken Outline) {
        return Brush::rounded_box(Color(Fill), Radius, Color(Outline), 1.0f);
    };
    // Pressed padding moves the label down one unit: top goes from 4 to 5 and bottom from 5 to 4.
    const Margin Padding{10, 4, 10, 5};
    const Margin PressedPadding{10, 5, 10, 4};

    BackgroundBrush = Brush::color(Color(EToken::Bg));
    CardBrush = Rounded(EToken::Surface, 6, EToken::Line);
    SeparatorBrush = Brush::color(Color(EToken::Line));

    Button = ButtonStyle{Rounded(EToken::Surface2, 4, EToken::Line2),
                         Rounded(EToken::Surface3, 4, EToken::Line2),
                         Rounded(EToken::Surface, 4, EToken::Line2),
                         Rounded(EToken::Surface, 4, EToken::Line),
                         Color(EToken::Fg),
                         Color(EToken::Fg),
                         Color(EToken::Fg),
                         Color(EToken::Faint),
                         Padding,
                         PressedPadding};

    const LinearColor Pressed = Lerp(Color(EToken::Bg), Color(EToken::Accent), 0.8f);
    AccentButton = ButtonStyle{Rounded(EToken::Accent, 4, EToken::Accent),
                               Rounded(EToken::Accent2, 4, EToken::Accent2),
                               Brush::rounded_box(Pressed, 4, Pressed, 1.0f),
                               Rounded(EToken::Surface, 4, EToken::Line),
                               Color(EToken::OnAccent),
                               Color(EToken::OnAccent),
                               Color(EToken::OnAccent),
                               Color(EToken::Faint),
                               Padding,
                               PressedPadding};

    // Transparent box for the ghost button's normal and disabled states, keeping the same radius
    // and outline width as the other buttons.
    const Brush Clear = Brush::rounded_box(LinearColor::transparent(), 4, LinearColor::transparent(), 1.0f);
    const Margin GhostPadding{9, 4, 9, 4};
    GhostButton = ButtonStyle{Clear,
                              Rounded(EToken::Surface2, 4, EToken::Line),
                              Rounded(EToken::Surface, 4, EToken::Line),
                              Clear,
                              Color(EToken::Muted),
                              Color(EToken::Fg),
                              Color(EToken::Fg),
                              Color(EToken::Faint),
                              GhostPadding,
                              GhostPadding};

    // Copies the ghost button, then gives normal, hovered and pressed one surface-3 look with
    // accent text, so a selected tab does not change on hover. Its disabled state and padding stay
    // the ghost's.
    SelectedTabButton = GhostButton;
    SelectedTabButton.normal = SelectedTabButton.hovered = SelectedTabButton.pressed =
        Rounded(EToken::Surface3, 4, EToken::Line2);
    SelectedTabButton.normal_foreground = SelectedTabButton.hovered_foreground = SelectedTabButton.pressed_foreground =
        Color(EToken::AccentText);

    // The check box and text styles start from the core style set's entries, which are
    // dereferenced unchecked, and override only colours, sizes and fonts.
    const host::ui::StyleSet& Core = host::ui::styles().core_style();
    CheckBox = *Core.get<host::ui::CheckBoxStyle>("Checkbox");
    CheckBox.box_size = {16, 16};
    CheckBox.unchecked = CheckBox.checked = CheckBox.undetermined = Rounded(EToken::Surface2, 4, EToken::Line2);
    CheckBox.unchecked_hovered = CheckBox.checked_hovered = Rounded(EToken::Surface3, 4, EToken::Accent);
    CheckBox.unchecked_pressed = CheckBox.checked_pressed = Rounded(EToken::Surface, 4, EToken::Line2);
    CheckBox.check_tint = Color(EToken::Accent);
    CheckBox.check_hovered_tint = Color(EToken::Accent2);
    CheckBox.check_pressed_tint = Color(EToken::Accent);
    CheckBox.undetermined_tint = Color(EToken::Accent);
    CheckBox.foreground = CheckBox.hovered_foreground = CheckBox.pressed_foreground = CheckBox.checked_foreground =
        CheckBox.checked_hovered_foreground = CheckBox.checked_pressed_foreground = CheckBox.undetermined_foreground =
            Color(EToken::Fg);

    NormalText = *Core.get<TextBlockStyle>("NormalText");
    NormalText.color = Color(EToken::Fg);
    // Styles build on each other: bold copies normal, key copies bold, and small copies normal
    // with its own font and muted colour.
    BoldText = NormalText;
    BoldText.font = *Core.get<host::ui::FontInfo>("NormalFontBold");
    KeyText = BoldText;
    KeyText.color = Color(EToken::AccentText);
    SmallText = NormalText;
    SmallText.font = *Core.get<host::ui::FontInfo>("SmallFont");
    SmallText.color = Color(EToken::Muted);

    // Re-registers "Key" so rich text picks up the new accent; Revision then counts this rebuild.
    RichTextStyles->set("Key", KeyText);
    ++Revision;
}
