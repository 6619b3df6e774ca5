/*
 * Keeps every asset in memory as a shared object and answers lookups by object path, class, folder
 * and tag. It also tracks each package's metadata and dirty state and moves packages between
 * memory and the Content folder. load_all reads the package files in load order through
 * read_package_files and package_from_json, and records unreadable ones in unreadable_.
 * save_dirty_packages collects hook substitutions once, then sends each dirty package through
 * may_replace and write_package. save_package writes a package's text only after reads_back has
 * parsed it the way load_all would. Package names are matched without regard to case, while the
 * stored keys keep the case of the held asset.
 */
#include "Host/Assets/AssetRegistry.h"

#include "Host/Assets/PackageFormat.h"
#include "Host/Core/Files.h"
#include "Host/Core/Log.h"
#include "Host/Core/Strings.h"
#include "Host/Json/Json.h"

#include <algorithm>

namespace host::assets {
namespace {

const LogCategory LogAssetRegistry{"LogAssetRegistry"};
constexpr std::string_view kContentRoot = "/Game/";
constexpr const char* kPackageExtension = ".hasset";

AssetData asset_data_of(const Object& object) {
    return {object.package_name(), object.name(), object.class_path(), object.tags()};
}

// A segment lies between two slashes, so '/' never reaches here. An empty segment fails, which
// rejects "/Game//A", a trailing "/Game/A/" and a bare "/Game/".
bool is_valid_segment(std::string_view segment) {
    if (segment.empty()) return false;
    return std::none_of(segment.begin(), segment.end(), [](char c) {
        return c == '.' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
}

struct PackageOnDisk {
    std::string package_name;
    std::filesystem::path file;
    Json json;
};

// Every readable package file under content_dir, in the order they must load.
// The package files under content_dir as JSON; the package names of those
// that cannot be read as JSON go to unreadable.
std::optional<std::vector<PackageOnDisk>> read_package_files(const std::filesystem::path& content_dir,
                                                             std::set<std::string, LessIgnoringCase>& unreadable) {
    // An error from the constructor or from any increment ends the walk, and then the whole
    // listing fails with nullopt rather than returning a partial set.
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::recursive_directory_iterator(content_dir, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file() && it->path().extension() == kPackageExtension) files.push_back(it->path());
    }
    if (error) return std::nullopt;
    // Sorting by path first, then stable-sorting by load order, gives packages with the same load
    // order a fixed alphabetical order on every start.
    std::sort(files.begin(), files.end());
    std::vector<PackageOnDisk> packages;
    for (const auto& file : files) {
        // content_dir/Props/Chair.hasset becomes "Props/Chair", with '/' separators on every
        // platform, so the package name is "/Game/Props/Chair".
        const auto relative = std::filesystem::relative(file, content_dir).replace_extension().generic_string();
        std::string text;
        std::string package_name = std::string(kContentRoot) + relative;
        if (!read_text_file(file, text)) {
            logf(LogAssetRegistry, Verbosity::Warning, "Skipped unreadable package %s: it cannot be read",
                 file.c_str());
            unreadable.insert(std::move(package_name));
            continue;
        }
        auto json = parse_json(text);
        if (!json) {
            logf(LogAssetRegistry, Verbosity::Warning, "Skipped unreadable package %s: it is not JSON", file.c_str());
            unreadable.insert(std::move(package_name));
            continue;
        }
        packages.push_back({std::move(package_name), file, std::move(*json)});
    }
    std::stable_sort(packages.begin(), packages.end(), [](const PackageOnDisk& a, const PackageOnDisk& b) {
        return load_order_of(a.json) < load_order_of(b.json);
    });
    return packages;
}

}  // namespace

// Every trailing slash goes: "/Game/A//" becomes "/Game/A", and "/" becomes the empty string.
std::string normalized_folder(std::string folder) {
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string AssetData::object_path() const {
    if (package_name.empty() || asset_name.empty()) return {};
    return package_name + "." + asset_name;
}

// Keys are compared with ==, and when a key repeats the first tag with it wins.
const std::string* AssetData::find_tag(std::string_view key) const {
    for (const auto& tag : tags) {
        if (tag.key == key) return &tag.value;
    }
    return nullptr;
}

// The object's name selects the inner map, which operator[] creates on first use; an existing key
// is overwritten.
void PackageMetadata::set_value(const Object& object, const std::string& key, std::string value) {
    values_[object.name()][key] = std::move(value);
}

std::optional<std::string> PackageMetadata::find_value(const Object& object, const std::string& key) const {
    auto pairs = values_.find(object.name());
    if (pairs == values_.end()) return std::nullopt;
    auto value = pairs->second.find(key);
    if (value == pairs->second.end()) return std::nullopt;
    return value->second;
}

// The lookup ignores case, so re-adding "/game/a.A" over "/Game/A.A" keeps the held object and its
// original spelling. A new object is appended, and that keeps the add order the queries return.
std::shared_ptr<Object> AssetRegistry::add(std::shared_ptr<Object> object) {
    auto existing = find(object->object_path());
    if (!existing) {
        objects_.push_back(std::move(object));
        return objects_.back();
    }
    // No one else can see an object only this call holds: taking its
    // contents spares copying a whole mesh on every re-import.
    const bool replaced =
        object.use_count() == 1 ? existing->move_contents_from(*object) : existing->copy_contents_from(*object);
    // A failed replacement drops the incoming object and leaves the held one untouched.
    if (!replaced) {
        logf(LogAssetRegistry, Verbosity::Warning, "Cannot replace %s (%s) with an object of class %s",
             existing->object_path().c_str(), existing->class_path().c_str(), object->class_path().c_str());
        return nullptr;
    }
    return existing;
}

bool AssetRegistry::remove(const std::string& object_path) {
    auto found = std::find_if(objects_.begin(), objects_.end(),
                              [&](const auto& held) { return equals_ignoring_case(held->object_path(), object_path); });
    if (found == objects_.end()) return false;
    // Moving the pointer out keeps the object alive after erase, so every remaining object can
    // still be handed it to drop its references.
    const std::shared_ptr<Object> gone = std::move(*found);
    objects_.erase(found);
    for (const auto& other : objects_) other->drop_references_to(*gone);
    // Checked after erase: metadata and dirty state go only when no other held object shares the
    // package.
    if (!has_package(gone->package_name())) {
        metadata_.erase(gone->package_name());
        dirty_.erase(gone->package_name());
    }
    return true;
}

std::shared_ptr<Object> AssetRegistry::find(const std::string& object_path) const {
    for (const auto& object : objects_) {
        if (equals_ignoring_case(object->object_path(), object_path)) return object;
    }
    return nullptr;
}

std::optional<AssetData> AssetRegistry::get_asset_by_object_path(const std::string& object_path) const {
    const auto object = find(object_path);
    if (object == nullptr) return std::nullopt;
    return asset_data_of(*object);
}

bool AssetRegistry::has_package(const std::string& package_name) const {
    return std::any_of(objects_.begin(), objects_.end(),
                       [&](const auto& object) { return equals_ignoring_case(object->package_name(), package_name); });
}

// Class paths compare exactly, unlike object paths.
std::vector<AssetData> AssetRegistry::get_assets_by_class(const std::string& class_path) const {
    std::vector<AssetData> found;
    for (const auto& object : objects_) {
        if (object->class_path() == class_path) found.push_back(asset_data_of(*object));
    }
    return found;
}

std::vector<AssetData> AssetRegistry::get_assets_by_class(const std::string& class_path, const std::string& folder,
                                                          bool recursive) const {
    // The trailing slash keeps "/Game/Props" from matching "/Game/PropsOld/X". With folder
    // "/Game/Props/", "/Game/Props/Chair" is directly in it, while "/Game/Props/Old/Chair" is
    // returned only when recursive is set.
    const std::string prefix = normalized_folder(folder) + "/";
    std::vector<AssetData> found;
    for (const auto& object : objects_) {
        const std::string& package = object->package_name();
        if (object->class_path() != class_path || !starts_with_ignoring_case(package, prefix)) continue;
        const bool directly_in = package.find('/', prefix.size()) == std::string::npos;
        if (recursive || directly_in) found.push_back(asset_data_of(*object));
    }
    return found;
}

std::vector<AssetData> AssetRegistry::get_assets_by_tag(const std::string& key, const std::string& value) const {
    std::vector<AssetData> found;
    for (const auto& object : objects_) {
        // The record is built for every object, because the tag is looked up on it.
        AssetData data = asset_data_of(*object);
        const std::string* tag = data.find_tag(key);
        if (tag != nullptr && *tag == value) found.push_back(std::move(data));
    }
    return found;
}

std::vector<AssetData> AssetRegistry::all_assets() const {
    std::vector<AssetData> found;
    for (const auto& object : objects_) found.push_back(asset_data_of(*object));
    return found;
}

// metadata_ and dirty_ match keys without regard to case, but the key string that gets stored is
// what dirty_packages reports and what package_file turns into a file name. Storing the held
// asset's spelling keeps a call with "/game/a" from producing a file named "a.hasset".
std::string AssetRegistry::registered_package_name(const std::string& package_name) const {
    auto held = std::find_if(objects_.begin(), objects_.end(), [&](const auto& object) {
        return equals_ignoring_case(object->package_name(), package_name);
    });
    return held == objects_.end() ? package_name : (*held)->package_name();
}

PackageMetadata& AssetRegistry::package_metadata(const std::string& package_name) {
    return metadata_[registered_package_name(package_name)];
}

const PackageMetadata* AssetRegistry::find_package_metadata(const std::string& package_name) const {
    auto found = metadata_.find(package_name);
    return found == metadata_.end() ? nullptr : &found->second;
}

void AssetRegistry::mark_package_dirty(const std::string& package_name) {
    dirty_.insert(registered_package_name(package_name));
}

// substr(0, 6) of a shorter name is just shorter and fails the comparison. For example,
// "/game/Props/Chair" passes, while "/Game/Props/" fails on its empty last segment.
bool is_valid_package_name(std::string_view package_name) {
    if (!equals_ignoring_case(package_name.substr(0, kContentRoot.size()), kContentRoot)) return false;
    std::string_view rest = package_name.substr(kContentRoot.size());
    while (true) {
        const auto slash = rest.find('/');
        if (!is_valid_segment(rest.substr(0, slash))) return false;
        if (slash == std::string_view::npos) return true;
        rest = rest.substr(slash + 1);
    }
}

// The part after "/Game/" keeps the case it was given, so "/Game/Props/Chair" maps to
// content_dir/Props/Chair.hasset.
std::filesystem::path package_file(const std::filesystem::path& content_dir, const std::string& package_name) {
    if (!is_valid_package_name(package_name)) return {};
    return content_dir / (package_name.substr(kContentRoot.size()) + kPackageExtension);
}

namespace {

// Reads text back as load_all would, so that nothing is written that the
// next start would skip. False with the reader's reason in why.
bool reads_back(const Object& object, const std::string& text, const FindObject& find, std::string& why) {
    // References in the text are resolved through the find it is given, so a reference to an asset
    // that is no longer held makes the read fail here.
    const auto json = parse_json(text);
    if (!json) {
        why = "the package is not JSON";
        return false;
    }
    return package_from_json(object.package_name(), *json, find, why).has_value();
}

}  // namespace

bool AssetRegistry::save_package(const Object& object, const std::filesystem::path& content_dir,
                                 const SaveSubstitutions& substitutions) const {
    const auto& package = object.package_name();
    const auto file = package_file(content_dir, package);
    // An invalid name yields an empty file, and an empty content_dir would give a relative path,
    // so both are refused before anything is serialised.
    if (content_dir.empty() || file.empty()) {
        logf(LogAssetRegistry, Verbosity::Error, "Could not save %s", package.c_str());
        return false;
    }
    const std::string text = write_json_pretty(package_to_json(object, find_package_metadata(package), substitutions));
    std::string why;
    // The text is checked before writing, so a package the reader would refuse never replaces a
    // good file.
    if (!reads_back(
            object, text, [this](const std::string& path) { return find(path); }, why)) {
        logf(LogAssetRegistry, Verbosity::Error, "Could not save %s: %s", package.c_str(), why.c_str());
        return false;
    }
    if (!write_file_atomic(file, text)) {
        logf(LogAssetRegistry, Verbosity::Error, "Could not save %s: %s could not be written", package.c_str(),
             file.c_str());
        return false;
    }
    return true;
}

bool AssetRegistry::may_replace(const std::string& package_name) {
    // Only packages whose files were skipped at load need asking; every other package may be
    // written.
    if (!unreadable_.contains(package_name)) return true;
    const auto file = package_file(content_dir_, package_name);
    if (!confirm_replace_ || !confirm_replace_(file)) {
        logf(LogAssetRegistry, Verbosity::Error, "Could not save %s: the unreadable package %s was kept",
             package_name.c_str(), file.c_str());
        return false;
    }
    // After a yes the package is no longer asked about on later saves.
    unreadable_.erase(package_name);
    return true;
}

// Ids start at 1 and only grow, so an id is never reused, and since the map is ordered the hooks
// run in the order they were added.
int AssetRegistry::add_save_hook(SaveHook hook) {
    const int id = next_hook_id_++;
    save_hooks_.emplace(id, std::move(hook));
    return id;
}

// Removing an unknown id does nothing.
void AssetRegistry::remove_save_hook(int id) { save_hooks_.erase(id); }

SaveSubstitutions AssetRegistry::collect_substitutions() const {
    SaveSubstitutions substitutions;
    for (const auto& [id, hook] : save_hooks_) hook(substitutions);
    return substitutions;
}

bool AssetRegistry::is_level_package(const std::string& package_name) const {
    return level_ && equals_ignoring_case(level_->package_name, package_name);
}

// The raw pointer stays valid only while objects_ holds the object, that is, until remove or until
// the registry is destroyed.
const Object* AssetRegistry::held_object(const std::string& package_name) const {
    auto object = std::find_if(objects_.begin(), objects_.end(), [&](const auto& held) {
        return equals_ignoring_case(held->package_name(), package_name);
    });
    return object == objects_.end() ? nullptr : object->get();
}

std::filesystem::path AssetRegistry::file_of_package(const std::string& package_name,
                                                     const std::filesystem::path& dir) const {
    // The level is checked first, so its name is never looked up among the assets.
    if (is_level_package(package_name)) return level_->file_in(dir);
    return held_object(package_name) ? package_file(dir, package_name) : std::filesystem::path();
}

bool AssetRegistry::write_package(const std::string& package_name, const std::filesystem::path& dir,
                                  const SaveSubstitutions& substitutions) const {
    if (is_level_package(package_name)) {
        const auto file = level_->file_in(dir);
        // The empty checks come before the write because of &&, so no write is attempted for a
        // missing folder or file.
        const bool saved = !dir.empty() && !file.empty() && write_file_atomic(file, level_->text(substitutions));
        if (!saved) logf(LogAssetRegistry, Verbosity::Error, "Could not save %s", package_name.c_str());
        return saved;
    }
    const Object* object = held_object(package_name);
    return object != nullptr && save_package(*object, dir, substitutions);
}

bool AssetRegistry::load_package_over(const std::string& package_name, const std::filesystem::path& file,
                                      std::string& error) {
    if (is_level_package(package_name)) {
        if (!level_->load(file, error)) return false;
        mark_package_dirty(package_name);
        return true;
    }
    std::string text;
    if (!read_text_file(file, text)) {
        error = "cannot read " + file.string();
        return false;
    }
    const auto json = parse_json(text);
    // Resolving against held objects means references inside the file bind to the live assets.
    const FindObject find_held = [this](const std::string& object_path) { return find(object_path); };
    // The registered name keeps the held asset's case, so add finds and replaces it in place. When
    // the text is not JSON, nothing is parsed, and the next line sets the error message.
    auto loaded =
        json ? package_from_json(registered_package_name(package_name), *json, find_held, error) : std::nullopt;
    if (!json) error = file.string() + " is not JSON";
    if (!loaded) return false;
    const auto added = add(loaded->object);
    if (!added) {
        error = "its class differs from the asset the project holds at " + loaded->object->object_path();
        return false;
    }
    // Unlike load_all, this replaces the package's metadata even when the file carries none, so
    // old pairs do not survive.
    metadata_[added->package_name()] = std::move(loaded->metadata);
    // Marked dirty so that the next save writes the loaded contents into the content folder.
    mark_package_dirty(added->package_name());
    return true;
}

SaveReport AssetRegistry::save_dirty_packages() {
    SaveReport report;
    // Substitutions are gathered once, so every package in this save sees the same hook results.
    const SaveSubstitutions substitutions = collect_substitutions();
    // dirty_packages returns a copy, so erasing from dirty_ inside the loop is allowed. The set's
    // ordering makes the report lists come out sorted, ignoring case.
    for (const auto& package : dirty_packages()) {
        // A package whose asset was removed is dropped quietly and appears in neither list.
        if (!is_level_package(package) && held_object(package) == nullptr) {
            dirty_.erase(package);  // nothing left to save
            continue;
        }
        // When may_replace says no, the write is never tried; the package counts as failed and
        // stays dirty.
        const bool saved = may_replace(package) && write_package(package, content_dir_, substitutions);
        (saved ? report.saved : report.failed).push_back(package);
        if (saved) dirty_.erase(package);
    }
    return report;
}

bool AssetRegistry::save_all(const std::filesystem::path& content_dir) const {
    bool saved = true;
    // The save comes before &&, so every package is still written after an earlier one fails. This
    // ignores dirty state and uses no substitutions.
    for (const auto& object : objects_) saved = save_package(*object, content_dir, {}) && saved;
    return saved;
}

bool AssetRegistry::load_all(const std::filesystem::path& content_dir) {
    // The folder is recorded even when it turns out not to exist, so later saves still know where
    // to write.
    content_dir_ = content_dir;
    std::error_code error;
    // A folder that does not exist, or whose existence cannot be checked, loads nothing and still
    // succeeds.
    if (!std::filesystem::exists(content_dir, error)) return true;
    auto packages = read_package_files(content_dir, unreadable_);
    if (!packages) return false;
    // A missing reference is logged and resolves to nullptr, so the package still loads without
    // it.
    const FindObject find_loaded = [this](const std::string& object_path) {
        auto object = find(object_path);
        if (!object) logf(LogAssetRegistry, Verbosity::Warning, "Missing referenced asset %s", object_path.c_str());
        return object;
    };
    // Loading in load order lets references to packages loaded earlier resolve through
    // find_loaded.
    for (auto& package : *packages) {
        std::string why;
        auto loaded = package_from_json(package.package_name, package.json, find_loaded, why);
        if (!loaded) {
            logf(LogAssetRegistry, Verbosity::Warning, "Skipped unreadable package %s: %s", package.file.c_str(),
                 why.c_str());
            unreadable_.insert(package.package_name);
            continue;
        }
        // Metadata is stored only for an object that add accepted, and only when it has pairs, so
        // empty packages leave no entry in metadata_.
        if (add(loaded->object) && !loaded->metadata.all().empty()) {
            metadata_[package.package_name] = std::move(loaded->metadata);
        }
    }
    return true;
}

}  // namespace host::assets
