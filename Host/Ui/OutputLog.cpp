/*
 * A log capture is drained into a bounded deque of formatted lines once per tick and again before
 * every read. This means lines(), tail() and the tab's text always include the newest output. The
 * tab's text block is bound to a lambda that calls tail and shows at most the last 200 lines.
 */
#include "Host/Ui/OutputLog.h"

#include <algorithm>

namespace host::ui {
namespace {

// As many lines as the tab shows at once.
constexpr std::size_t kShownLines = 200;

}  // namespace

void OutputLog::install(CoreTicker& ticker, TabManager& tabs) {
    ticker.add([this](float) {
        collect();
        return true;
    });
    TabSpawnerEntry* spawner = tabs.register_nomad_tab_spawner(kOutputLogTab, [this](const SpawnTabArgs&) {
        auto text = std::make_shared<TextBlock>();
        text->text = Attribute<Text>([this] { return Text::from_string(tail(kShownLines)); });
        return std::make_shared<DockTab>(text);
    });
    // Registration fails when the tab id is already taken. The tick hook added above stays
    // installed either way.
    if (spawner == nullptr) return;
    spawner->set_display_name(Text("OutputLog", "TabTitle", "Output Log"))
        .set_tooltip_text(Text("OutputLog", "TabTooltip", "Open the Output Log tab"))
        .set_group("Log");
}

const std::deque<std::string>& OutputLog::lines() {
    collect();
    return lines_;
}

std::string OutputLog::tail(std::size_t count) {
    collect();
    std::string text;
    // min keeps the subtraction from going below zero: with 50 kept lines and count 200, first is
    // 0 and all 50 lines are joined.
    const std::size_t first = lines_.size() - std::min(count, lines_.size());
    for (std::size_t at = first; at < lines_.size(); ++at) {
        if (!text.empty()) text += '\n';
        text += lines_[at];
    }
    return text;
}

void OutputLog::collect() {
    for (const LogLine& line : capture_.take()) lines_.push_back(line.formatted());
    while (lines_.size() > kMaxLines) lines_.pop_front();
}

}  // namespace host::ui
