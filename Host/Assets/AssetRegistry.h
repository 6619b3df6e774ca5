#pragma once
// The asset registry: owns every asset (shared_ptr; everyone else holds weak
// references), finds them by object path, class and tag, keeps each
// package's metadata and dirty state, and saves packages to and loads them
// from the project's Content folder. A package holds one asset, named like
// the package's last segment by the asset tools and the importer. Object
// paths and package names compare without regard to case, as the editor's
// do; an asset keeps the case it was first made with, also in its file.
#include "Host/Assets/Object.h"
#include "Host/Assets/SaveSubstitutions.h"
#include "Host/Core/Strings.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace host::assets {

// "/Game/A/" and "/Game/A" name the same folder: the folder without its
// trailing slashes.
std::string normalized_folder(std::string folder);

// What the registry knows of an asset without loading it.
struct AssetData {
    std::string package_name;
    std::string asset_name;
    std::string asset_class_path;
    std::vector<AssetTag> tags;

    // Package name, ".", asset name; empty when either is empty.
    std::string object_path() const;
    // The value of the tag of that key, or nullptr.
    const std::string* find_tag(std::string_view key) const;
};

// A package's key/value pairs, per object of the package.
class PackageMetadata {
public:
    void set_value(const Object& object, const std::string& key, std::string value);
    std::optional<std::string> find_value(const Object& object, const std::string& key) const;
    // Every object's pairs, by object name and key.
    const std::map<std::string, std::map<std::string, std::string>>& all() const { return values_; }
    void set_all(std::map<std::string, std::map<std::string, std::string>> values) { values_ = std::move(values); }

private:
    std::map<std::string, std::map<std::string, std::string>> values_;
};

struct SaveReport {
    std::vector<std::string> saved;   // package names, sorted
    std::vector<std::string> failed;  // package names that stay dirty
};

// A package the registry does not hold as an asset (the open level), saved
// and marked dirty like the others.
struct LevelPackage {
    std::string package_name;
    // Its file under a content folder ("/Game/Maps/Demo": Maps/Demo.hlevel).
    std::function<std::filesystem::path(const std::filesystem::path& content_dir)> file_in;
    // Its file's text, objects in substitutions written as given there.
    std::function<std::string(const SaveSubstitutions& substitutions)> text;
    // Replaces the package's contents with those of file; false with a reason.
    std::function<bool(const std::filesystem::path& file, std::string& error)> load;
};

// Called before packages are written: fills in what is written in place of
// live state (see SaveSubstitutions.h).
using SaveHook = std::function<void(SaveSubstitutions& substitutions)>;

class AssetRegistry {
public:
    // Takes an object in and returns the registered object. When an object
    // of the same class already has the path, that object takes over the
    // contents and stays (references to it stay valid and see the new data);
    // an object of another class there is an error: nullptr, nothing changed.
    // An object handed over with no other owner gives its contents up rather
    // than having them copied.
    std::shared_ptr<Object> add(std::shared_ptr<Object> object);
    // Takes the object out with its package's metadata and dirty state, and
    // clears every reference that other assets hold to it, so that weak
    // references read as gone. Files are not touched. False when not found.
    bool remove(const std::string& object_path);
    std::shared_ptr<Object> find(const std::string& object_path) const;
    template <class T>
    std::shared_ptr<T> find_as(const std::string& object_path) const {
        return std::dynamic_pointer_cast<T>(find(object_path));
    }
    // The record of the asset at the object path, without loading it; nullopt when there is none.
    std::optional<AssetData> get_asset_by_object_path(const std::string& object_path) const;
    bool has_package(const std::string& package_name) const;

    // Assets in the order they were added.
    std::vector<AssetData> get_assets_by_class(const std::string& class_path) const;
    // Those in the folder ("/Game"), and with recursive in its subfolders too;
    // folders compare without regard to case.
    std::vector<AssetData> get_assets_by_class(const std::string& class_path, const std::string& folder,
                                               bool recursive) const;
    std::vector<AssetData> get_assets_by_tag(const std::string& key, const std::string& value) const;
    std::vector<AssetData> all_assets() const;

    // The metadata of a package, made empty on first use.
    PackageMetadata& package_metadata(const std::string& package_name);
    const PackageMetadata* find_package_metadata(const std::string& package_name) const;

    void mark_package_dirty(const std::string& package_name);
    void mark_package_dirty(const Object& object) { mark_package_dirty(object.package_name()); }
    bool is_package_dirty(const std::string& package_name) const { return dirty_.contains(package_name); }
    std::vector<std::string> dirty_packages() const { return {dirty_.begin(), dirty_.end()}; }

    // The project's Content folder, where save_dirty_packages writes; set by
    // load_all. Empty until then.
    const std::filesystem::path& content_dir() const { return content_dir_; }
    void set_content_dir(std::filesystem::path content_dir) { content_dir_ = std::move(content_dir); }

    // The open level's package; set when the level opens.
    void set_level_package(LevelPackage level) { level_ = std::move(level); }
    const std::optional<LevelPackage>& level_package() const { return level_; }

    // Hooks run before every save and autosave; the id removes one again.
    int add_save_hook(SaveHook hook);
    void remove_save_hook(int id);
    SaveSubstitutions collect_substitutions() const;

    // The file of a held package (an asset's or the level's) under a content
    // folder; empty for a package that is neither.
    std::filesystem::path file_of_package(const std::string& package_name, const std::filesystem::path& dir) const;
    // Writes the dirty package into dir (a content folder or a copy of one),
    // atomically; false when it is not held or could not be written.
    bool write_package(const std::string& package_name, const std::filesystem::path& dir,
                       const SaveSubstitutions& substitutions) const;
    // Loads a package file written by write_package over the held package of
    // that name (an asset is replaced in place, the level reopened) and marks
    // it dirty; false with a reason when the file cannot be read.
    bool load_package_over(const std::string& package_name, const std::filesystem::path& file, std::string& error);

    // Writes every dirty package to the content folder, each atomically, and
    // clears their dirty state. Without a content folder every package fails.
    // A package is written only in a form load_all reads back: one the reader
    // would refuse fails, with the reason in an Error line, and its file stays
    // as it was. A package whose file load_all could not read is replaced
    // only when the replace confirmation says yes (none set means no).
    SaveReport save_dirty_packages();
    using ReplaceConfirmation = std::function<bool(const std::filesystem::path& unreadable_file)>;
    void set_replace_confirmation(ReplaceConfirmation confirm) { confirm_replace_ = std::move(confirm); }
    // Writes every package to content_dir (a new project's content).
    bool save_all(const std::filesystem::path& content_dir) const;
    // Reads every package file under content_dir (which becomes the content
    // folder) and adds its object; unreadable packages are skipped with a
    // warning, references to assets that are missing read as none. False
    // when the folder cannot be listed.
    bool load_all(const std::filesystem::path& content_dir);

private:
    // The name of the package as its asset was made, when one is held; else
    // package_name as given.
    std::string registered_package_name(const std::string& package_name) const;
    bool save_package(const Object& object, const std::filesystem::path& content_dir,
                      const SaveSubstitutions& substitutions) const;
    // Whether package_name may be written: true unless its file was unreadable
    // at load and the user keeps it.
    bool may_replace(const std::string& package_name);
    bool is_level_package(const std::string& package_name) const;
    // The asset of the package, or nullptr.
    const Object* held_object(const std::string& package_name) const;

    std::vector<std::shared_ptr<Object>> objects_;
    std::map<std::string, PackageMetadata, LessIgnoringCase> metadata_;
    std::set<std::string, LessIgnoringCase> dirty_;
    std::filesystem::path content_dir_;
    // Packages whose files load_all skipped, left on disk as they were.
    std::set<std::string, LessIgnoringCase> unreadable_;
    ReplaceConfirmation confirm_replace_;
    std::optional<LevelPackage> level_;
    std::map<int, SaveHook> save_hooks_;
    int next_hook_id_ = 1;
};

AssetRegistry& asset_registry();

// Whether a package name can live in Content: "/Game/" (in any case, as the
// editor's mount points compare) followed by non-empty folder and file names
// without '.', '\\' or control characters. Loaded packages are named under
// "/Game/" itself.
bool is_valid_package_name(std::string_view package_name);
// The package file of a package name: "/Game/A/B" is content_dir/A/B.hasset.
// Empty for a name that is not valid.
std::filesystem::path package_file(const std::filesystem::path& content_dir, const std::string& package_name);

}  // namespace host::assets
