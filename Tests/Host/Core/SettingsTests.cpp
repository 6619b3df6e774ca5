/*
 * Exercises DeveloperSettings through a subclass whose four properties cover a boolean, a ranged
 * int32, a string and a string array. The tests cover loading stored values from the per-project
 * user config, saving them back, per-run overrides that are not saved, text parsing with clamping,
 * and the shared default object listed in the settings viewer. Each property pairs a name, a
 * category and display text with a pointer into the object, so loading, saving, SetFromText and
 * print_page all work from GetProperties. The fixture builds an editor on a temporary project
 * directory to provide the config set the tests read and write.
 */
#include "Host/Core/Settings.h"
#include "Host/Editor/Editor.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Words = std::vector<std::string>;

// The config section every TestSettings property is read from and saved under.
const char* const kSection = "/Script/TestModule.TestSettings";

class TestSettings : public host::DeveloperSettings {
public:
    bool bEnabled = true;
    std::int32_t Port = 41777;
    std::string Folder = "/Game/Halvern";
    std::vector<std::string> Origins = {"http://localhost:8080", "http://127.0.0.1:8080"};

    std::string GetContainerName() const override { return "Editor"; }
    std::string GetSectionText() const override { return "Test Settings"; }
    std::string GetConfigSection() const override { return kSection; }
    // Only Port has a range, 1024 to 65535. The viewer page shows an empty display text falls back
    // to the property name.
    std::vector<host::SettingsProperty> GetProperties() override {
        return {
            {"bEnabled", "Bridge", "Enable the bridge", "", &bEnabled, {}, {}},
            {"Port", "Bridge", "", "", &Port, 1024, 65535},
            {"Folder", "Import", "", "", &Folder, {}, {}},
            {"Origins", "Security", "", "", &Origins, {}, {}},
        };
    }
};

// The user settings file of the active config set, which LoadConfig reads for TestSettings.
host::ConfigFile& user_config() { return host::config().get(host::ConfigName::EditorPerProjectUserSettings); }

class Settings : public ::testing::Test {
protected:
    test::TempDir dir;
    host::Editor editor{host::EditorOptions{.project_dir = dir.path(), .echo_log = false}};
};

TEST_F(Settings, LoadConfigReadsStoredValuesAsTheyAreAndKeepsDefaultsForTheRest) {
    user_config().parse(
        "[/Script/TestModule.TestSettings]\n"
        "Port=80\n"  // below the page's range: loading does not clamp
        "!Origins=ClearArray\n"
        "bEnabled=yes\n");  // not a boolean: the default stays
    TestSettings settings;
    settings.LoadConfig();
    EXPECT_EQ(settings.Port, 80);
    // The !Origins=ClearArray line empties the array instead of leaving the defaults.
    EXPECT_TRUE(settings.Origins.empty());
    EXPECT_TRUE(settings.bEnabled);
    EXPECT_EQ(settings.Folder, "/Game/Halvern");

    // 5,000,000,000 does not fit in an int32, so loading keeps the earlier value, 80.
    user_config().set_int(kSection, "Port", 5'000'000'000);  // no int32
    settings.LoadConfig();
    EXPECT_EQ(settings.Port, 80);
}

TEST_F(Settings, SaveConfigWritesEveryPropertyToTheConfigFile) {
    // Opening a folder gives SaveConfig somewhere on disk to write.
    editor.config_cache.open(dir / "Saved/Config");
    TestSettings settings;
    settings.bEnabled = false;
    settings.Folder = " spaced ";
    settings.Origins = {};
    ASSERT_TRUE(settings.SaveConfig());

    // Reading the file back from disk checks what SaveConfig wrote, not only the in-memory config.
    host::ConfigFile saved(dir / "Saved/Config/EditorPerProjectUserSettings.ini");
    ASSERT_TRUE(saved.load());
    // Booleans are saved as True or False, strings with outer spaces are quoted, and an empty
    // array is saved as the ClearArray marker so it reloads empty.
    EXPECT_EQ(saved.serialize(),
              "[/Script/TestModule.TestSettings]\n"
              "bEnabled=False\n"
              "Port=41777\n"
              "Folder=\" spaced \"\n"
              "!Origins=ClearArray\n");

    TestSettings reloaded;
    reloaded.LoadConfig();
    EXPECT_FALSE(reloaded.bEnabled);
    EXPECT_EQ(reloaded.Folder, " spaced ");
    EXPECT_TRUE(reloaded.Origins.empty());
}

TEST_F(Settings, ARunsOverrideIsUsedButNotSavedUntilThePropertyIsSetAgain) {
    editor.config_cache.open(dir / "Saved/Config");
    user_config().parse("[/Script/TestModule.TestSettings]\nPort=5000\n");
    TestSettings settings;
    settings.LoadConfig();
    std::string error;
    // Property names match without regard to case here too.
    ASSERT_TRUE(settings.OverrideForRun("port", {"45123"}, error)) << error;
    EXPECT_EQ(settings.Port, 45123);
    EXPECT_FALSE(settings.OverrideForRun("Port", {"many"}, error));
    // The error names the property in its declared case.
    EXPECT_EQ(error, "Port takes one whole number");

    // Saving another change leaves the stored port as it was.
    ASSERT_TRUE(settings.SetFromText("bEnabled", {"off"}, error));
    ASSERT_TRUE(settings.SaveConfig());
    host::ConfigFile saved(dir / "Saved/Config/EditorPerProjectUserSettings.ini");
    ASSERT_TRUE(saved.load());
    // The stored port stays 5000 because an overridden property is left out of saving until
    // SetFromText sets it.
    EXPECT_EQ(saved.get_int(kSection, "Port"), 5000);
    EXPECT_EQ(saved.get_bool(kSection, "bEnabled"), false);
    EXPECT_EQ(settings.Port, 45123);

    // Set by the user, the port is saved again.
    ASSERT_TRUE(settings.SetFromText("Port", {"6000"}, error));
    ASSERT_TRUE(settings.SaveConfig());
    ASSERT_TRUE(saved.load());
    EXPECT_EQ(saved.get_int(kSection, "Port"), 6000);
}

TEST_F(Settings, SetFromTextParsesClampsAndExplainsFailures) {
    struct Case {
        const char* name;
        Words words;
        bool accepted;
        std::string shown;  // the property's text afterwards
    };
    // All rows share one object, so each row's shown text follows from the rows before it: a
    // refused value keeps the previous one, which is why "maybe" and the empty list leave True.
    // Port clamps rather than refuses: 80 becomes 1024, 99999999999 becomes 65535 and -3 becomes
    // 1024.
    const Case cases[] = {
        {"bEnabled", {"off"}, true, "False"},
        {"bEnabled", {"TRUE"}, true, "True"},
        {"bEnabled", {"0"}, true, "False"},
        {"bEnabled", {"On"}, true, "True"},
        {"bEnabled", {"maybe"}, false, "True"},
        {"bEnabled", {}, false, "True"},
        {"Port", {"5000"}, true, "5000"},
        {"Port", {"80"}, true, "1024"},
        {"Port", {"99999999999"}, true, "65535"},
        {"Port", {"-3"}, true, "1024"},
        {"Port", {"12ab"}, false, "1024"},
        {"Port", {"1", "2"}, false, "1024"},
        {"port", {"6000"}, true, "6000"},  // names compare without regard to case
        {"Folder", {"/Game/My", "Folder"}, true, "/Game/My Folder"},
        {"Folder", {}, true, ""},
        {"Origins", {"https://a.example", "http://b:1"}, true, "[\"https://a.example\", \"http://b:1\"]"},
        {"Origins", {}, true, "[]"},
    };
    TestSettings settings;
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(settings.SetFromText(c.name, c.words, error), c.accepted) << c.name;
        // An accepted value leaves error empty; a refused one must explain itself.
        EXPECT_EQ(error.empty(), c.accepted) << c.name << ": " << error;
        EXPECT_EQ(settings.FindProperty(c.name)->to_text(), c.shown) << c.name;
    }

    std::string error;
    EXPECT_FALSE(settings.SetFromText("Nope", {"1"}, error));
    EXPECT_EQ(error, "No setting named Nope");
    // An unknown name gives an empty optional, while the loop above dereferences the result for
    // names that exist.
    EXPECT_FALSE(settings.FindProperty("Nope").has_value());
}

TEST_F(Settings, TheDefaultObjectIsMadeOnceLoadedAndShownInTheViewer) {
    // Set before the default object exists, so making it must load the stored value.
    user_config().set_int(kSection, "Port", 5555);
    TestSettings* settings = host::GetMutableDefault<TestSettings>();
    EXPECT_EQ(settings->Port, 5555);
    // Both accessors hand out the same single object.
    EXPECT_EQ(host::GetDefault<TestSettings>(), settings);
    // Making the default object registers it with the viewer, which lists it alone here.
    EXPECT_EQ(host::settings_viewer().all(), std::vector<host::DeveloperSettings*>{settings});
    EXPECT_EQ(host::settings_viewer().find_section("Test Settings"), settings);
    EXPECT_EQ(host::settings_viewer().find_section("Other"), nullptr);

    // show_viewer records the container, category and section path it was asked for.
    host::settings_viewer().show_viewer("Editor", "Plugins", "Test Settings");
    EXPECT_EQ(host::settings_viewer().last_shown(), "Editor/Plugins/Test Settings");

    std::ostringstream page;
    // Each line prints the property's category in brackets, its display text or else its name, and
    // the value as to_text gives it.
    host::SettingsViewer::print_page(*settings, page);
    EXPECT_EQ(page.str(),
              "Settings: Editor > Plugins > Test Settings\n"
              "  [Bridge] Enable the bridge = True\n"
              "  [Bridge] Port = 5555\n"
              "  [Import] Folder = /Game/Halvern\n"
              "  [Security] Origins = [\"http://localhost:8080\", \"http://127.0.0.1:8080\"]\n");
}

}  // namespace
