/*
 * Creates, duplicates and deletes assets through the registry and chooses package names that are
 * not yet taken. Creation and duplication refuse invalid or held package names and mark the new
 * package dirty. Deletion asks the optional confirmation once for the whole batch, removes each
 * asset from the registry and then deletes its package file.
 */
#include "Host/Assets/AssetTools.h"

#include "Host/Core/Log.h"

#include <system_error>

namespace host::assets {
namespace {

const LogCategory LogAssetTools{"LogAssetTools"};

}  // namespace

// "/Game/Props/" and "Chair" give "/Game/Props/Chair"; an empty folder gives "/Chair".
std::string package_in_folder(const std::string& folder, const std::string& name) {
    return normalized_folder(folder) + "/" + name;
}

// The search tries base, then base_1, base_2 and so on, and stops at the first that is free.
// has_package ignores case, so "chair" is taken when "Chair" is held.
std::string AssetTools::unique_asset_name(const std::string& folder, const std::string& base) const {
    if (!registry_.has_package(package_in_folder(folder, base))) return base;
    for (int suffix = 1;; ++suffix) {
        std::string name = base + "_" + std::to_string(suffix);
        if (!registry_.has_package(package_in_folder(folder, name))) return name;
    }
}

UniqueAssetName AssetTools::create_unique_asset_name(const std::string& base_package_name,
                                                     const std::string& suffix) const {
    // "/Game/Props/Chair" with suffix "_LOD" splits into folder "/Game/Props" and base
    // "Chair_LOD", and becomes "Chair_LOD_1" when "Chair_LOD" is held.
    const auto slash = base_package_name.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : base_package_name.substr(0, slash);
    const std::string base = base_package_name.substr(slash == std::string::npos ? 0 : slash + 1) + suffix;
    const std::string name = unique_asset_name(folder, base);
    return {package_in_folder(folder, name), name};
}

std::shared_ptr<Object> AssetTools::create_asset(std::shared_ptr<Object> object) {
    if (object == nullptr) return nullptr;
    const std::string package = object->package_name();
    if (!is_valid_package_name(package) || registry_.has_package(package)) {
        logf(LogAssetTools, Verbosity::Warning, "Cannot create %s: the package exists or is not a valid name",
             package.c_str());
        return nullptr;
    }
    // The package is marked dirty only when add accepted the object.
    auto created = registry_.add(std::move(object));
    if (created != nullptr) registry_.mark_package_dirty(package);
    return created;
}

std::shared_ptr<Object> AssetTools::duplicate_asset(const Object& source, const std::string& folder,
                                                    const std::string& name) {
    const std::string package = package_in_folder(folder, name);
    if (!is_valid_package_name(package) || registry_.has_package(package)) {
        logf(LogAssetTools, Verbosity::Warning, "Cannot duplicate %s as %s: the name is taken or not valid",
             source.object_path().c_str(), package.c_str());
        return nullptr;
    }
    auto copy = registry_.add(source.clone_as(package, name));
    // Only the source object's own pairs are copied, and they are filed under the copy's package
    // and name.
    if (const auto* metadata = registry_.find_package_metadata(source.package_name())) {
        auto pairs = metadata->all().find(source.name());
        if (pairs != metadata->all().end()) {
            for (const auto& [key, value] : pairs->second)
                registry_.package_metadata(package).set_value(*copy, key, value);
        }
    }
    registry_.mark_package_dirty(package);
    return copy;
}

int AssetTools::delete_assets(const std::vector<std::string>& object_paths) {
    std::vector<std::string> existing;
    for (const auto& path : object_paths) {
        if (registry_.find(path)) existing.push_back(path);
    }
    // Without a confirmation set, deletion goes ahead; a refusal deletes nothing and returns 0.
    if (existing.empty() || (confirm_ && !confirm_(existing))) return 0;
    int deleted = 0;
    for (const auto& path : existing) {
        // The shared pointer keeps the object readable after remove, for its package name. A path
        // listed twice fails this lookup the second time and is counted once.
        const auto object = registry_.find(path);
        if (!object || !registry_.remove(path)) continue;
        ++deleted;
        const auto file = package_file(registry_.content_dir(), object->package_name());
        std::error_code error;
        // A file that cannot be removed is logged, but the asset still counts as deleted, since it
        // has already left the registry.
        if (!registry_.content_dir().empty() && !file.empty() && std::filesystem::exists(file, error) &&
            !std::filesystem::remove(file, error)) {
            logf(LogAssetTools, Verbosity::Error, "Could not delete the package file %s", file.c_str());
        }
    }
    return deleted;
}

}  // namespace host::assets
