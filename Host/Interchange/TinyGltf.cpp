// The one implementation of tinygltf in the host (see TinyGltf.h).
#define TINYGLTF_IMPLEMENTATION
// tinygltf's writers use std::ofstream without including <fstream> when
// TINYGLTF_NO_FS is set.
#include <fstream>

#include "Host/Interchange/TinyGltf.h"
