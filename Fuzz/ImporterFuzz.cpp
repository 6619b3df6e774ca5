// libFuzzer target for the importer's reading of a file: any bytes must give
// content or a reason, never a crash, a hang or a read outside the input.
// Each input is read twice, as a character and as an animation onto a small
// skeleton, so that both halves of the importer see it.
#include "Host/Interchange/GlbTranslator.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    host::interchange::ImportSettings character;
    character.asset_name = "Fuzz";
    character.import_static_meshes = false;
    host::interchange::translate_glb(bytes, character);

    host::interchange::ImportSettings animation;
    animation.asset_name = "Fuzz";
    animation.import_only_animations = true;
    animation.target_bones = std::vector<host::assets::Bone>{{"root", -1, {}}, {"hips", 0, {}}, {"spine", 1, {}}};
    host::interchange::translate_glb(bytes, animation);
    return 0;
}
