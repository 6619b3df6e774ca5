#pragma once
// The editor's performance preferences. Only the background throttle is
// modelled: while it is on, an editor behind other windows runs slowly.
#include "Host/Core/Settings.h"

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

}  // namespace host
