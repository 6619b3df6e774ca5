/*
 * Implements the Take Recorder module. StartupModule registers the base recording source class,
 * then a Live Link source class beneath it when the project enables the Live Link plug-in, then a
 * takerecorder console command that prints the panel. The module owns the classes in a vector of
 * unique_ptr, so the super pointers and RecordingSource class pointers into them stay valid as the
 * vector grows. Property values live in each RecordingSource's map, keyed by property name, and
 * only SourceProperty reads and writes them. The free functions reach the module through the
 * module registry by name.
 */
#include "Host/TakeRecorder/TakeRecorder.h"

#include <algorithm>

namespace host::takes {
namespace {

constexpr const char* kModuleName = "TakeRecorder";
constexpr const char* kLiveLinkPlugin = "LiveLink";

// Looked up by name on every call; nothing is cached here.
TakeRecorderModule* loaded_module() { return modules().get_module_as<TakeRecorderModule>(kModuleName); }

}  // namespace

std::string SourceProperty::get_value(const RecordingSource& source) const {
    const auto found = source.values_.find(name_);
    // A missing key reads as the empty string, so an unset property and one set to "" look the
    // same.
    return found == source.values_.end() ? std::string() : found->second;
}

void SourceProperty::set_value(RecordingSource& source, std::string value) const {
    // Values are keyed by name alone, so two properties of the same name in one class chain share
    // a single value on a source.
    source.values_[name_] = std::move(value);
}

SourceClass::SourceClass(std::string path, const SourceClass* super, const std::vector<std::string>& property_names)
    : path_(std::move(path)), super_(super) {
    // Properties are built once here and never added later, so the pointers that find_property and
    // all_properties hand out stay valid for the class's life.
    properties_.reserve(property_names.size());
    for (const auto& name : property_names) properties_.emplace_back(name);
}

std::string SourceClass::short_name() const {
    const auto dot = path_.rfind('.');
    // Everything after the last dot, or the whole path when it has none:
    // "/Script/TakesCore.TakeRecorderSource" gives "TakeRecorderSource".
    return dot == std::string::npos ? path_ : path_.substr(dot + 1);
}

bool SourceClass::is_child_of(const SourceClass& base) const {
    // Walks the super chain starting with this class itself, so a class counts as a child of
    // itself.
    for (const SourceClass* current = this; current != nullptr; current = current->super_) {
        if (current == &base) return true;
    }
    return false;
}

const SourceProperty* SourceClass::find_property(const std::string& name) const {
    // The class's own properties are searched before any ancestor's, so a derived property hides
    // an inherited one of the same name.
    for (const SourceClass* current = this; current != nullptr; current = current->super_) {
        const auto found = std::find_if(current->properties_.begin(), current->properties_.end(),
                                        [&](const SourceProperty& property) { return property.name() == name; });
        if (found != current->properties_.end()) return &*found;
    }
    return nullptr;
}

std::vector<const SourceProperty*> SourceClass::all_properties() const {
    // The recursion puts the root class's properties first. For the Live Link class, the base
    // class contributes none and SubjectName follows.
    std::vector<const SourceProperty*> all =
        super_ == nullptr ? std::vector<const SourceProperty*>() : super_->all_properties();
    for (const auto& property : properties_) all.push_back(&property);
    return all;
}

RecordingSource& TakeRecorderSources::add_source(const SourceClass& source_class) {
    // Each source is heap-allocated, so the returned reference stays valid when later sources grow
    // the vector.
    sources_.push_back(std::make_unique<RecordingSource>(source_class));
    return *sources_.back();
}

TakeRecorderModule::TakeRecorderModule(const Project& project, ConsoleManager& console)
    : project_(project), console_(console) {}

void TakeRecorderModule::StartupModule() {
    // The base class must exist before the Live Link class, which stores a pointer to it as its
    // super.
    const SourceClass& base = add_class(kRecordingSourceClassPath, nullptr, {});
    if (project_.is_plugin_enabled(kLiveLinkPlugin)) add_class(kLiveLinkSourceClassPath, &base, {"SubjectName"});
    command_ = console_.register_command("takerecorder", "Take Recorder's panel and the sources of its next take",
                                         [this](const std::vector<std::string>&, std::ostream& out) { print(out); });
}

void TakeRecorderModule::ShutdownModule() { console_.unregister_command(command_); }

const SourceClass& TakeRecorderModule::add_class(std::string path, const SourceClass* super,
                                                 const std::vector<std::string>& property_names) {
    classes_.push_back(std::make_unique<SourceClass>(std::move(path), super, property_names));
    return *classes_.back();
}

TakeRecorderPanel& TakeRecorderModule::open_panel() {
    // The flag is set and never cleared here; the panel object exists from construction, whether
    // open or not.
    panel_open_ = true;
    return panel_;
}

const SourceClass* TakeRecorderModule::find_class(const std::string& path) const {
    const auto found = std::find_if(classes_.begin(), classes_.end(),
                                    [&](const auto& source_class) { return source_class->path() == path; });
    return found == classes_.end() ? nullptr : found->get();
}

void TakeRecorderModule::print(std::ostream& out) const {
    const auto& sources = panel_.get_sources().get_sources();
    out << "Take Recorder: panel " << (panel_open_ ? "open" : "closed") << ", " << sources.size()
        << (sources.size() == 1 ? " source\n" : " sources\n");
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const RecordingSource& source = *sources[i];
        out << "  " << i + 1 << ". " << source.get_class().short_name();
        for (const SourceProperty* property : source.get_class().all_properties()) {
            out << "  " << property->name() << "=" << property->get_value(source);
        }
        out << "\n";
    }
}

TakeRecorderPanel* open_take_recorder_panel() {
    TakeRecorderModule* module = loaded_module();
    // Returns nullptr, and opens nothing, when the module is not loaded.
    return module == nullptr ? nullptr : &module->open_panel();
}

const SourceClass* find_source_class(const std::string& path) {
    const TakeRecorderModule* module = loaded_module();
    return module == nullptr ? nullptr : module->find_class(path);
}

}  // namespace host::takes
