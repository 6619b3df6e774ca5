/*
 * This file converts colours between 8-bit sRGB and linear space, builds brushes, and keeps a
 * registry of named style sets. The registry is seeded with a core set holding three fonts, a text
 * style and a checkbox style. css_color and render_tinted_svg turn linear colours back into sRGB
 * text for HTML output; render_tinted_svg does this by rewriting the paints in an SVG file.
 */
#include "Host/Ui/Style.h"

#include "Host/Core/Files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>

namespace host::ui {
namespace {

float srgb_to_linear(std::uint8_t value) {
    const float c = value / 255.0f;
    // This is the piecewise sRGB decode: a linear segment up to 0.04045 and a 2.4 power curve
    // above it. Byte 255 gives 1.0 and byte 0 gives 0.
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

std::uint8_t linear_to_srgb(float value) {
    // Clamping first maps out-of-range linear values, such as 1.2 after adding two colours, to 255
    // instead of overflowing the byte cast.
    const float c = std::clamp(value, 0.0f, 1.0f);
    const float s = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return static_cast<std::uint8_t>(std::lround(s * 255.0f));
}

std::string hex_colour(LinearColor colour) {
    std::uint8_t r, g, b, a;
    colour.to_srgb8(r, g, b, a);
    char text[8];
    // Alpha is dropped here. Eight bytes hold the '#', six hex digits and the terminator.
    std::snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
    return text;
}

std::shared_ptr<StyleSet> make_core_style() {
    auto core = std::make_shared<StyleSet>("CoreStyle");
    const FontInfo normal{"Regular", 10};
    core->set("NormalFont", normal);
    core->set("NormalFontBold", FontInfo{"Bold", 10});
    core->set("SmallFont", FontInfo{"Regular", 8});
    core->set("NormalText", TextBlockStyle{normal, LinearColor::white()});

    CheckBoxStyle checkbox;
    const LinearColor grey{0.3f, 0.3f, 0.3f, 1};
    // All three unchecked states share one near-black rounded box with radius 2 and a grey outline
    // of width 1.
    checkbox.unchecked = checkbox.unchecked_hovered = checkbox.unchecked_pressed =
        Brush::rounded_box(LinearColor{0.05f, 0.05f, 0.05f, 1}, 2, grey, 1);
    // The checked states and the undetermined state use the same box as the unchecked ones.
    checkbox.checked = checkbox.checked_hovered = checkbox.checked_pressed = checkbox.undetermined =
        Brush::rounded_box(LinearColor{0.05f, 0.05f, 0.05f, 1}, 2, grey, 1);
    checkbox.check_tint = checkbox.check_hovered_tint = checkbox.check_pressed_tint = checkbox.undetermined_tint =
        LinearColor::white();
    checkbox.foreground = checkbox.hovered_foreground = checkbox.pressed_foreground = checkbox.checked_foreground =
        checkbox.checked_hovered_foreground = checkbox.checked_pressed_foreground = checkbox.undetermined_foreground =
            LinearColor::white();
    core->set("Checkbox", checkbox);
    return core;
}

}  // namespace

LinearColor LinearColor::from_srgb8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return {srgb_to_linear(r), srgb_to_linear(g), srgb_to_linear(b), a / 255.0f};
}

void LinearColor::to_srgb8(std::uint8_t& out_r, std::uint8_t& out_g, std::uint8_t& out_b, std::uint8_t& out_a) const {
    out_r = linear_to_srgb(r);
    out_g = linear_to_srgb(g);
    out_b = linear_to_srgb(b);
    out_a = static_cast<std::uint8_t>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f));
}

Brush Brush::color(LinearColor fill) {
    Brush brush;
    brush.kind = BrushKind::Color;
    brush.tint = fill;
    return brush;
}

Brush Brush::rounded_box(LinearColor fill, float radius, LinearColor outline, float outline_width) {
    Brush brush;
    brush.kind = BrushKind::RoundedBox;
    brush.tint = fill;
    brush.corner_radius = radius;
    brush.outline = outline;
    brush.outline_width = outline_width;
    return brush;
}

Brush Brush::svg(std::filesystem::path file, Vector2 size, LinearColor tint) {
    Brush brush;
    brush.kind = BrushKind::Image;
    brush.image = std::move(file);
    brush.image_size = size;
    brush.tint = tint;
    return brush;
}

// The core set is inserted under its own name during construction, so find("CoreStyle") works from
// the start.
StyleRegistry::StyleRegistry() : core_(make_core_style()) { sets_[core_->name()] = core_; }

// emplace leaves an existing entry untouched. A second set with a name already in use, including
// CoreStyle, is rejected and false is returned.
bool StyleRegistry::register_style_set(std::shared_ptr<StyleSet> set) { return sets_.emplace(set->name(), set).second; }

void StyleRegistry::unregister_style_set(const std::string& name) {
    // The core set's name is never erased, so find always resolves it.
    if (name != core_->name()) sets_.erase(name);
}

std::shared_ptr<StyleSet> StyleRegistry::find(const std::string& name) const {
    auto found = sets_.find(name);
    return found == sets_.end() ? nullptr : found->second;
}

std::string css_color(const LinearColor& color) {
    std::uint8_t r, g, b, a;
    color.to_srgb8(r, g, b, a);
    // Opaque colours use the short hex form. Others print alpha with up to three significant
    // digits; for example, alpha byte 128 gives 0.502.
    if (a == 255) return hex_colour(color);
    char text[40];
    std::snprintf(text, sizeof text, "rgba(%u,%u,%u,%.3g)", unsigned(r), unsigned(g), unsigned(b), a / 255.0);
    return text;
}

std::string render_tinted_svg(const std::filesystem::path& file, LinearColor tint) {
    std::string svg;
    // A missing or unreadable file yields an empty string, which write_image treats as nothing to
    // draw.
    if (!read_text_file(file, svg)) return {};
    // The mark is drawn in one colour: every explicit paint becomes the tint.
    static const std::regex paint(R"re((fill|stroke)="(?!none)[^"]*")re");
    // The regex is built once. Paints whose value is none are kept as they are; every other fill
    // or stroke attribute gets the tint's hex colour, with alpha dropped.
    return std::regex_replace(svg, paint, "$1=\"" + hex_colour(tint) + "\"");
}

}  // namespace host::ui
