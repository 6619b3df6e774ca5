/*
 * Ties the editor's frame pacing to its settings and adds two console commands.
 * install_frame_pacing gives the main loop a background throttle that reads
 * EditorPerformanceSettings each time the loop asks, so a changed setting takes effect without
 * reinstalling. It also registers the commands "focus" and "stat". focus can put the window in
 * front or behind, and both commands print through print_frame_rate or print_focus.
 */
#include "Host/Editor/EditorPerformance.h"

#include <cstdio>
#include <string>
#include <vector>

namespace host {
namespace {

using Args = std::vector<std::string>;

void print_focus(const MainLoop& loop, std::ostream& out) {
    out << "Editor window: " << (loop.is_foreground() ? "in front" : "in the background") << "\n";
}

void run_focus_command(MainLoop& loop, const Args& args, std::ostream& out) {
    // Only one argument of exactly "on" or "off" changes focus; no arguments just prints the
    // state, and anything else prints the usage without the state.
    if (args.size() == 1 && (args[0] == "on" || args[0] == "off")) {
        loop.set_foreground(args[0] == "on");
    } else if (!args.empty()) {
        out << "Usage: focus [on|off]\n";
        return;
    }
    print_focus(loop, out);
}

void run_stat_command(const MainLoop& loop, const Args& args, std::ostream& out) {
    // "stat" accepts "fps" alone; any other argument list gets the usage line.
    if (args.size() != 1 || args[0] != "fps") {
        out << "Usage: stat fps\n";
        return;
    }
    print_frame_rate(loop, out);
}

}  // namespace

void install_frame_pacing(MainLoop& loop, ClassDefaults& defaults, ConsoleManager& console) {
    // The lambda reads the current flag at each call instead of copying it now.
    loop.set_background_throttle(
        [&defaults] { return defaults.get<EditorPerformanceSettings>()->bThrottleCPUWhenNotForeground; });
    console.register_command("focus", "The editor window in front (on) or behind other windows (off): focus [on|off]",
                             [&loop](const Args& args, std::ostream& out) { run_focus_command(loop, args, out); });
    console.register_command("stat", "The frame rate and frame time the editor runs at now: stat fps",
                             [&loop](const Args& args, std::ostream& out) { run_stat_command(loop, args, out); });
}

void print_frame_rate(const MainLoop& loop, std::ostream& out) {
    // A measured time of 0 prints 0.0 FPS rather than dividing by zero; 0.01698 s prints 58.9 FPS
    // and 16.98 ms.
    const double frame = loop.measured_frame_seconds();
    // An interval of 1/60 s gives a target of 60.
    const double target = 1.0 / loop.frame_interval();
    char line[160];
    std::snprintf(line, sizeof line, "%.1f FPS  %.2f ms  (target %.0f FPS, %s%s)\n", frame > 0.0 ? 1.0 / frame : 0.0,
                  frame * 1000.0, target, loop.is_foreground() ? "in front" : "in the background",
                  loop.is_throttled() ? ", Use Less CPU when in Background" : "");
    out << line;
}

}  // namespace host
