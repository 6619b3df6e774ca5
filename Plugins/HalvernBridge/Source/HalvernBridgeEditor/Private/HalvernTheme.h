#pragma once
// The web app's colour theme that the panel and the bridge's icons wear:
// sixteen colour tokens, a name, a key and a light flag, validated all or
// nothing, saved in the editor settings, and the styles derived from it.
#include "Host/Json/Json.h"
#include "Host/Ui/Style.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class FHalvernTheme {
public:
    static constexpr std::size_t NumTokens = 16;
    // Token names in the order of validation, saving and storage.
    static const std::array<const char*, NumTokens> TokenNames;

    enum class EToken : int {
        Bg,
        Surface,
        Surface2,
        Surface3,
        Line,
        Line2,
        Fg,
        Fg2,
        Muted,
        Faint,
        Accent,
        Accent2,
        OnAccent,
        AccentText,
        Danger,
        Ok
    };

    std::array<host::ui::LinearColor, NumTokens> Tokens;
    std::string Name;
    std::string Key;
    bool bLight = false;
    std::int32_t Revision = 0;
    // Called once a new theme has been applied and saved (the module re-tints
    // its icons); empty when nothing listens.
    std::function<void(const FHalvernTheme& Theme)> OnRevised;

    // Derived styles, rebuilt from the tokens.
    host::ui::Brush BackgroundBrush;
    host::ui::Brush CardBrush;
    host::ui::Brush SeparatorBrush;
    host::ui::ButtonStyle Button;
    host::ui::ButtonStyle AccentButton;
    host::ui::ButtonStyle GhostButton;
    host::ui::ButtonStyle SelectedTabButton;
    host::ui::CheckBoxStyle CheckBox;
    host::ui::TextBlockStyle NormalText;
    host::ui::TextBlockStyle BoldText;
    host::ui::TextBlockStyle KeyText;
    host::ui::TextBlockStyle SmallText;

    const host::ui::LinearColor& Color(EToken Token) const { return Tokens[static_cast<std::size_t>(Token)]; }

    // The theme in force, loading the saved one (or the built-in dark theme)
    // on first use. It lives in the module's state, so only while the module runs.
    static FHalvernTheme& GetTheme();
    // Validates Document and, when every token is a colour, makes it the theme
    // in force and saves it. On failure nothing changes and OutMessage says why.
    static bool ApplyTheme(const host::Json& Document, std::string& OutMessage);
    // The style set "HalvernTheme" whose "Key" text style the panel's rich text uses.
    static const host::ui::StyleSet& GetRichTextStyles();
    // Text shown in the "Key" style of the panel's rich text, markup-escaped.
    static std::string MakeKeyRun(std::string_view Text);
    // "#d7ff10", "D7FF10": six hexadecimal digits after at most one "#".
    static std::optional<host::ui::LinearColor> ParseColorText(std::string_view Text);

private:
    FHalvernTheme();
    void Load();
    // False when the editor settings file could not be written.
    bool Save() const;
    void RebuildStyles();

    std::shared_ptr<host::ui::StyleSet> RichTextStyles;
};
