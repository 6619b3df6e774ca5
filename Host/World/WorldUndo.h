#pragma once
// Undo records for level objects: a component's settings, and components
// added to an actor at edit time. Each marks the level's package dirty when
// the actor belongs to the level, and so do its undo and redo.
#include "Host/Core/Transactions.h"
#include "Host/World/Actor.h"

#include <memory>

namespace host::world {

// Records the component's settings before its first change in the open
// transaction: transform and attach parent, and for a skeletal mesh component
// its mesh, leader pose component, update-in-editor flag, animation mode and
// anim instance class. Putting them back re-initialises the anim instance
// when the mode or class changes, as setting them does.
bool record_modify(TransactionBuffer& buffer, const std::shared_ptr<SceneComponent>& component);
// Records a component added to actor in the open transaction: undo removes
// it from the actor, redo gives the same component back to it.
bool record_added_component(TransactionBuffer& buffer, Actor& actor, const std::shared_ptr<SceneComponent>& component);

}  // namespace host::world
