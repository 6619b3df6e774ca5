/*
 * Builds and queries the widget tree: each widget gets an id at construction, and the queries walk
 * only shown widgets in drawing order. The click helpers find a button or check box by label, id
 * or tab position through that walk, then press or toggle_to checks that it is enabled before
 * calling its handler. parse_rich_text splits marked-up text into runs that RichText resolves
 * against a style set.
 */
#include "Host/Ui/Widgets.h"

#include "Host/Core/Strings.h"

namespace host::ui {
namespace {

// Ids start at 1 and rise by one for each widget constructed, so none repeats in a run.
std::uint64_t next_widget_id() {
    static std::uint64_t next = 1;
    return next++;
}

// A parent is listed before its children, and a hidden or null widget drops its whole subtree.
void collect_shown(const WidgetPtr& widget, std::vector<WidgetPtr>& out) {
    if (!widget || !widget->visible.get()) return;
    out.push_back(widget);
    for (const auto& child : widget->children()) collect_shown(child, out);
}

template <class W, class Match>
std::shared_ptr<W> find_shown(const WidgetPtr& root, WidgetKind kind, Match&& match) {
    // The kind is tested before the cast, and the first match in drawing order wins.
    for (const auto& widget : shown_widgets(root)) {
        if (widget->kind() == kind && match(static_cast<const W&>(*widget))) return std::static_pointer_cast<W>(widget);
    }
    return nullptr;
}

// The exact label first, so that "Stop" never clicks "stop" when both exist.
template <class W>
std::shared_ptr<W> find_labelled(const WidgetPtr& root, WidgetKind kind, const std::string& label) {
    if (auto exact = find_shown<W>(root, kind, [&](const W& w) { return w.label.get().to_string() == label; })) {
        return exact;
    }
    return find_shown<W>(root, kind,
                         [&](const W& w) { return equals_ignoring_case(w.label.get().to_string(), label); });
}

// Done is returned even when no on_clicked handler is set.
ClickResult press(Button* button) {
    if (button == nullptr) return ClickResult::NotFound;
    if (!button->enabled.get()) return ClickResult::Disabled;
    if (button->on_clicked) button->on_clicked();
    return ClickResult::Done;
}

ClickResult toggle_to(CheckBox* box, bool checked) {
    if (box == nullptr) return ClickResult::NotFound;
    if (!box->enabled.get()) return ClickResult::Disabled;
    // checked is not written here; the new state shows only if on_changed changes what checked
    // reads.
    if (box->checked.get() == checked) return ClickResult::Unchanged;
    if (box->on_changed) box->on_changed(checked);
    return ClickResult::Done;
}

// Replaces "&amp;" "&lt;" "&gt;" "&quot;" by their characters.
std::string unescape_entities(const std::string& text) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
    std::string out;
    // Output is never rescanned, so "&amp;lt;" gives "&lt;", not "<"; other entities such as
    // "&#39;" are copied unchanged.
    for (std::size_t at = 0; at < text.size();) {
        bool replaced = false;
        for (const auto& [entity, character] : kEntities) {
            if (text.compare(at, entity.size(), entity) != 0) continue;
            out += character;
            at += entity.size();
            replaced = true;
            break;
        }
        if (!replaced) out += text[at++];
    }
    return out;
}

// Letters, digits, '.', '_' and '-' only; an empty name fails, so "<>" stays plain text.
bool is_style_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        if (!word) return false;
    }
    return true;
}

void add_plain(std::vector<RichTextRun>& runs, const std::string& text) {
    if (text.empty()) return;
    if (!runs.empty() && runs.back().style.empty()) {
        runs.back().text += unescape_entities(text);
        return;
    }
    runs.push_back({{}, unescape_entities(text)});
}

}  // namespace

Widget::Widget(WidgetKind kind) : kind_(kind), id_(next_widget_id()) {}

// children() returns a new vector, so children added or cleared during a tick are not visited in
// this pass.
void Widget::tick(double delta_seconds) {
    for (const auto& child : children()) {
        if (child) child->tick(delta_seconds);
    }
}

Box& Box::add(WidgetPtr child, Margin padding) {
    slots_.push_back({std::move(child), padding});
    return *this;
}

std::vector<WidgetPtr> Box::children() const {
    std::vector<WidgetPtr> result;
    result.reserve(slots_.size());
    for (const auto& slot : slots_) result.push_back(slot.widget);
    return result;
}

std::vector<WidgetPtr> Border::children() const {
    if (!content) return {};
    return {content};
}

TextBlockStyle TextBlock::resolved_style() const {
    TextBlockStyle resolved = style.get();
    // The colour function is called on every resolve and replaces only the colour, keeping the
    // rest of style.
    if (color) resolved.color = color();
    return resolved;
}

std::vector<RichTextRun> parse_rich_text(const std::string& marked_up) {
    std::vector<RichTextRun> runs;
    std::size_t plain_from = 0;
    std::size_t at = 0;
    // For "a < b <B>x</>!", the first '<' yields the name " b <B", which fails, so the scan moves
    // one character on; "<B>" then gives plain "a < b ", run B "x" and plain "!".
    while ((at = marked_up.find('<', at)) != std::string::npos) {
        const std::size_t name_end = marked_up.find('>', at);
        const std::size_t close = name_end == std::string::npos ? name_end : marked_up.find("</>", name_end);
        // A '<' with no later '>' or "</>" ends all tag scanning, and the rest stays plain.
        if (close == std::string::npos) break;
        const std::string name = marked_up.substr(at + 1, name_end - at - 1);
        if (!is_style_name(name)) {
            ++at;
            continue;
        }
        add_plain(runs, marked_up.substr(plain_from, at - plain_from));
        // The run's text runs to the first "</>" and is unescaped but not parsed again, so tags do
        // not nest.
        runs.push_back({name, unescape_entities(marked_up.substr(name_end + 1, close - name_end - 1))});
        at = plain_from = close + 3;
    }
    add_plain(runs, marked_up.substr(plain_from));
    return runs;
}

TextBlockStyle RichText::run_style(const std::string& name) const {
    // An empty name, a missing set or a missing style all fall back to style; the registry is
    // searched on every call.
    if (!name.empty()) {
        const auto set = styles().find(style_set);
        if (const auto* found = set ? set->get<TextBlockStyle>(name) : nullptr) return *found;
    }
    return style.get();
}

std::vector<WidgetPtr> shown_widgets(const WidgetPtr& root) {
    std::vector<WidgetPtr> shown;
    collect_shown(root, shown);
    return shown;
}

ClickResult click_button(const WidgetPtr& root, const std::string& label) {
    return press(find_labelled<Button>(root, WidgetKind::Button, label).get());
}

ClickResult set_check_box(const WidgetPtr& root, const std::string& label, bool checked) {
    return toggle_to(find_labelled<CheckBox>(root, WidgetKind::CheckBox, label).get(), checked);
}

ClickResult click_widget(const WidgetPtr& root, std::uint64_t id) {
    return press(find_shown<Button>(root, WidgetKind::Button, [&](const Button& b) { return b.id() == id; }).get());
}

ClickResult set_check_box(const WidgetPtr& root, std::uint64_t id, bool checked) {
    return toggle_to(
        find_shown<CheckBox>(root, WidgetKind::CheckBox, [&](const CheckBox& b) { return b.id() == id; }).get(),
        checked);
}

ClickResult click_tab(const WidgetPtr& root, std::size_t index) {
    std::size_t seen = 0;
    return press(find_shown<Button>(root, WidgetKind::Button, [&](const Button& b) {
                     // Short-circuit makes seen count tab buttons only: with tabs A and B, index 1
                     // skips A and picks B; a larger index gives NotFound.
                     return b.role == ButtonRole::Tab && seen++ == index;
                 }).get());
}

}  // namespace host::ui
