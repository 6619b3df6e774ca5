#pragma once
// The bridge's dockable panel: five tabs of status lines, check boxes and
// buttons that read the bridge's state live and run the module's commands.
// It owns no bridge state; every line and enabled state is a function the
// toolkit evaluates at each draw.
#include "HalvernBridgeServer.h"

#include "Host/Ui/Widgets.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The module's commands that the panel's buttons run.
struct FHalvernPanelCallbacks {
    std::function<void()> ToggleBridge;
    std::function<void()> OpenSite;
    std::function<void()> OpenSettings;
    std::function<void()> OpenHelp;
    std::function<void()> LinkSection;
    std::function<void()> Unlink;
    std::function<void()> Bake;
    std::function<void()> ConnectAnimation;
    std::function<void()> PutBack;
    std::function<void()> DeleteBackups;
    std::function<void()> UseTargets;
    std::function<void()> ClearTargets;
    std::function<void()> Preview;
    std::function<void()> StopPreview;
    std::function<void()> RecordTakes;
    std::function<void()> WearGear;
    std::function<void()> SendSelected;
};

class SHalvernPanel : public host::ui::VerticalBox {
public:
    static constexpr std::int32_t NumTabs = 5;
    static constexpr const char* ConfigSection = "HalvernPanel";
    static constexpr const char* ConfigTabKey = "Tab";

    // Reads the saved tab and builds the widgets. The server outlives the
    // panel: the module closes the panel's tab before it goes.
    SHalvernPanel(FHalvernPanelCallbacks InCallbacks, const FHalvernBridgeServer& InServer);

    // Rebuilds after a new theme; refills the import lists after an import.
    void tick(double DeltaSeconds) override;

    std::int32_t GetTabIndex() const { return TabIndex; }
    // Four lines: the web app, Live Link, Sequencer and the editor's throttle.
    std::string DiagnosticsText() const;
    // The header line, the bridge line, the diagnostics and the settings.
    std::string ReportText() const;
    // Puts the report on the clipboard, with a toast.
    void CopyReport() const;

private:
    void Rebuild();
    void SelectTab(std::int32_t Index);
    void FillImportLists();

    host::ui::WidgetPtr MakeHeader();
    host::ui::WidgetPtr MakeTabRow();
    host::ui::WidgetPtr MakeSequencerPage();
    host::ui::WidgetPtr MakeAnimationsPage();
    host::ui::WidgetPtr MakeCharactersPage();
    host::ui::WidgetPtr MakeRigsPage();
    host::ui::WidgetPtr MakeAdvancedPage();
    host::ui::WidgetPtr MakeUnlinkButton();
    // On both the Sequencer and the Characters page.
    host::ui::WidgetPtr MakePreviewButton();
    host::ui::WidgetPtr MakeStopPreviewButton();
    host::ui::WidgetPtr MakeSendBlock();
    host::ui::WidgetPtr MakeImportsBlock();

    FHalvernPanelCallbacks Callbacks;
    const FHalvernBridgeServer* Server;
    std::int32_t TabIndex = 0;
    std::int32_t SeenThemeRevision = -1;
    std::int32_t SeenImportCount = -1;
    std::vector<std::shared_ptr<host::ui::VerticalBox>> ImportLists;
};
