/*
 * A widget tree is rendered in two ways by recursive walks that switch on widget kind: as plain
 * text lines for the console and as HTML for the browser view. Null or hidden widgets produce
 * nothing in either form. The text form indents borders, places one-line children side by side and
 * marks buttons, tabs and check boxes. The HTML form turns styles and brushes into inline CSS and
 * CSS variables, tags buttons and check boxes with data-id and data-kind, and passes every piece
 * of widget text through escape_html.
 */
#include "Host/Ui/WidgetRender.h"

#include "Host/Assets/Base64.h"

#include <cstdio>
#include <sstream>
#include <vector>

namespace host::ui {
namespace {

using Lines = std::vector<std::string>;

// ---- Text -------------------------------------------------------------------

Lines split_lines(const std::string& text) {
    // getline splits on line feeds, and a trailing one adds no empty line: "a\nb\n" gives two
    // lines.
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Empty text still yields one empty line, so a blank text block keeps its row.
    if (lines.empty()) lines.emplace_back();
    return lines;
}

std::string disabled_suffix(bool enabled) { return enabled ? "" : " (disabled)"; }

// This forward declaration lets the box helpers below recurse into text_lines.
Lines text_lines(const WidgetPtr& widget);

Lines children_lines(const Widget& widget) {
    Lines lines;
    for (const auto& child : widget.children()) {
        // Children's lines are stacked in order; invisible children contribute none.
        for (auto& line : text_lines(child)) lines.push_back(std::move(line));
    }
    return lines;
}

// Side by side when every child takes one line (a status line, a button row).
Lines horizontal_lines(const Widget& box) {
    std::vector<Lines> parts;
    for (const auto& child : box.children()) {
        Lines lines = text_lines(child);
        if (lines.empty()) continue;
        // If any child takes more than one line, the whole box falls back to stacking its
        // children.
        if (lines.size() > 1) return children_lines(box);
        parts.push_back(std::move(lines));
    }
    if (parts.empty()) return {};
    std::string joined;
    for (const auto& part : parts) {
        // Empty one-line parts are skipped: children "A", "", "B" give "A  B".
        if (part.front().empty()) continue;
        if (!joined.empty()) joined += "  ";
        joined += part.front();
    }
    return {joined};
}

std::string rich_text_plain(const RichText& rich) {
    std::string plain;
    // Only the run text is kept; the style names parsed from the markup are dropped.
    for (const auto& run : parse_rich_text(rich.text.get().to_string())) plain += run.text;
    return plain;
}

Lines text_lines(const WidgetPtr& widget) {
    // A hidden widget removes its whole subtree from the output.
    if (!widget || !widget->visible.get()) return {};
    switch (widget->kind()) {
        case WidgetKind::VerticalBox: return children_lines(*widget);
        case WidgetKind::HorizontalBox: return horizontal_lines(*widget);
        case WidgetKind::Border: {
            Lines lines = children_lines(*widget);
            // Each border level indents its content by two spaces, so nested borders indent by
            // four.
            for (auto& line : lines) line.insert(0, "  ");
            return lines;
        }
        case WidgetKind::TextBlock: return split_lines(static_cast<const TextBlock&>(*widget).text.get().to_string());
        case WidgetKind::RichText: return split_lines(rich_text_plain(static_cast<const RichText&>(*widget)));
        case WidgetKind::Button: {
            const auto& button = static_cast<const Button&>(*widget);
            // An asterisk marks the selected tab button, as in [Details]*. A disabled button reads
            // [Save] (disabled).
            const bool shown_tab = button.role == ButtonRole::Tab && button.selected.get();
            return {"[" + button.label.get().to_string() + "]" + (shown_tab ? "*" : "") +
                    disabled_suffix(button.enabled.get())};
        }
        case WidgetKind::CheckBox: {
            const auto& box = static_cast<const CheckBox&>(*widget);
            return {std::string(box.checked.get() ? "[x] " : "[ ] ") + box.label.get().to_string() +
                    disabled_suffix(box.enabled.get())};
        }
        // A dot shows its colour: an opaque red dot prints (● #ff0000).
        case WidgetKind::Dot: return {"(\u25CF " + css_color(static_cast<const Dot&>(*widget).color.get()) + ")"};
        // Images have no text form.
        case WidgetKind::Image: return {};
    }
    return {};
}

// ---- HTML -------------------------------------------------------------------

std::string px(float value) {
    char text[32];
    // %g drops trailing zeros: 10 gives 10px and 13.3333 gives 13.3333px.
    std::snprintf(text, sizeof text, "%gpx", static_cast<double>(value));
    return text;
}

std::string css_padding(const Margin& margin) {
    // CSS padding order is top, right, bottom, left, which differs from Margin's field order of
    // left, top, right, bottom.
    return px(margin.top) + " " + px(margin.right) + " " + px(margin.bottom) + " " + px(margin.left);
}

std::string css_font(const FontInfo& font) {
    // The editor's font sizes are points at 96 dots an inch.
    std::string css = "font-size:" + px(static_cast<float>(font.size) * 4.0f / 3.0f) + ";";
    // Bold and italic are detected as substrings of the typeface name, so "BoldItalic" sets both.
    if (font.typeface.find("Bold") != std::string::npos) css += "font-weight:bold;";
    if (font.typeface.find("Italic") != std::string::npos) css += "font-style:italic;";
    return css;
}

std::string css_text_style(const TextBlockStyle& style) {
    return "color:" + css_color(style.color) + ";" + css_font(style.font);
}

// A brush as the variables --NAME-bg, --NAME-line, --NAME-radius, --NAME-lw.
std::string brush_variables(const std::string& name, const Brush& brush) {
    // Only colour and rounded-box brushes fill, and only rounded boxes get an outline and radius.
    // Other brushes, including image brushes, get a transparent background and zero widths, so all
    // four variables are always defined.
    const bool filled = brush.kind == BrushKind::Color || brush.kind == BrushKind::RoundedBox;
    const bool rounded = brush.kind == BrushKind::RoundedBox;
    const std::string prefix = "--" + name + "-";
    return prefix + "bg:" + css_color(filled ? brush.tint : LinearColor::transparent()) + ";" + prefix +
           "line:" + css_color(rounded ? brush.outline : LinearColor::transparent()) + ";" + prefix +
           "lw:" + px(rounded ? brush.outline_width : 0) + ";" + prefix +
           "radius:" + px(rounded ? brush.corner_radius : 0) + ";";
}

std::string brush_style(const Brush& brush) {
    // The variables use the fixed prefix b, for example --b-bg:#ffffff;.
    return brush_variables("b", brush) +
           "background:var(--b-bg);border:var(--b-lw) solid var(--b-line);border-radius:var(--b-radius);";
}

std::string title_attribute(const Widget& widget) {
    const std::string tip = widget.tooltip.get().to_string();
    // An empty tooltip adds no attribute. Otherwise the tooltip is escaped, since it sits inside
    // double quotes.
    return tip.empty() ? "" : " title=\"" + escape_html(tip) + "\"";
}

std::string id_attributes(const Widget& widget, const char* kind) {
    return " data-id=\"" + std::to_string(widget.id()) + "\" data-kind=\"" + kind + "\"";
}

void write_html(const WidgetPtr& widget, std::string& out);

void write_children(const Widget& widget, std::string& out) {
    for (const auto& child : widget.children()) write_html(child, out);
}

void write_box(const Box& box, const char* css_class, std::string& out) {
    out += "<div class=\"" + std::string(css_class) + "\"" + title_attribute(box) + ">";
    // Each visible slot gets a wrapper div carrying its padding; hidden slots leave no wrapper.
    for (const auto& slot : box.slots()) {
        if (!slot.widget || !slot.widget->visible.get()) continue;
        out += "<div class=\"slot\" style=\"padding:" + css_padding(slot.padding) + "\">";
        write_html(slot.widget, out);
        out += "</div>";
    }
    out += "</div>";
}

void write_border(const Border& border, std::string& out) {
    // The border's brush is written as --b-* variables, with the background and border properties
    // that read them.
    out += "<div class=\"border\"" + title_attribute(border) + " style=\"" + brush_style(border.brush.get()) +
           "padding:" + css_padding(border.padding) + "\">";
    write_children(border, out);
    out += "</div>";
}

void write_rich_text(const RichText& rich, std::string& out) {
    out += "<span class=\"text\"" + title_attribute(rich) + " style=\"" + css_text_style(rich.style.get()) + "\">";
    for (const auto& run : parse_rich_text(rich.text.get().to_string())) {
        // Unstyled runs are written as plain escaped text. Styled runs get their own span carrying
        // the run's style name and the text style the RichText resolves for that name.
        if (run.style.empty()) {
            out += escape_html(run.text);
            continue;
        }
        out += "<span class=\"run\" data-style=\"" + escape_html(run.style) + "\" style=\"" +
               css_text_style(rich.run_style(run.style)) + "\">" + escape_html(run.text) + "</span>";
    }
    out += "</span>";
}

void write_button(const Button& button, std::string& out) {
    const ButtonStyle style = button.style.get();
    const TextBlockStyle text = button.text_style.get();
    const bool tab = button.role == ButtonRole::Tab;
    // The brush and foreground colour of each of the four states become CSS variables such as
    // --normal-bg and --hovered-fg. Tab buttons add the tab class, plus selected when they are the
    // chosen tab.
    out +=
        "<button type=\"button\" class=\"button" + std::string(tab ? " tab" : "") +
        (tab && button.selected.get() ? " selected" : "") + "\"" + id_attributes(button, "button") +
        title_attribute(button) + (button.enabled.get() ? "" : " disabled") + " style=\"" +
        brush_variables("normal", style.normal) + brush_variables("hovered", style.hovered) +
        brush_variables("pressed", style.pressed) + brush_variables("disabled", style.disabled) +
        "--normal-fg:" + css_color(style.normal_foreground) + ";--hovered-fg:" + css_color(style.hovered_foreground) +
        ";--pressed-fg:" + css_color(style.pressed_foreground) +
        ";--disabled-fg:" + css_color(style.disabled_foreground) + ";--padding:" + css_padding(style.normal_padding) +
        ";--pressed-padding:" + css_padding(style.pressed_padding) + ";" + css_font(text.font) + "\">" +
        escape_html(button.label.get().to_string()) + "</button>";
}

void write_check_box(const CheckBox& box, std::string& out) {
    const CheckBoxStyle style = box.style.get();
    const bool checked = box.checked.get();
    // Only the brushes for the current checked state are written, under the names normal, hovered
    // and pressed; for a checked box, normal is style.checked.
    const Brush& normal = checked ? style.checked : style.unchecked;
    const Brush& hovered = checked ? style.checked_hovered : style.unchecked_hovered;
    const Brush& pressed = checked ? style.checked_pressed : style.unchecked_pressed;
    out += "<button type=\"button\" class=\"check\" role=\"checkbox\" aria-checked=\"" +
           std::string(checked ? "true" : "false") + "\"" + id_attributes(box, "check") + " data-checked=\"" +
           (checked ? "1" : "0") + "\"" + title_attribute(box) + (box.enabled.get() ? "" : " disabled") + " style=\"" +
           css_text_style(box.text_style.get()) + "\"><span class=\"box\" style=\"width:" + px(style.box_size.x) +
           ";height:" + px(style.box_size.y) + ";" + brush_variables("normal", normal) +
           brush_variables("hovered", hovered) + brush_variables("pressed", pressed) +
           "--mark:" + css_color(style.check_tint) + ";--mark-hovered:" + css_color(style.check_hovered_tint) + "\">" +
           (checked ? "\u2713" : "") + "</span><span class=\"label\">" + escape_html(box.label.get().to_string()) +
           "</span></button>";
}

void write_image(const Image& image, std::string& out) {
    const Brush brush = image.brush.get();
    // Only image brushes whose SVG can be read produce markup; anything else writes nothing.
    if (brush.kind != BrushKind::Image) return;
    const std::string svg = render_tinted_svg(brush.image, brush.tint);
    if (svg.empty()) return;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(svg.data());
    // The tinted SVG is embedded inline as a base64 data URL. Sizes are truncated to whole pixels,
    // so 15.9 gives 15.
    out += "<img class=\"image\"" + title_attribute(image) + " alt=\"\" width=\"" +
           std::to_string(static_cast<int>(brush.image_size.x)) + "\" height=\"" +
           std::to_string(static_cast<int>(brush.image_size.y)) + "\" src=\"data:image/svg+xml;base64," +
           assets::base64_encode({bytes, svg.size()}) + "\">";
}

void write_html(const WidgetPtr& widget, std::string& out) {
    // Null or hidden widgets, together with their subtrees, produce no markup.
    if (!widget || !widget->visible.get()) return;
    switch (widget->kind()) {
        case WidgetKind::VerticalBox: return write_box(static_cast<const Box&>(*widget), "vbox", out);
        case WidgetKind::HorizontalBox: return write_box(static_cast<const Box&>(*widget), "hbox", out);
        case WidgetKind::Border: return write_border(static_cast<const Border&>(*widget), out);
        case WidgetKind::TextBlock: {
            const auto& text = static_cast<const TextBlock&>(*widget);
            out += "<span class=\"text\"" + title_attribute(text) + " style=\"" +
                   css_text_style(text.resolved_style()) + "\">" + escape_html(text.text.get().to_string()) + "</span>";
            return;
        }
        case WidgetKind::RichText: return write_rich_text(static_cast<const RichText&>(*widget), out);
        case WidgetKind::Button: return write_button(static_cast<const Button&>(*widget), out);
        case WidgetKind::CheckBox: return write_check_box(static_cast<const CheckBox&>(*widget), out);
        case WidgetKind::Dot: {
            const auto& dot = static_cast<const Dot&>(*widget);
            out += "<span class=\"dot\"" + title_attribute(dot) + " style=\"background:" + css_color(dot.color.get()) +
                   ";width:" + px(dot.size) + ";height:" + px(dot.size) + "\"></span>";
            return;
        }
        case WidgetKind::Image: return write_image(static_cast<const Image&>(*widget), out);
    }
}

}  // namespace

std::string render_text(const WidgetPtr& root) {
    std::string text;
    // Every line ends with a line feed, and a hidden root yields an empty string.
    for (const auto& line : text_lines(root)) text += line + "\n";
    return text;
}

std::string render_html(const WidgetPtr& root) {
    std::string html;
    write_html(root, html);
    return html;
}

std::string escape_html(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // The five characters that have meaning in HTML text and quoted attributes are replaced. All
    // other bytes, including UTF-8 sequences, pass through unchanged.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace host::ui
