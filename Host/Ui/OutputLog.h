#pragma once
// The Output Log: the log's latest lines, kept from editor start, and the tab
// "OutputLog" (Window menu, group "Log") that shows them.
#include "Host/Core/Log.h"
#include "Host/Core/Ticker.h"
#include "Host/Ui/Tabs.h"

#include <cstddef>
#include <deque>
#include <string>

namespace host::ui {

class OutputLog {
public:
    // The most lines kept; older ones make room.
    static constexpr std::size_t kMaxLines = 2000;

    OutputLog() = default;
    OutputLog(const OutputLog&) = delete;
    OutputLog& operator=(const OutputLog&) = delete;

    // Collects each frame's lines (so that memory stays bounded however long
    // nobody looks) and registers the tab.
    void install(CoreTicker& ticker, TabManager& tabs);

    // The kept lines as printed ("LogX: Warning: text"), oldest first.
    const std::deque<std::string>& lines();
    // The last count lines joined with line feeds.
    std::string tail(std::size_t count);

private:
    void collect();
    LogCapture capture_;
    std::deque<std::string> lines_;
};

}  // namespace host::ui
