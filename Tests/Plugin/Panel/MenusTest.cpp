// The Tools menu's submenu, the toolbar button, the Content Browser's entries
// per asset class, and the panel's tab in the Window menu.
#include "Plugin/Outbox/OutboxTestSupport.h"
#include "Plugin/Panel/PanelTestSupport.h"

#include "HalvernBridgeSettings.h"
#include "HalvernSequencerLink.h"

#include "Host/Assets/AnimSequence.h"
#include "Host/Assets/Mesh.h"
#include "Host/Ui/Menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace test;
using host::ui::ShownEntry;
using host::ui::ShownMenu;

// Full name of the bridge submenu: the Tools menu's name followed by the submenu entry's name,
// "HalvernBridgeMenu".
constexpr const char* kBridgeMenu = "LevelEditor.MainMenu.Tools.HalvernBridgeMenu";

// Collects entry names across all sections in their shown order, so one comparison checks both
// membership and order.
std::vector<std::string> EntryNames(const ShownMenu& Menu) {
    std::vector<std::string> Names;
    for (const auto& Section : Menu.sections) {
        for (const auto& Entry : Section.entries) Names.push_back(Entry.name);
    }
    return Names;
}

// Returns a pointer into Menu's own sections, so it is valid only while that ShownMenu lives.
// Returns nullptr when no section has the name.
const host::ui::ShownSection* FindSection(const ShownMenu& Menu, const std::string& Name) {
    for (const auto& Section : Menu.sections) {
        if (Section.name == Name) return &Section;
    }
    return nullptr;
}

// The default project's assets and a prop.
class MenusTest : public OutboxTest {
protected:
    // The "Crate" prop gives the StaticMesh class an asset in the registry, which OpenOnFirst
    // needs for the StaticMesh case.
    void SetUp() override {
        OutboxTest::SetUp();
        AddProp("Crate");
    }

    // A menu that was never registered records a failure naming it. An empty ShownMenu is then
    // returned so the test can continue.
    ShownMenu Open(const std::string& Name, const host::ui::MenuContext& Context = {}) {
        auto Menu = Editor.editor().menus.generate_menu(Name, Context);
        EXPECT_TRUE(Menu) << Name;
        return Menu.value_or(ShownMenu{});
    }
    // The Content Browser's context menu for the first asset of a class, opened on it.
    ShownMenu OpenOnFirst(const std::string& MenuName, const std::string& ClassPath) {
        // Takes the first asset the registry lists for the class. That single object path goes
        // into the menu context, so the menu's entries act on it and not on the Content Browser's
        // selection.
        const auto Assets = Editor.editor().asset_registry.get_assets_by_class(ClassPath);
        EXPECT_FALSE(Assets.empty()) << ClassPath;
        host::ui::MenuContext Context;
        Context.content_browser = host::ui::ContentBrowserMenuContext{{Assets.at(0).object_path()}};
        return Open(MenuName, Context);
    }
};

// The Toggle label is read each time the menu is generated. A ShownMenu made before the bridge
// stops keeps the old label, which is why Bridge is opened again after running Toggle.
TEST_F(MenusTest, ToolsSubmenuListsEveryEntryAndTheToggleReadsTheBridgeAtEachOpening) {
    const ShownMenu Tools = Open("LevelEditor.MainMenu.Tools");
    const auto* Section = FindSection(Tools, "HalvernBridge");
    ASSERT_NE(Section, nullptr);
    EXPECT_EQ(Section->heading, "Halvern Bridge");
    const ShownEntry* Submenu = Tools.find_entry("HalvernBridgeMenu");
    ASSERT_NE(Submenu, nullptr);
    EXPECT_EQ(Submenu->kind, host::ui::MenuEntryKind::SubMenu);
    EXPECT_EQ(Submenu->label, "Halvern Bridge");
    EXPECT_EQ(Submenu->tooltip, "Receive animations from halvern.app in this editor");

    // One section, "Bridge", with an empty heading, holding all nine entries in this order.
    ShownMenu Bridge = Open(kBridgeMenu);
    EXPECT_EQ(EntryNames(Bridge), (std::vector<std::string>{"Panel", "Toggle", "LiveLinkPreview", "LiveLinkStop",
                                                            "LinkSection", "Unlink", "Bake", "Settings", "Open"}));
    ASSERT_EQ(Bridge.sections.size(), 1u);
    EXPECT_EQ(Bridge.sections[0].name, "Bridge");
    EXPECT_EQ(Bridge.sections[0].heading, "");
    struct FExpected {
        const char* Name;
        const char* Label;
        bool bEnabled;
    };
    // Unlink and Bake are expected disabled because nothing has been linked in this test. Every
    // other entry is enabled.
    for (const FExpected& Expected :
         {FExpected{"Panel", "Halvern panel", true},
          FExpected{"Toggle", "Stop bridge (listening on 127.0.0.1:41777)", true},
          FExpected{"LiveLinkPreview", "Preview Halvern Live Link on selected", true},
          FExpected{"LiveLinkStop", "Stop Halvern Live Link on selected", true},
          FExpected{"LinkSection", "Link selected Sequencer section to Halvern", true},
          FExpected{"Unlink", "Unlink from Halvern", false},
          FExpected{"Bake", "Bake Halvern into the linked section", false}, FExpected{"Settings", "Settings...", true},
          FExpected{"Open", "Open halvern.app", true}}) {
        SCOPED_TRACE(Expected.Name);
        const ShownEntry* Entry = Bridge.find_entry(Expected.Name);
        ASSERT_NE(Entry, nullptr);
        EXPECT_EQ(Entry->label, Expected.Label);
        EXPECT_EQ(Entry->enabled, Expected.bEnabled);
    }
    EXPECT_EQ(Bridge.find_entry("Panel")->icon.style_name, "Halvern.Icon");
    EXPECT_EQ(Bridge.find_entry("Panel")->icon.small_style_name, "Halvern.Icon.Small");
    // Only the Panel entry carries an icon; Toggle has none set.
    EXPECT_FALSE(Bridge.find_entry("Toggle")->icon.is_set());
    EXPECT_EQ(Bridge.find_entry("LiveLinkPreview")->tooltip,
              "The selected characters play Halvern's pose live, from the Live Link subject \"Halvern\" (Halvern: "
              "Settings > Unreal > Stream to Unreal)");

    // Runs the entry from the already generated menu; the bridge stops right away.
    Bridge.find_entry("Toggle")->run();
    EXPECT_FALSE(Editor.server().IsRunning());
    Bridge = Open(kBridgeMenu);
    EXPECT_EQ(Bridge.find_entry("Toggle")->label, "Start bridge");

    // Open launches the web app's address on the platform, where the test reads the last launched
    // URL.
    Bridge.find_entry("Open")->run();
    EXPECT_EQ(Editor.editor().platform.launched_urls().back(), "https://halvern.app");
}

// The toolbar button and the submenu's Panel entry open one shared tab. The second open returns
// the same live tab rather than a new one.
TEST_F(MenusTest, ToolbarButtonAndPanelEntryOpenTheOneTab) {
    const ShownMenu Toolbar = Open("LevelEditor.LevelEditorToolBar.User");
    const ShownEntry* Button = Toolbar.find_entry("HalvernPanel");
    ASSERT_NE(Button, nullptr);
    EXPECT_EQ(Button->kind, host::ui::MenuEntryKind::ToolBarButton);
    EXPECT_EQ(Button->label, "Halvern");
    EXPECT_EQ(Button->tooltip, "Open the Halvern panel");
    EXPECT_EQ(Button->icon.style_set, "HalvernBridgeStyle");
    ASSERT_NE(FindSection(Toolbar, "Halvern"), nullptr);

    // No Halvern tab is live before the button runs, so the tab found afterwards was created by
    // the button.
    auto& Tabs = Editor.editor().tab_manager;
    EXPECT_EQ(Tabs.find_existing_live_tab("HalvernPanel"), nullptr);
    Button->run();
    const auto Tab = Tabs.find_existing_live_tab("HalvernPanel");
    ASSERT_NE(Tab, nullptr);
    EXPECT_EQ(Tab->label().to_string(), "Halvern");
    Open(kBridgeMenu).find_entry("Panel")->run();
    EXPECT_EQ(Tabs.find_existing_live_tab("HalvernPanel"), Tab) << "the open tab comes to the front";

    // The tab's spawner carries its own tooltip and the small icon. It is also listed in the
    // Window menu's Tools section.
    const auto* Spawner = Tabs.find_spawner("HalvernPanel");
    ASSERT_NE(Spawner, nullptr);
    EXPECT_EQ(Spawner->tooltip.to_string(),
              "The Halvern panel: the bridge, Live Link, Sequencer links and sending assets to Halvern");
    EXPECT_EQ(Spawner->icon.small_style_name, "Halvern.Icon.Small");
    const ShownMenu Window = Open(host::ui::kWindowMenu);
    const auto* Tools = FindSection(Window, "Tools");
    ASSERT_NE(Tools, nullptr);
    bool bListed = false;
    // Turns true at the first entry named "HalvernPanel" and stays true.
    for (const auto& Entry : Tools->entries) bListed = bListed || Entry.name == "HalvernPanel";
    EXPECT_TRUE(bListed);
}

// Each asset class's context menu gets a "Halvern" section. Only Animation Sequences add the live
// connect entry after Send. All three share the same Send label and tooltip.
TEST_F(MenusTest, ContentBrowserEntriesPerAssetClass) {
    struct FCase {
        const char* Menu;
        const char* ClassPath;
        std::vector<std::string> Entries;
    };
    const FCase Cases[] = {
        {"ContentBrowser.AssetContextMenu.SkeletalMesh", host::assets::SkeletalMesh::kClassPath, {"SendToHalvern"}},
        {"ContentBrowser.AssetContextMenu.AnimSequence",
         host::assets::AnimSequence::kClassPath,
         {"SendToHalvern", "ConnectToHalvern"}},
        {"ContentBrowser.AssetContextMenu.StaticMesh", host::assets::StaticMesh::kClassPath, {"SendToHalvern"}},
    };
    for (const FCase& Case : Cases) {
        SCOPED_TRACE(Case.Menu);
        const ShownMenu Menu = OpenOnFirst(Case.Menu, Case.ClassPath);
        const auto* Section = FindSection(Menu, "Halvern");
        ASSERT_NE(Section, nullptr);
        EXPECT_EQ(Section->heading, "Halvern");
        std::vector<std::string> Names;
        for (const auto& Entry : Section->entries) Names.push_back(Entry.name);
        EXPECT_EQ(Names, Case.Entries);
        const ShownEntry* Send = Menu.find_entry("SendToHalvern");
        ASSERT_NE(Send, nullptr);
        EXPECT_EQ(Send->label, "Send to Halvern");
        EXPECT_EQ(Send->tooltip,
                  "Export to .glb and hand it to Halvern: a character to animate, an animation to play as a clip, or "
                  "a mesh to rig. Halvern picks it up while halvern.app is open.");
    }

    const ShownMenu Animations =
        OpenOnFirst("ContentBrowser.AssetContextMenu.AnimSequence", host::assets::AnimSequence::kClassPath);
    const ShownEntry* Connect = Animations.find_entry("ConnectToHalvern");
    ASSERT_NE(Connect, nullptr);
    EXPECT_EQ(Connect->label, "Connect to Halvern (live)");
    EXPECT_EQ(Connect->tooltip,
              "Edit this animation in Halvern: each change there is written into it as it settles, so Play in Editor "
              "shows it straight away. A copy as it is now is kept (<name>_BeforeHalvern). Halvern Pro.");
    // Connect acts on the context's animation, making the link active with kind Asset. Unlinking
    // afterwards lets the rest of the test start with nothing linked.
    Connect->run();
    EXPECT_TRUE(FHalvernSequencerLink::Get().IsActive());
    EXPECT_EQ(FHalvernSequencerLink::Get().GetKind(), EHalvernLinkKind::Asset);
    FHalvernSequencerLink::Get().Unlink();

    // The entry sends what the menu was opened on, not the current selection.
    Editor.editor().world.content_browser.selected_paths.clear();
    OpenOnFirst("ContentBrowser.AssetContextMenu.StaticMesh", host::assets::StaticMesh::kClassPath)
        .find_entry("SendToHalvern")
        ->run();
    // The outbox size after the send is kept so that the run without a context can be shown to add
    // nothing.
    const std::size_t Sent = Editor.server().GetOutbox().size();
    ASSERT_GE(Sent, 1u);
    EXPECT_EQ(Editor.server().GetOutbox().back().Kind, "mesh");

    // Without a Content Browser context the entry does nothing.
    Open("ContentBrowser.AssetContextMenu.StaticMesh").find_entry("SendToHalvern")->run();
    EXPECT_EQ(Editor.server().GetOutbox().size(), Sent);
}

// Uses its own editor rather than the fixture. OpenPanel comes first so that a live tab exists for
// shutdown to remove. Afterwards the submenu, the tab spawner and the tab are gone, and the
// toolbar is either not generated or has no Halvern button.
TEST(MenusShutdownTest, ShutdownTakesTheMenusAndTheTabAway) {
    TempDir Project;
    auto Editor = std::make_unique<TestEditor>(Project.path());
    host::Editor& Host = Editor->editor();
    Editor->module().OpenPanel();
    Editor->module().ShutdownModule();
    EXPECT_EQ(Host.menus.generate_menu(kBridgeMenu), std::nullopt);
    EXPECT_FALSE(Host.tab_manager.has_tab_spawner("HalvernPanel"));
    EXPECT_EQ(Host.tab_manager.find_existing_live_tab("HalvernPanel"), nullptr);
    const auto Toolbar = Host.menus.generate_menu("LevelEditor.LevelEditorToolBar.User");
    EXPECT_TRUE(!Toolbar || Toolbar->find_entry("HalvernPanel") == nullptr);
    Editor->module().StartupModule();  // the editor shuts it down again as it closes
}

}  // namespace
