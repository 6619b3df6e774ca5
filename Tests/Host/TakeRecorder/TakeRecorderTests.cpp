// Take Recorder: its recording source classes by path, their properties, the
// panel's sources and the console listing.
#include "Support/ConsoleOutput.h"
#include "Support/TempDir.h"

#include "Host/Core/Project.h"
#include "Host/Editor/Editor.h"
#include "Host/TakeRecorder/TakeRecorder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using host::takes::find_source_class;
using host::takes::kLiveLinkSourceClassPath;
using host::takes::kRecordingSourceClassPath;
using host::takes::open_take_recorder_panel;
using host::takes::SourceClass;

// An editor on a project that enables the given plug-ins.
class TakeRecorderEditor {
public:
    // Writes a project descriptor named Takes with these plug-ins into the temporary folder, then
    // opens that project and loads its modules; a failed open prints the error it filled in.
    explicit TakeRecorderEditor(const std::vector<std::string>& plugins) {
        EXPECT_TRUE(host::Project::write_descriptor(dir.path(), "Takes", plugins));
        std::string error;
        EXPECT_TRUE(editor.open_project(error)) << error;
        editor.load_modules();
    }

    // Declared before editor so the folder exists when the editor's options read its path, since
    // members are built in declaration order.
    test::TempDir dir;
    host::Editor editor{{.project_dir = dir.path(), .commandlet = false, .echo_log = false}};
};

TEST(TakeRecorderModule, TheLiveLinkSourceClassNeedsBothPlugins) {
    struct Case {
        std::vector<std::string> plugins;
        bool panel;
        bool live_link_class;
    };
    // Each row gives the enabled plug-ins, whether the panel and base source class should exist,
    // and whether the Live Link source class should. The plug-ins' order must not matter, and
    // LiveLink alone gives nothing.
    const Case cases[] = {
        {{"TakeRecorder", "LiveLink"}, true, true},
        {{"LiveLink", "TakeRecorder"}, true, true},
        {{"TakeRecorder"}, true, false},
        {{"LiveLink"}, false, false},
        {{}, false, false},
    };
    for (const auto& c : cases) {
        // A new editor for every row. Later rows expect the classes and panel to be gone, so the
        // previous session's teardown must remove them.
        TakeRecorderEditor session(c.plugins);
        // The plug-in list is printed with every failure, to tell the rows apart.
        const std::string plugins = ::testing::PrintToString(c.plugins);
        EXPECT_EQ(open_take_recorder_panel() != nullptr, c.panel) << plugins;
        EXPECT_EQ(find_source_class(kRecordingSourceClassPath) != nullptr, c.panel) << plugins;
        const SourceClass* live_link = find_source_class(kLiveLinkSourceClassPath);
        ASSERT_EQ(live_link != nullptr, c.live_link_class) << plugins;
        // The property, parent and name checks apply only where the class exists.
        if (live_link == nullptr) continue;
        EXPECT_NE(live_link->find_property("SubjectName"), nullptr);
        EXPECT_TRUE(live_link->is_child_of(*find_source_class(kRecordingSourceClassPath)));
        EXPECT_EQ(live_link->short_name(), "TakeRecorderLiveLinkSource");
    }
}

TEST(TakeRecorderModule, ThePanelKeepsItsSourcesAndTheConsoleListsThem) {
    TakeRecorderEditor session({"LiveLink", "TakeRecorder"});
    // Before the panel opens, the command still answers, with zero sources.
    EXPECT_EQ(test::console_output("takerecorder"), "Take Recorder: panel closed, 0 sources\n");
    host::takes::TakeRecorderPanel* panel = open_take_recorder_panel();
    ASSERT_NE(panel, nullptr);
    const SourceClass& live_link = *find_source_class(kLiveLinkSourceClassPath);
    const auto& subject = *live_link.find_property("SubjectName");
    // add_source returns the new source, which the SubjectName property then reads and writes.
    host::takes::RecordingSource& source = panel->get_sources().add_source(live_link);
    EXPECT_EQ(subject.get_value(source), "") << "a new source's name is none";
    subject.set_value(source, "Halvern");
    panel->get_sources().add_source(*find_source_class(kRecordingSourceClassPath));

    EXPECT_EQ(open_take_recorder_panel(), panel) << "opening again gives the same panel";
    ASSERT_EQ(panel->get_sources().get_sources().size(), 2u);
    EXPECT_EQ(subject.get_value(*panel->get_sources().get_sources()[0]), "Halvern");
    // The listing numbers sources from 1 in the order added, gives each class's short name, and
    // shows SubjectName for the Live Link source.
    EXPECT_EQ(test::console_output("takerecorder"),
              "Take Recorder: panel open, 2 sources\n"
              "  1. TakeRecorderLiveLinkSource  SubjectName=Halvern\n"
              "  2. TakeRecorderSource\n");
    // Shutdown must unregister the console command.
    session.editor.shutdown();
    EXPECT_EQ(session.editor.console_manager.find("takerecorder"), nullptr);
}

TEST(SourceClass, PropertiesAreFoundOnTheClassFirstThenOnItsAncestors) {
    // Base and child each have two properties, and both have one named Name. So child sees four in
    // all: its own Name and Extra, plus base's Take and Name.
    const SourceClass base("/Script/TakesCore.Base", nullptr, {"Take", "Name"});
    const SourceClass child("/Script/Mine.Child", &base, {"Name", "Extra"});
    const SourceClass other("/Script/Mine.Other", nullptr, {});
    EXPECT_EQ(child.find_property("Take"), base.find_property("Take")) << "inherited";
    EXPECT_NE(child.find_property("Name"), base.find_property("Name")) << "the class's own comes first";
    EXPECT_EQ(base.find_property("Extra"), nullptr) << "never a descendant's";
    // Lookup is case sensitive.
    EXPECT_EQ(child.find_property("subjectname"), nullptr);
    EXPECT_EQ(child.all_properties().size(), 4u);
    // is_child_of holds for the class itself and for any ancestor, never for a descendant or an
    // unrelated class.
    EXPECT_TRUE(child.is_child_of(child));
    EXPECT_TRUE(child.is_child_of(base));
    EXPECT_FALSE(base.is_child_of(child));
    EXPECT_FALSE(child.is_child_of(other));

    host::takes::RecordingSource source(child);
    // Take found from the child is base's own property, so a value written through one lookup is
    // read back through the other.
    child.find_property("Take")->set_value(source, "7");
    EXPECT_EQ(base.find_property("Take")->get_value(source), "7") << "one value, whichever class finds the property";
}

}  // namespace
