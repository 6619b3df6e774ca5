#pragma once
// The editor's performance preferences. Only the background throttle is
// modelled: while it is on, an editor behind other windows runs slowly.
#include "Host/Core/Console.h"
#include "Host/Core/MainLoop.h"
#include "Host/Core/Settings.h"

#include <ostream>

namespace host {

class EditorPerformanceSettings : public DeveloperSettings {
public:
    bool bThrottleCPUWhenNotForeground = true;

    std::string GetContainerName() const override { return "Editor"; }
    std::string GetCategoryName() const override { return "General"; }
    std::string GetSectionText() const override { return "Performance"; }
    std::string GetConfigSection() const override { return "/Script/UnrealEd.EditorPerformanceSettings"; }
    std::vector<SettingsProperty> GetProperties() override {
        return {{.name = "bThrottleCPUWhenNotForeground",
                 .category = "EditorPerformance",
                 .display_name = "Use Less CPU when in Background",
                 .tooltip = "When turned on, the editor uses less CPU when it is in the background.",
                 .value = &bThrottleCPUWhenNotForeground}};
    }
};

// Slows loop down behind other windows while the defaults' flag is on, and
// registers the console commands:
//   focus [on|off]   the editor window in front (on) or behind other windows (off)
//   stat fps         the frame rate and frame time the editor runs at now
void install_frame_pacing(MainLoop& loop, ClassDefaults& defaults, ConsoleManager& console);

// "58.9 FPS  16.98 ms  (target 60 FPS, in front)"
void print_frame_rate(const MainLoop& loop, std::ostream& out);

}  // namespace host
