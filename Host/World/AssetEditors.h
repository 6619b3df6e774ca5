#pragma once
// The editor's open asset editors, one per asset, recorded by object path
// (compared without regard to case, as the asset registry compares them).
#include <string>
#include <vector>

namespace host::world {

class AssetEditors {
public:
    // Opens the asset's editor, or brings its open editor forward.
    void open_editor_for_asset(const std::string& object_path);
    // Closes the asset's editor; false when none was open.
    bool close_all_editors_for_asset(const std::string& object_path);
    bool is_open(const std::string& object_path) const;
    // In the order they were opened.
    const std::vector<std::string>& open_asset_paths() const { return open_; }

private:
    std::vector<std::string> open_;
};

}  // namespace host::world
