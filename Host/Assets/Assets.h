#pragma once
// Every asset class, the asset registry and the asset tools.
#include "Host/Assets/AnimSequence.h"
#include "Host/Assets/AssetRegistry.h"
#include "Host/Assets/AssetTools.h"
#include "Host/Assets/ControlRig.h"
#include "Host/Assets/Material.h"
#include "Host/Assets/Mesh.h"
#include "Host/Assets/Object.h"
#include "Host/Assets/Skeleton.h"
