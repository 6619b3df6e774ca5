#pragma once
// Colours, brushes and widget styles, and the named style sets that hold them.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace host::ui {

// A linear-space colour.
struct LinearColor {
    float r = 0, g = 0, b = 0, a = 1;

    // 8-bit sRGB to linear with the standard decoding; alpha 0..255 to 0..1.
    static LinearColor from_srgb8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255);
    // Back to 8-bit sRGB, rounded.
    void to_srgb8(std::uint8_t& r, std::uint8_t& g, std::uint8_t& b, std::uint8_t& a) const;

    static constexpr LinearColor transparent() { return {0, 0, 0, 0}; }
    static constexpr LinearColor white() { return {1, 1, 1, 1}; }

    friend LinearColor operator*(float s, const LinearColor& c) { return {s * c.r, s * c.g, s * c.b, s * c.a}; }
    friend LinearColor operator+(const LinearColor& x, const LinearColor& y) {
        return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a};
    }
    friend bool operator==(const LinearColor&, const LinearColor&) = default;
};

struct Vector2 {
    float x = 0, y = 0;
    friend bool operator==(const Vector2&, const Vector2&) = default;
};

struct Margin {
    float left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const Margin&, const Margin&) = default;
};

enum class BrushKind { None, Color, RoundedBox, Image };

// What a widget draws with: nothing, a flat colour, a rounded box, or an image
// (an SVG file) tinted by a colour.
struct Brush {
    BrushKind kind = BrushKind::None;
    LinearColor tint = LinearColor::white();  // fill colour or image tint
    float corner_radius = 0;
    LinearColor outline;
    float outline_width = 0;
    std::filesystem::path image;  // for Image
    Vector2 image_size;

    static Brush none() { return {}; }
    static Brush color(LinearColor fill);
    static Brush rounded_box(LinearColor fill, float radius, LinearColor outline, float outline_width);
    static Brush svg(std::filesystem::path file, Vector2 size, LinearColor tint);

    friend bool operator==(const Brush&, const Brush&) = default;
};

struct FontInfo {
    std::string typeface = "Regular";
    int size = 10;
    friend bool operator==(const FontInfo&, const FontInfo&) = default;
};

struct TextBlockStyle {
    FontInfo font;
    LinearColor color = LinearColor::white();
    friend bool operator==(const TextBlockStyle&, const TextBlockStyle&) = default;
};

struct ButtonStyle {
    Brush normal, hovered, pressed, disabled;
    LinearColor normal_foreground, hovered_foreground, pressed_foreground, disabled_foreground;
    Margin normal_padding, pressed_padding;
    friend bool operator==(const ButtonStyle&, const ButtonStyle&) = default;
};

struct CheckBoxStyle {
    Vector2 box_size{16, 16};
    Brush unchecked, unchecked_hovered, unchecked_pressed;
    Brush checked, checked_hovered, checked_pressed;
    Brush undetermined;
    LinearColor check_tint, check_hovered_tint, check_pressed_tint, undetermined_tint;
    LinearColor foreground, hovered_foreground, pressed_foreground, checked_foreground, checked_hovered_foreground,
        checked_pressed_foreground, undetermined_foreground;
    friend bool operator==(const CheckBoxStyle&, const CheckBoxStyle&) = default;
};

using StyleValue = std::variant<Brush, TextBlockStyle, ButtonStyle, CheckBoxStyle, FontInfo>;

// A named set of styles, looked up by style name.
class StyleSet {
public:
    explicit StyleSet(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    void set_content_root(std::filesystem::path root) { content_root_ = std::move(root); }
    const std::filesystem::path& content_root() const { return content_root_; }
    std::filesystem::path root_to_content_dir(const std::string& relative) const { return content_root_ / relative; }

    void set(const std::string& style_name, StyleValue value) { values_[style_name] = std::move(value); }
    bool contains(const std::string& style_name) const { return values_.count(style_name) != 0; }

    template <class T>
    const T* get(const std::string& style_name) const {
        auto found = values_.find(style_name);
        return found == values_.end() ? nullptr : std::get_if<T>(&found->second);
    }
    template <class T>
    T* get_mutable(const std::string& style_name) {
        auto found = values_.find(style_name);
        return found == values_.end() ? nullptr : std::get_if<T>(&found->second);
    }

private:
    std::string name_;
    std::filesystem::path content_root_;
    std::map<std::string, StyleValue> values_;
};

// The registry of style sets that widgets look styles up in. It always holds
// the host's core style "CoreStyle" ("NormalText", "Checkbox", and the fonts
// "NormalFont", "NormalFontBold", "SmallFont").
class StyleRegistry {
public:
    StyleRegistry();

    // False when a set of that name is already registered.
    bool register_style_set(std::shared_ptr<StyleSet> set);
    void unregister_style_set(const std::string& name);
    std::shared_ptr<StyleSet> find(const std::string& name) const;
    const StyleSet& core_style() const { return *core_; }

private:
    std::shared_ptr<StyleSet> core_;
    std::map<std::string, std::shared_ptr<StyleSet>> sets_;
};

StyleRegistry& styles();

// The colour as CSS writes it: "#rrggbb" (8-bit sRGB), or "rgba(r,g,b,a)"
// when it is not opaque.
std::string css_color(const LinearColor& color);

// The SVG text of file with every fill and stroke colour replaced by tint, as
// the brush draws it. Empty when the file cannot be read.
std::string render_tinted_svg(const std::filesystem::path& file, LinearColor tint);

}  // namespace host::ui
