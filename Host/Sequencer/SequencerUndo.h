#pragma once
// Undo records for Sequencer's objects: a section's settings, tracks and
// sections added. Each marks the package of the Level Sequence that holds
// the object dirty, and so do its undo and redo.
#include "Host/Core/Transactions.h"
#include "Host/Sequencer/MovieScene.h"

#include <memory>

namespace host::sequencer {

// Records the section's settings (animation, range, row, active flag, play
// rate and offsets) before its first change in the open transaction; undo
// puts them back, which renews its movie scene's signature. False without an
// open transaction.
bool record_modify(TransactionBuffer& buffer, const std::shared_ptr<SkeletalAnimationSection>& section);
// Records a track added to the binding in the open transaction: undo takes
// it out of its movie scene, redo gives it back. False without an open
// transaction or when the track is on no binding.
bool record_created(TransactionBuffer& buffer, const std::shared_ptr<MovieSceneTrack>& track);
// Records a section added to its track in the open transaction: undo takes
// it out of the track, redo gives it back at the same place.
bool record_created(TransactionBuffer& buffer, const std::shared_ptr<SkeletalAnimationSection>& section);

}  // namespace host::sequencer
