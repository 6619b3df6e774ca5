/*
 * Tracks the browser's selection and open folder, and resolves selected object paths against the
 * asset registry by matching them without regard to case.
 */
#include "Host/World/ContentBrowser.h"

#include "Host/Core/Strings.h"

#include <algorithm>

namespace host::world {

std::string folder_of(const std::string& path) {
    // Cuts the object name at the first dot, then the folder at the last slash:
    // "/Game/A/Hero.Hero" gives "/Game/A", "/Top" gives "/", and "Hero" gives empty.
    const std::string package = path.substr(0, path.find('.'));
    const auto slash = package.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : package.substr(0, slash);
}

void ContentBrowser::sync_browser_to_objects(std::vector<std::string> object_paths) {
    // An empty list clears the selection but leaves the open folder as it was.
    if (!object_paths.empty()) current_path = folder_of(object_paths.front());
    selected_paths = object_paths;
    sync_requests.push_back(std::move(object_paths));
}

std::vector<assets::AssetData> ContentBrowser::selected_assets(const assets::AssetRegistry& registry) const {
    const std::vector<assets::AssetData> all = registry.all_assets();
    std::vector<assets::AssetData> found;
    for (const auto& path : selected_paths) {
        auto data = std::find_if(all.begin(), all.end(),
                                 [&](const auto& asset) { return equals_ignoring_case(asset.object_path(), path); });
        if (data != all.end()) found.push_back(*data);
    }
    return found;
}

}  // namespace host::world
