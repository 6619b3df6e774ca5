/*
 * Builds the two kinds of undo record for an asset on a TransactionBuffer, each keyed by the
 * asset's package name.
 */
#include "Host/Assets/AssetUndo.h"

namespace host::assets {

bool record_modify(TransactionBuffer& buffer, AssetRegistry& registry, const std::shared_ptr<Object>& asset) {
    // Held weakly so the record does not keep a deleted asset alive; if the asset is gone, capture
    // and restore do nothing.
    const std::weak_ptr<Object> weak = asset;
    return buffer.modify(
        asset.get(),
        [weak, &registry]() -> RestoreState {
            const auto live = weak.lock();
            if (live == nullptr) return [] {};
            // The snapshot is a clone under the asset's own path, so copy_contents_from can put it
            // back into the live object.
            std::shared_ptr<Object> saved = live->clone_as(live->package_name(), live->name());
            return [weak, saved, &registry] {
                const auto target = weak.lock();
                if (target == nullptr) return;
                target->copy_contents_from(*saved);
            };
        },
        asset->package_name());
}

bool record_created(TransactionBuffer& buffer, AssetRegistry& registry, const std::shared_ptr<Object>& asset) {
    const std::string path = asset->object_path();
    // Redo holds the asset itself, so it can re-add the very object that undo removed by path.
    return buffer.created([path, &registry] { registry.remove(path); }, [asset, &registry] { registry.add(asset); },
                          asset->package_name());
}

}  // namespace host::assets
