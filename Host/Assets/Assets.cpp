/*
 * Keeps the in-memory list of assets and saves and loads it as one JSON package file per asset
 * under a content folder. Objects are held in insertion order and looked up by object path with
 * linear scans; add replaces an entry with the same path in place. save_all writes every held
 * object with write_file_atomic, and load_all walks the folder, turns each file's path into a
 * package name and adds what it can read. The JSON form here covers Skeletons only:
 * object_to_package writes Class and Name for any object plus Bones for a Skeleton, and
 * object_from_package rebuilds nothing else.
 */
#include "Host/Assets/Assets.h"

#include "Host/Core/Files.h"
#include "Host/Core/Log.h"
#include "Host/Json/Json.h"

#include <algorithm>

namespace host::assets {
namespace {

const LogCategory LogAssetRegistry{"LogAssetRegistry"};
constexpr const char* kContentRoot = "/Game/";
constexpr const char* kPackageExtension = ".hasset";

// Writes count numbers as a JSON array, the form read_array reads back.
Json array_of(const double* values, int count) {
    Json array = Json::array();
    for (int i = 0; i < count; ++i) array.push_back(values[i]);
    return array;
}

// Succeeds only when key holds exactly count numbers; on a failure partway, values may already
// hold the earlier numbers.
bool read_array(const Json& json, const char* key, double* values, int count) {
    auto found = json.find(key);
    if (found == json.end() || !found->is_array() || found->size() != static_cast<std::size_t>(count)) return false;
    for (int i = 0; i < count; ++i) {
        if (!(*found)[i].is_number()) return false;
        values[i] = (*found)[i].get<double>();
    }
    return true;
}

// Each bone becomes an object with its name, parent index and reference pose as number arrays of
// 3, 4 and 3.
Json skeleton_to_json(const Skeleton& skeleton) {
    Json bones = Json::array();
    for (const auto& bone : skeleton.bones) {
        const auto& pose = bone.reference_pose;
        bones.push_back({{"Name", bone.name},
                         {"Parent", bone.parent},
                         {"Translation", array_of(pose.translation, 3)},
                         {"Rotation", array_of(pose.rotation, 4)},
                         {"Scale", array_of(pose.scale, 3)}});
    }
    return bones;
}

// Any malformed bone discards the whole skeleton (nullptr); there is no partial load.
std::shared_ptr<Skeleton> skeleton_from_json(const std::string& package, const std::string& name, const Json& json) {
    auto skeleton = std::make_shared<Skeleton>(package, name);
    auto bones = json.find("Bones");
    if (bones == json.end() || !bones->is_array()) return nullptr;
    for (const auto& entry : *bones) {
        if (!entry.is_object() || !entry.contains("Name") || !entry["Name"].is_string()) return nullptr;
        Bone bone;
        bone.name = entry["Name"].get<std::string>();
        // An absent Parent makes the bone a root (-1).
        bone.parent = entry.value("Parent", -1);
        // A parent must be a bone read earlier, so parents come before their children in the file.
        if (bone.parent >= static_cast<int>(skeleton->bones.size())) return nullptr;
        auto& pose = bone.reference_pose;
        if (!read_array(entry, "Translation", pose.translation, 3) || !read_array(entry, "Rotation", pose.rotation, 4) ||
            !read_array(entry, "Scale", pose.scale, 3)) {
            return nullptr;
        }
        skeleton->bones.push_back(std::move(bone));
    }
    return skeleton;
}

std::shared_ptr<Object> object_from_package(const std::string& package, const Json& json) {
    if (!json.is_object() || !json.contains("Class") || !json.contains("Name") || !json["Name"].is_string()) {
        return nullptr;
    }
    const std::string name = json["Name"].get<std::string>();
    // Only Skeleton packages are rebuilt here; any other class gives nullptr, which load_all logs
    // and skips.
    if (json["Class"] == Skeleton::kClassPath) return skeleton_from_json(package, name, json);
    return nullptr;
}

Json object_to_package(const Object& object) {
    Json json = {{"Class", object.class_path()}, {"Name", object.name()}};
    // Objects of other classes are saved with Class and Name only.
    if (auto skeleton = dynamic_cast<const Skeleton*>(&object)) json["Bones"] = skeleton_to_json(*skeleton);
    return json;
}

}  // namespace

std::string AssetData::object_path() const {
    // Empty when either part is empty, rather than a lone dot or a path with no asset name.
    if (package_name.empty() || asset_name.empty()) return {};
    return package_name + "." + asset_name;
}

// At most one object per path: adding an existing path swaps the held pointer in place, keeping
// its position, and returns the stored pointer.
std::shared_ptr<Object> AssetRegistry::add(std::shared_ptr<Object> object) {
    const std::string path = object->object_path();
    auto existing = std::find_if(objects_.begin(), objects_.end(),
                                 [&](const auto& held) { return held->object_path() == path; });
    if (existing != objects_.end()) {
        *existing = std::move(object);
        return *existing;
    }
    objects_.push_back(std::move(object));
    return objects_.back();
}

bool AssetRegistry::remove(const std::string& object_path) {
    // Removes every entry with that path and reports whether any was there.
    auto removed = std::remove_if(objects_.begin(), objects_.end(),
                                  [&](const auto& held) { return held->object_path() == object_path; });
    const bool found = removed != objects_.end();
    objects_.erase(removed, objects_.end());
    return found;
}

// Linear scan; nullptr when no object has that path.
std::shared_ptr<Object> AssetRegistry::find(const std::string& object_path) const {
    for (const auto& object : objects_) {
        if (object->object_path() == object_path) return object;
    }
    return nullptr;
}

// Summaries are built from the live objects, in registry order.
std::vector<AssetData> AssetRegistry::get_assets_by_class(const std::string& class_path) const {
    std::vector<AssetData> found;
    for (const auto& object : objects_) {
        if (object->class_path() == class_path) {
            found.push_back({object->package_name(), object->name(), object->class_path()});
        }
    }
    return found;
}

std::vector<AssetData> AssetRegistry::all_assets() const {
    std::vector<AssetData> found;
    for (const auto& object : objects_) found.push_back({object->package_name(), object->name(), object->class_path()});
    return found;
}

std::filesystem::path package_file(const std::filesystem::path& content_dir, const std::string& package_name) {
    // Strips the "/Game/" prefix (its six characters): "/Game/Chars/Hero" becomes
    // content_dir/Chars/Hero.hasset. Other names are appended as they are.
    std::string relative = package_name.rfind(kContentRoot, 0) == 0 ? package_name.substr(6) : package_name;
    return content_dir / (relative + kPackageExtension);
}

bool AssetRegistry::save_all(const std::filesystem::path& content_dir) const {
    // Keeps going after a failed write so one bad package does not stop the rest; the result is
    // false if any write failed.
    bool saved = true;
    for (const auto& object : objects_) {
        if (!write_file_atomic(package_file(content_dir, object->package_name()), write_json_pretty(object_to_package(*object)))) {
            logf(LogAssetRegistry, Verbosity::Error, "Could not save %s", object->package_name().c_str());
            saved = false;
        }
    }
    return saved;
}

bool AssetRegistry::load_all(const std::filesystem::path& content_dir) {
    std::error_code error;
    // A content folder that does not exist means nothing to load, not an error.
    if (!std::filesystem::exists(content_dir, error)) return true;
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::recursive_directory_iterator(content_dir, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file() && it->path().extension() == kPackageExtension) files.push_back(it->path());
    }
    // A failed walk returns before anything has been added.
    if (error) return false;
    // Sorted so the load order does not depend on the order the directory listing returns.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        // content_dir/Chars/Hero.hasset gives the package "/Game/Chars/Hero".
        auto relative = std::filesystem::relative(file, content_dir).replace_extension().generic_string();
        const std::string package = kContentRoot + relative;
        std::string text;
        auto json = read_text_file(file, text) ? parse_json(text) : std::nullopt;
        auto object = json ? object_from_package(package, *json) : nullptr;
        // A file that cannot be read, parsed or rebuilt is logged and skipped, and load_all still
        // returns true.
        if (!object) {
            logf(LogAssetRegistry, Verbosity::Warning, "Skipped unreadable package %s", file.c_str());
            continue;
        }
        add(std::move(object));
    }
    return true;
}

}  // namespace host::assets
