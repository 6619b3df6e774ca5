#pragma once
// The asset tools: names not yet used in a folder, duplicates, and deletion
// with a confirmation step that tests and the console can answer.
#include "Host/Assets/AssetRegistry.h"
#include "Host/Assets/Object.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host::assets {

// Asked before assets are deleted, with their object paths; false keeps them.
using DeleteConfirmation = std::function<bool(const std::vector<std::string>& object_paths)>;

// The package of name in a folder.
std::string package_in_folder(const std::string& folder, const std::string& name);

// A free package name and the asset name to go with it.
struct UniqueAssetName {
    std::string package_name;
    std::string asset_name;
};

class AssetTools {
public:
    explicit AssetTools(AssetRegistry& registry) : registry_(registry) {}

    // base when no package of that name is in folder, else the first free
    // of base_1, base_2, ...
    std::string unique_asset_name(const std::string& folder, const std::string& base) const;
    // From "/Game/Folder/Base" and a suffix: Base + suffix in that folder,
    // numbered as unique_asset_name numbers when taken.
    UniqueAssetName create_unique_asset_name(const std::string& base_package_name, const std::string& suffix) const;
    // Registers a new asset in a package of its own, marked dirty. nullptr
    // (nothing registered) when its package exists or is not a valid name.
    std::shared_ptr<Object> create_asset(std::shared_ptr<Object> object);
    // A copy of source as folder/name, registered and dirty, with the source's
    // package metadata. nullptr when the name is taken or not a valid name.
    std::shared_ptr<Object> duplicate_asset(const Object& source, const std::string& folder, const std::string& name);
    // Asks the confirmation (when one is set; none means yes) about the
    // assets of these paths that exist, then removes them from the registry
    // (every weak reference to them reads as gone) and deletes their package
    // files. Returns how many were deleted.
    int delete_assets(const std::vector<std::string>& object_paths);
    void set_delete_confirmation(DeleteConfirmation confirm) { confirm_ = std::move(confirm); }

private:
    AssetRegistry& registry_;
    DeleteConfirmation confirm_;
};

AssetTools& asset_tools();

}  // namespace host::assets
