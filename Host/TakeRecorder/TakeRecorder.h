#pragma once
// Take Recorder: its panel, the recording sources of the pending take, and the
// classes of recording sources that modules provide, found by class path and
// described by their properties (names held as text), as the editor's
// reflection finds and sets them.
//
// The module is loaded when the project enables the Take Recorder plug-in; the
// Live Link recording source class exists only when the project enables Live
// Link as well.
#include "Host/Core/Console.h"
#include "Host/Core/Modules.h"
#include "Host/Core/Project.h"

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace host::takes {

inline constexpr const char* kRecordingSourceClassPath = "/Script/TakesCore.TakeRecorderSource";
inline constexpr const char* kLiveLinkSourceClassPath = "/Script/LiveLinkSequencer.TakeRecorderLiveLinkSource";

class RecordingSource;

// A property of a recording source class.
class SourceProperty {
public:
    explicit SourceProperty(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    // The value on source; empty when it was never set.
    std::string get_value(const RecordingSource& source) const;
    void set_value(RecordingSource& source, std::string value) const;

private:
    std::string name_;
};

class SourceClass {
public:
    SourceClass(std::string path, const SourceClass* super, const std::vector<std::string>& property_names);
    SourceClass(const SourceClass&) = delete;
    SourceClass& operator=(const SourceClass&) = delete;

    // "/Script/Module.Name"
    const std::string& path() const { return path_; }
    // The part of the path after the module: "TakeRecorderLiveLinkSource".
    std::string short_name() const;
    const SourceClass* super() const { return super_; }
    bool is_child_of(const SourceClass& base) const;
    // The class's own property of that name, else an inherited one; nullptr
    // when there is none.
    const SourceProperty* find_property(const std::string& name) const;
    // Inherited properties first.
    std::vector<const SourceProperty*> all_properties() const;

private:
    std::string path_;
    const SourceClass* super_;
    std::vector<SourceProperty> properties_;
};

// One source of the pending take.
class RecordingSource {
public:
    explicit RecordingSource(const SourceClass& source_class) : class_(&source_class) {}
    const SourceClass& get_class() const { return *class_; }

private:
    friend class SourceProperty;
    const SourceClass* class_;
    std::map<std::string, std::string> values_;
};

// The sources the next take records, in the order they were added.
class TakeRecorderSources {
public:
    RecordingSource& add_source(const SourceClass& source_class);
    const std::vector<std::unique_ptr<RecordingSource>>& get_sources() const { return sources_; }

private:
    std::vector<std::unique_ptr<RecordingSource>> sources_;
};

class TakeRecorderPanel {
public:
    TakeRecorderSources& get_sources() { return sources_; }
    const TakeRecorderSources& get_sources() const { return sources_; }

private:
    TakeRecorderSources sources_;
};

class TakeRecorderModule : public ModuleInterface {
public:
    // project says whether Live Link is enabled; the module's command goes to console.
    TakeRecorderModule(const Project& project, ConsoleManager& console);

    // Provides the recording source classes and the console command
    // "takerecorder"; ShutdownModule withdraws the command.
    void StartupModule() override;
    void ShutdownModule() override;

    // Opens the panel (brings it to the front when it is open) and gives it.
    TakeRecorderPanel& open_panel();
    bool is_panel_open() const { return panel_open_; }
    const TakeRecorderPanel& panel() const { return panel_; }
    // The class at path, or nullptr.
    const SourceClass* find_class(const std::string& path) const;

    // The panel and its sources, one source a line with its properties.
    void print(std::ostream& out) const;

private:
    const SourceClass& add_class(std::string path, const SourceClass* super,
                                 const std::vector<std::string>& property_names);

    const Project& project_;
    ConsoleManager& console_;
    std::vector<std::unique_ptr<SourceClass>> classes_;
    TakeRecorderPanel panel_;
    bool panel_open_ = false;
    ConsoleCommandHandle command_;
};

// The panel of the loaded Take Recorder module, opened; nullptr when the
// project does not enable Take Recorder.
TakeRecorderPanel* open_take_recorder_panel();
// The recording source class at path, or nullptr (no such class, or no Take
// Recorder).
const SourceClass* find_source_class(const std::string& path);

}  // namespace host::takes
