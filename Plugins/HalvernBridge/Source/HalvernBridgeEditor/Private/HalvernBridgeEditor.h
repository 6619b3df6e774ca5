#pragma once
// The HalvernBridgeEditor module: owns the bridge server, registers what the
// plug-in adds to the editor, and holds the small editor commands that the
// menus and the panel call.
#include "HalvernBridgeServer.h"

#include "Host/Core/Modules.h"
#include "Host/Core/Ticker.h"
#include "Host/Core/Text.h"
#include "Host/Ui/Style.h"

#include <memory>
#include <string>

class FHalvernBridgeEditorModule : public host::ModuleInterface {
public:
    void StartupModule() override;
    void ShutdownModule() override;

    // Stops the bridge when it runs, else starts it; a toast when the start fails.
    void ToggleBridge();
    // Opens Url, or the web app's site when Url is empty, in the system browser.
    void OpenSite(const std::string& Url = {});
    void OpenHelp();
    void OpenSettings();
    void ShowNotification(const host::Text& Message);
    void ShowResult(const host::Text& Message, bool bSuccess);

    FHalvernBridgeServer& GetServer() { return Server; }

    // Keeps the editor at full speed behind other windows while the web app
    // streams or a section is linked; runs twice a second.
    bool UpdateFullSpeedInBackground(float DeltaTime);
    bool IsThrottleSetAside() const { return bThrottleSetAside; }

    // The loaded module, or nullptr outside an editor run.
    static FHalvernBridgeEditorModule* Get();
    // Re-tints the bridge's icons with the theme's accent colour.
    static void TintIcons(const host::ui::LinearColor& Accent);

    static constexpr const char* StyleSetName = "HalvernBridgeStyle";

private:
    void RegisterStyle();
    void UnregisterStyle();

    FHalvernBridgeServer Server;
    host::TickerHandle TickerHandle;
    std::shared_ptr<host::ui::StyleSet> StyleSet;
    double LastStreamActivityTime = 0.0;
    bool bThrottleSetAside = false;
};
