#pragma once
// The panel's widget toolkit: a small retained tree whose attributes are
// values or functions, evaluated again at every draw, as the engine's
// attribute bindings are. Both renderers (text for the console, HTML for the
// browser view) and the click-by-label path read the same tree.
#include "Host/Core/Text.h"
#include "Host/Ui/Style.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace host::ui {

// A value given once, or a function evaluated each time it is read.
template <class T>
class Attribute {
public:
    Attribute() = default;
    Attribute(T value) : value_(std::move(value)) {}
    Attribute(std::function<T()> getter) : getter_(std::move(getter)) {}
    // Any callable returning T (a lambda that would also convert to T, as a
    // capture-less one converts to bool, is still taken as a function).
    template <class F, class = std::enable_if_t<std::is_invocable_r_v<T, F&>>>
    Attribute(F getter) : getter_(std::move(getter)) {}

    T get() const { return getter_ ? getter_() : value_; }
    bool is_bound() const { return static_cast<bool>(getter_); }

private:
    T value_{};
    std::function<T()> getter_;
};

// A style that the registry holds, looked up at every read, so that a change
// of the set (a new theme) shows at the next draw; the fallback when the set
// or the style is missing.
template <class T>
Attribute<T> style_from(std::string set_name, std::string style_name, T fallback = T{}) {
    return Attribute<T>(std::function<T()>(
        [set_name = std::move(set_name), style_name = std::move(style_name), fallback = std::move(fallback)] {
            const auto set = styles().find(set_name);
            const T* found = set ? set->get<T>(style_name) : nullptr;
            return found != nullptr ? *found : fallback;
        }));
}

enum class WidgetKind { VerticalBox, HorizontalBox, Border, TextBlock, RichText, Button, CheckBox, Dot, Image };

class Widget;
using WidgetPtr = std::shared_ptr<Widget>;

class Widget {
public:
    explicit Widget(WidgetKind kind);
    virtual ~Widget() = default;
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    WidgetKind kind() const { return kind_; }
    // Unique for the editor run, so that a renderer can name a widget to click.
    std::uint64_t id() const { return id_; }
    virtual std::vector<WidgetPtr> children() const { return {}; }
    // Called before each draw with the seconds since the previous one; a
    // compound widget overrides it to refresh itself. Ticks the children.
    virtual void tick(double delta_seconds);

    Attribute<bool> visible{true};
    Attribute<Text> tooltip;

private:
    WidgetKind kind_;
    std::uint64_t id_;
};

struct Slot {
    WidgetPtr widget;
    Margin padding;
};

// Children one under another (VerticalBox) or side by side (HorizontalBox).
class Box : public Widget {
public:
    explicit Box(WidgetKind kind) : Widget(kind) {}
    Box& add(WidgetPtr child, Margin padding = {});
    void clear_children() { slots_.clear(); }
    const std::vector<Slot>& slots() const { return slots_; }
    std::vector<WidgetPtr> children() const override;

private:
    std::vector<Slot> slots_;
};

class VerticalBox : public Box {
public:
    VerticalBox() : Box(WidgetKind::VerticalBox) {}
};

class HorizontalBox : public Box {
public:
    HorizontalBox() : Box(WidgetKind::HorizontalBox) {}
};

// One child drawn on a brush (a card, a frame), with padding inside it.
class Border : public Widget {
public:
    Border() : Widget(WidgetKind::Border) {}
    std::vector<WidgetPtr> children() const override;

    WidgetPtr content;
    Attribute<Brush> brush;
    Margin padding;
};

// Text in a font and colour; a bound colour overrides the style's.
class TextBlock : public Widget {
public:
    TextBlock() : Widget(WidgetKind::TextBlock) {}

    Attribute<Text> text;
    Attribute<TextBlockStyle> style;
    std::function<LinearColor()> color;

    TextBlockStyle resolved_style() const;
};

// One stretch of rich text: plain (style empty) or in a named style.
struct RichTextRun {
    std::string style;
    std::string text;
    friend bool operator==(const RichTextRun&, const RichTextRun&) = default;
};

// Splits marked-up text into runs: "<Key>text</>" is a run in the style "Key";
// the entities &amp; &lt; &gt; &quot; become their characters. A tag that is
// not closed, or malformed, stays as written.
std::vector<RichTextRun> parse_rich_text(const std::string& marked_up);

// Text with styled runs: plain runs in the default style, a run "<Name>...</>"
// in the text style Name of the style set (the default style when the set has
// none of that name).
class RichText : public Widget {
public:
    RichText() : Widget(WidgetKind::RichText) {}

    Attribute<Text> text;
    Attribute<TextBlockStyle> style;
    std::string style_set;

    TextBlockStyle run_style(const std::string& name) const;
};

// A tab button selects one page of several; renderers draw them as a tab row.
enum class ButtonRole { Action, Tab };

class Button : public Widget {
public:
    Button() : Widget(WidgetKind::Button) {}

    Attribute<Text> label;
    Attribute<bool> enabled{true};
    Attribute<ButtonStyle> style;
    Attribute<TextBlockStyle> text_style;
    ButtonRole role = ButtonRole::Action;
    // For a tab: whether its page is the one shown.
    Attribute<bool> selected{false};
    std::function<void()> on_clicked;
};

class CheckBox : public Widget {
public:
    CheckBox() : Widget(WidgetKind::CheckBox) {}

    Attribute<Text> label;
    Attribute<bool> checked;
    Attribute<bool> enabled{true};
    Attribute<CheckBoxStyle> style;
    Attribute<TextBlockStyle> text_style;
    // With the new state, after a click.
    std::function<void(bool)> on_changed;
};

// A small filled circle whose colour shows a state.
class Dot : public Widget {
public:
    Dot() : Widget(WidgetKind::Dot) {}

    Attribute<LinearColor> color;
    float size = 8;
};

// A brush drawn at its image size (an icon, a logo).
class Image : public Widget {
public:
    Image() : Widget(WidgetKind::Image) {}

    Attribute<Brush> brush;
};

// Every widget of the tree that is shown now (visible, under visible
// parents), in drawing order.
std::vector<WidgetPtr> shown_widgets(const WidgetPtr& root);

enum class ClickResult { Done, NotFound, Disabled, Unchanged };

// The shown button whose label reads label (exactly, else without regard to
// case), clicked when enabled.
ClickResult click_button(const WidgetPtr& root, const std::string& label);
// The shown check box labelled label set to checked: a click when its state
// differs, Unchanged when it already is.
ClickResult set_check_box(const WidgetPtr& root, const std::string& label, bool checked);
// The same for a widget named by its id (the browser view's clicks).
ClickResult click_widget(const WidgetPtr& root, std::uint64_t id);
ClickResult set_check_box(const WidgetPtr& root, std::uint64_t id, bool checked);
// The n-th shown tab button (from 0), clicked.
ClickResult click_tab(const WidgetPtr& root, std::size_t index);

}  // namespace host::ui
