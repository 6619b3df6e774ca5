#pragma once
// The bridge's persisted settings, shown in Editor Preferences > Plugins >
// Halvern Bridge and kept in the project's per-user editor settings. Read them
// through GetDefault<UHalvernBridgeSettings>() at the moment a value is needed.
#include "Host/Assets/Assets.h"
#include "Host/Core/Settings.h"

#include <cstdint>
#include <string>
#include <vector>

// A content folder, as the settings page's folder picker stores it.
struct FDirectoryPath {
    std::string Path;
};

class UHalvernBridgeSettings : public host::DeveloperSettings {
public:
    // The web app's public site; the bridge's help page lives under it.
    static constexpr const char* SiteOrigin = "https://halvern.app";
    static constexpr const char* SiteWwwOrigin = "https://www.halvern.app";
    static constexpr const char* SiteHost = "halvern.app";

    static constexpr std::int32_t MinPort = 1024;
    static constexpr std::int32_t MaxPort = 65535;

    std::int32_t Port = 41777;
    bool bAutoStart = true;
    FDirectoryPath TargetFolder{"/Game/Halvern"};
    host::assets::SoftObjectPath TargetSkeleton{"/Game/Characters/Mannequins/Rigs/SK_Mannequin.SK_Mannequin"};
    bool bAddToSequencer = true;
    bool bOpenAfterImport = true;
    bool bSyncContentBrowser = true;
    std::vector<std::string> AllowedOrigins{SiteOrigin, SiteWwwOrigin, "http://localhost:8080",
                                            "http://127.0.0.1:8080"};
    bool bAllowControlRigs = true;
    bool bFullSpeedWhileStreaming = true;
    bool bPlayTakes = true;
    bool bLinkWholeSection = true;
    bool bLogRequests = false;

    std::string GetContainerName() const override { return "Editor"; }
    std::string GetCategoryName() const override { return "Plugins"; }
    std::string GetSectionText() const override { return "Halvern Bridge"; }
    std::string GetConfigSection() const override { return "/Script/HalvernBridgeEditor.HalvernBridgeSettings"; }
    host::ConfigName GetConfigName() const override { return host::ConfigName::EditorPerProjectUserSettings; }
    std::vector<host::SettingsProperty> GetProperties() override;
};

using host::GetDefault;
using host::GetMutableDefault;
