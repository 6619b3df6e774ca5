#pragma once
// The game thread's half of an import: makes assets of the worker's content
// in the registry, each at folder/<its name>. An asset already at that path
// takes the new contents in place (references to it stay valid and see the
// new data) when replacing is on; otherwise it is left alone and the new one
// is not made. Every created or replaced package is marked dirty.
#include "Host/Assets/AssetRegistry.h"
#include "Host/Assets/Object.h"
#include "Host/Assets/Skeleton.h"
#include "Host/Interchange/ImportContent.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host::interchange {

struct CommitTarget {
    std::string folder;
    bool replace_existing = true;
    // The skeleton the import goes onto, and its bone names when the import
    // started: the content's bone indices are only good for those bones.
    std::weak_ptr<assets::Skeleton> skeleton;
    std::optional<std::vector<std::string>> bone_names;
};

// The objects made or replaced, in order: textures, materials, skeleton,
// skeletal mesh, static mesh, animations. Problems go to the log
// (LogInterchangeEngine). The assets take the content's data.
std::vector<std::weak_ptr<assets::Object>> commit_import(assets::AssetRegistry& registry, ImportContent&& content,
                                                         const CommitTarget& target);

// The bone names of a skeleton, in order.
std::vector<std::string> bone_names_of(const assets::Skeleton& skeleton);

}  // namespace host::interchange
