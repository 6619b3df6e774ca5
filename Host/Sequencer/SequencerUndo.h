#pragma once
// Undo records for Sequencer's objects: a section's settings.
#include "Host/Core/Transactions.h"
#include "Host/Sequencer/MovieScene.h"

#include <memory>

namespace host::sequencer {

// Records the section's settings (animation, range, row, active flag, play
// rate and offsets) before its first change in the open transaction; undo
// puts them back, which renews its movie scene's signature. False without an
// open transaction.
bool record_modify(TransactionBuffer& buffer, const std::shared_ptr<SkeletalAnimationSection>& section);

}  // namespace host::sequencer
