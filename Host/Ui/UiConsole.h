#pragma once
// The console's way into the editor's menus, tabs and panel:
//   menu [NAME [ENTRY]]          the menus; one as it opens; or choose its entry
//   tab [NAME]                   the tab spawners; or open (focus) a tab
//   panel                        the current tab's widgets as text
//   panel tab N                  click the current tab's N-th tab button (from 0)
//   panel click LABEL            click a button by its label
//   panel check LABEL on|off     set a check box by its label
//   ui                           the browser view's address (console only)
//   clipboard                    what the clipboard holds
// A Content Browser context menu ("ContentBrowser.AssetContextMenu....")
// opens on the Content Browser's selected assets.
#include "Host/Core/Console.h"
#include "Host/Ui/HtmlView.h"
#include "Host/Ui/Menus.h"
#include "Host/Ui/Platform.h"
#include "Host/Ui/Tabs.h"

#include <string>
#include <vector>

namespace host::ui {

struct UiServices {
    MenuRegistry& menus;
    TabManager& tabs;
    HtmlView& view;
    Platform& platform;
    // The Content Browser's selected object paths, for its context menus.
    std::function<std::vector<std::string>()> browser_selection;
};

void register_console_commands(ConsoleManager& console, UiServices services);

}  // namespace host::ui
