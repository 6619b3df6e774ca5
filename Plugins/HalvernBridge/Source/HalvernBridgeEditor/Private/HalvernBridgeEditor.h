#pragma once
// The HalvernBridgeEditor module: owns the bridge server, registers what the
// plug-in adds to the editor, and holds the small editor commands that the
// menus and the panel call.
#include "HalvernBridgeServer.h"
#include "HalvernLiveLink.h"
#include "HalvernSequencerLink.h"
#include "HalvernTheme.h"

#include "Host/Core/Console.h"
#include "Host/Core/Modules.h"
#include "Host/Core/Text.h"
#include "Host/Core/Ticker.h"
#include "Host/Ui/Menus.h"
#include "Host/Ui/Style.h"
#include "Host/World/Components.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// What the plug-in keeps while its module runs: the module makes it before its
// first startup step and releases it after its last shutdown step. The access
// functions (FHalvernTheme::GetTheme, FHalvernSequencerLink::Get,
// FindLiveLinkSource, ...) reach it through the loaded module.
struct FHalvernBridgeState {
    // Loaded from the editor settings on first use.
    std::unique_ptr<FHalvernTheme> Theme;
    FHalvernSequencerLink SequencerLink;
    // Only the holder: the source is made on first use by "/livelink" and
    // forgotten by Reset; at shutdown it stays registered with Live Link.
    std::shared_ptr<FHalvernLiveLinkSource> LiveLinkSource;

    // The state of the module run in progress; nullptr outside one.
    static FHalvernBridgeState* Find();
    // The same, for the access functions that cannot answer "none": outside a
    // module run they log who asked and stop the editor.
    static FHalvernBridgeState& Get(const char* Caller);
};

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
    // The success toast Counted ({0} the count) when Count is above zero, else the failure toast NoneDone.
    void ShowCountResult(std::int32_t Count, const host::Text& Counted, const host::Text& NoneDone);

    // Sends the assets to Halvern through the outbox; a toast tells how it went.
    void SendAssets(const std::vector<host::assets::AssetData>& Assets);
    // SendAssets with the Content Browser's selection.
    void SendSelectedAssets();
    // Puts the gear selected in the Content Browser on the characters
    // selected in the level, following their pose; one undo step.
    void WearGear();
    // The Sequencer link's editor commands; each returns the text its
    // notification shows (Unlink shows none: its text says what it ended).
    host::Text LinkSelectedSequencerSection();
    host::Text UnlinkFromHalvern();
    host::Text BakeIntoLinkedSection();
    // Connect to Halvern (live) on these Content Browser assets: the first
    // Animation Sequence among them is connected and sent to the web app.
    host::Text ConnectAnimation(const std::vector<host::assets::AssetData>& Assets);
    // The panel's Put back and Delete backups.
    host::Text PutBackOriginal();
    host::Text DeleteBackups();
    // The panel's target buttons: "Use selected as targets" (its toast's
    // text) and "Clear targets" (no toast).
    host::Text UseSelectedAsTargets();
    void ClearTargets();
    // Where "Open Halvern" goes: the origin that last called the bridge, or
    // the web app's site, followed by "/?from=unreal".
    std::string GetOpenHalvernUrl() const;

    // Opens the panel's tab, or brings it to the front.
    void OpenPanel();

    FHalvernBridgeServer& GetServer() { return Server; }

    // Keeps the editor at full speed behind other windows while the web app
    // streams or a section is linked; runs twice a second.
    bool UpdateFullSpeedInBackground(float DeltaTime);
    bool IsThrottleSetAside() const { return bThrottleSetAside; }

    // The selected characters (every skeletal mesh component of the selected
    // level actors) play the web app's Live Link subject live.
    void PreviewLiveLinkOnSelection();
    // The selected characters stop following the web app.
    void StopLiveLinkOnSelection();
    // Opens Take Recorder with the web app's Live Link subject among its sources.
    void OpenTakeRecorderWithLiveLink();
    // The components Preview put on Live Link, in the order of their first
    // preview; the upkeep drops those that went or stopped following.
    const std::vector<std::weak_ptr<host::world::SkeletalMeshComponent>>& GetPreviewedComponents() const {
        return PreviewedComponents;
    }
    bool IsPreviewing(const host::world::SkeletalMeshComponent& Component) const;
    // Takes the component off the previewed list (a link that ends gives the
    // character back to its section).
    void EndPreview(const host::world::SkeletalMeshComponent& Component);

    // The loaded module, or nullptr outside an editor run.
    static FHalvernBridgeEditorModule* Get();

    // ShutdownModule's steps, in their order.
    enum class EShutdownStep : std::uint8_t {
        ConsoleCommands,
        Menus,
        PanelTab,
        Style,
        TakePlayback,
        Ticker,
        Server,
    };
    // Told as each shutdown step is done: the window on their order.
    std::function<void(EShutdownStep Step)> OnShutdownStep;

    static constexpr const char* StyleSetName = "HalvernBridgeStyle";
    static constexpr const char* BridgeCommandName = "bridge";
    static constexpr const char* PanelTabId = "HalvernPanel";

private:
    friend struct FHalvernBridgeState;

    void RegisterStyle();
    void UnregisterStyle();
    // Re-tints the bridge's icons with the theme's accent colour.
    void TintIcons(const host::ui::LinearColor& Accent);
    // The panel's tab in the Window menu's tools.
    void RegisterPanelTab();
    // The Tools menu's submenu, the toolbar button and the Content Browser's
    // entries; the menu system calls it once it is ready.
    void RegisterMenus();
    // The Tools menu's "Halvern Bridge" submenu as it opens.
    void FillBridgeMenu(host::ui::Menu& Menu);
    // Drops the previewed components that went or no longer use a Live Link
    // instance, and gives the rest's (possibly re-created) instances the
    // subject again.
    void UpkeepPreviewedComponents();
    // A success toast for a new link, with the "Open Halvern" button.
    void ShowLinkedResult(const host::Text& Message);
    // The console's "bridge connect [PATH...]": the paths become the Content
    // Browser's selection first.
    host::Text RunConnectCommand(const std::vector<std::string>& Paths);
    // The console's "bridge targets [use|clear]" and "bridge viewlock on|off".
    void RunTargetsCommand(const std::vector<std::string>& Args, std::ostream& Out);
    void RunViewLockCommand(const std::vector<std::string>& Args, std::ostream& Out);
    // Sends the linked animation to the web app; OutId is its outbox item's id.
    bool SendLinkedAnimation(const host::assets::AnimSequence& Animation, std::string& OutId, std::string& OutError);
    // One verb of the console command "bridge": its name, its arguments as
    // its usage shows them ("" for none), and what it does with the command's
    // words (the verb first) and the console's output.
    struct FBridgeVerb {
        const char* Name;
        const char* Arguments;
        void (*Run)(FHalvernBridgeEditorModule& Module, const std::vector<std::string>& Args, std::ostream& Out);
    };
    // Every verb, in the order the help and the usage list them.
    static const std::vector<FBridgeVerb>& BridgeVerbs();
    // The verbs with their arguments joined by Separator: "status|toggle|site [URL]|...".
    static std::string BridgeVerbList(const std::string& Separator);
    // The console command "bridge VERB ...": status when no verb is given,
    // the usage for a verb it does not know.
    void RunBridgeCommand(const std::vector<std::string>& Args, std::ostream& Out);
    // "Halvern Bridge: listening on ..." or "Halvern Bridge: stopped".
    void PrintBridgeStatus(std::ostream& Out) const;
    // "Halvern.SendToHalvern PATH...": sends the assets at the paths.
    void RunSendToHalvernCommand(const std::vector<std::string>& Args);

    std::unique_ptr<FHalvernBridgeState> State;
    FHalvernBridgeServer Server;
    host::ConsoleCommandHandle BridgeCommandHandle;
    host::ConsoleCommandHandle SendCommandHandle;
    host::TickerHandle TickerHandle;
    std::shared_ptr<host::ui::StyleSet> StyleSet;
    std::vector<std::weak_ptr<host::world::SkeletalMeshComponent>> PreviewedComponents;
    double LastStreamActivityTime = 0.0;
    bool bThrottleSetAside = false;
};
