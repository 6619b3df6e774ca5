#pragma once
// The object model of assets: objects with names in packages, and the asset
// registry that finds them by class and by object path. Objects are owned here;
// others hold weak references and check them before use.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace host::assets {

class Object {
public:
    Object(std::string package_name, std::string name) : package_(std::move(package_name)), name_(std::move(name)) {}
    virtual ~Object() = default;

    const std::string& name() const { return name_; }
    const std::string& package_name() const { return package_; }
    // "/Game/Folder/Name.Name"
    std::string object_path() const { return package_ + "." + name_; }
    // The class's path, "/Script/Engine.Skeleton".
    virtual std::string class_path() const = 0;

private:
    std::string package_;
    std::string name_;
};

struct Transform {
    double translation[3] = {0, 0, 0};
    double rotation[4] = {0, 0, 0, 1};  // x, y, z, w
    double scale[3] = {1, 1, 1};
};

struct Bone {
    std::string name;
    int parent = -1;  // index of the parent bone; -1 for the root
    Transform reference_pose;  // relative to the parent
};

class Skeleton : public Object {
public:
    using Object::Object;
    static constexpr const char* kClassPath = "/Script/Engine.Skeleton";
    std::string class_path() const override { return kClassPath; }

    std::vector<Bone> bones;
};

// A reference to an asset by its object path, loaded on use.
struct SoftObjectPath {
    std::string path;  // "/Game/Folder/Name.Name"; empty for none

    bool is_null() const { return path.empty(); }
    const std::string& to_string() const { return path; }
};

// What the registry knows of an asset without loading it.
struct AssetData {
    std::string package_name;
    std::string asset_name;
    std::string asset_class_path;

    // Package name, ".", asset name; empty when either is empty.
    std::string object_path() const;
};

class AssetRegistry {
public:
    // Takes an object in; replaces an object at the same path in place.
    std::shared_ptr<Object> add(std::shared_ptr<Object> object);
    bool remove(const std::string& object_path);
    std::shared_ptr<Object> find(const std::string& object_path) const;

    // Assets of one class, in the order they were added.
    std::vector<AssetData> get_assets_by_class(const std::string& class_path) const;
    std::vector<AssetData> all_assets() const;

    // Saves every asset as a package file under content_dir, and loads them back.
    bool save_all(const std::filesystem::path& content_dir) const;
    bool load_all(const std::filesystem::path& content_dir);

private:
    std::vector<std::shared_ptr<Object>> objects_;
};

AssetRegistry& asset_registry();

// The package file of a package name: "/Game/A/B" is content_dir/A/B.hasset.
std::filesystem::path package_file(const std::filesystem::path& content_dir, const std::string& package_name);

}  // namespace host::assets
