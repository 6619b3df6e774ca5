#pragma once
// Undo records for assets: a modified asset gets its contents back, a created
// one leaves the registry again.
#include "Host/Assets/AssetRegistry.h"
#include "Host/Core/Transactions.h"

#include <memory>

namespace host::assets {

// Marks the asset's package dirty and records its contents before its first
// change in the open transaction; undo copies them back (and marks again).
bool record_modify(TransactionBuffer& buffer, AssetRegistry& registry, const std::shared_ptr<Object>& asset);
// Marks the asset's package dirty and records it as added to the registry in
// the open transaction: undo removes it, redo adds the same object again.
bool record_created(TransactionBuffer& buffer, AssetRegistry& registry, const std::shared_ptr<Object>& asset);

}  // namespace host::assets
