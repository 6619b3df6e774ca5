/*
 * Records open asset editors as object paths in opening order, matched without regard to case, so
 * an asset never gets a second entry.
 */
#include "Host/World/AssetEditors.h"

#include "Host/Core/Strings.h"

#include <algorithm>

namespace host::world {

void AssetEditors::open_editor_for_asset(const std::string& object_path) {
    if (!is_open(object_path)) open_.push_back(object_path);
}

bool AssetEditors::close_all_editors_for_asset(const std::string& object_path) {
    // Removes every entry that matches without regard to case; true when at least one was removed.
    return std::erase_if(open_, [&](const std::string& open) { return equals_ignoring_case(open, object_path); }) != 0;
}

bool AssetEditors::is_open(const std::string& object_path) const {
    return std::any_of(open_.begin(), open_.end(),
                       [&](const std::string& open) { return equals_ignoring_case(open, object_path); });
}

}  // namespace host::world
