#pragma once
// The Content Browser as the plug-in sees it: the assets the user selected
// and the folder open in it. Requests to show assets are recorded, so tests
// and the console see what the browser was asked to do.
#include "Host/Assets/AssetRegistry.h"

#include <string>
#include <vector>

namespace host::world {

class ContentBrowser {
public:
    // The selected assets' object paths ("/Game/Folder/Name.Name"), in
    // selection order.
    std::vector<std::string> selected_paths;
    // The open folder, as a content path ("/Game/Folder").
    std::string current_path = "/Game";
    // Every object-path list sync_browser_to_objects was given, oldest first.
    std::vector<std::vector<std::string>> sync_requests;

    // Selects exactly these assets and opens the folder of the first.
    void sync_browser_to_objects(std::vector<std::string> object_paths);
    // The selected assets the registry holds, in selection order.
    std::vector<assets::AssetData> selected_assets(const assets::AssetRegistry& registry) const;
};

// The folder of an object or package path: "/Game/A/Hero.Hero" is "/Game/A".
std::string folder_of(const std::string& path);

}  // namespace host::world
