#pragma once
// The binary glTF container (".glb") as the bridge reads and writes it.
//
// The bridge never decodes meshes or animation: it opens the container only
// to carry the character extras, a JSON object the web app attaches to a
// character, kept in "extras"."halvern" of a node.
//
// Layout (all integers unsigned 32-bit little-endian):
//   0  magic "glTF"      4  version      8  total length
//   12 JSON length J     16 type "JSON"  20 JSON text (J bytes)
//   20+J BIN length B    24+J type "BIN\0"  28+J BIN data (B bytes)
//
// Nothing here reports a message or throws for bad input: every operation
// answers false, an empty string or nullptr, and the caller decides.
#include "Host/Json/Json.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What a read of a glb container gives.
struct FGlbContents {
    // The root object of the JSON chunk; never null after a successful read.
    std::shared_ptr<host::Json> Json;
    // The BIN chunk data as stored; empty when the file has no usable BIN chunk.
    std::vector<uint8_t> Bin;
};

// Reads a container. Fails when Bytes is shorter than 20, the magic or the
// JSON chunk type is wrong, the JSON chunk runs past the end, or its text
// (less one final zero byte) is not a JSON object. The version and
// total-length fields are not looked at, and the BIN chunk starts right
// after the J JSON bytes, J not rounded. A BIN chunk whose header or data
// runs past the end, or whose type is not "BIN\0", is dropped (Bin stays
// empty) without failing the read. OutContents is only written on success.
bool ReadGlb(std::span<const uint8_t> Bytes, FGlbContents& OutContents);

// The compact JSON text of the first node's "extras"."halvern" object, in
// node order; empty when the container cannot be read or no node has one.
// Only nodes are looked at, not the scene's or any other object's extras.
std::string ReadCharacterExtras(std::span<const uint8_t> Bytes);

// The same, from the "extras" objects of the nodes (in node order) when
// something else has read them from the file already.
std::string FindCharacterExtras(std::span<const host::Json> NodeExtras);

// The length J of the JSON chunk that Bytes declares in its first chunk
// header; nullopt when Bytes is shorter than a header and that chunk header,
// or is not a glb, or its first chunk is not JSON. Nothing else is read, so
// a declared length can be refused before any of the chunk is parsed.
std::optional<uint32_t> DeclaredJsonChunkLength(std::span<const uint8_t> Bytes);

// The node of the root joint of the first skin: the first joint (in
// "joints" order) that is a valid node index and not a child of another
// joint node, unless a later such joint is named "root" in any letter case,
// in which case the last of those wins. Joint and child indices are numbers
// truncated to integers; elements that are not numbers, and nodes that are
// not objects, are skipped.
//
// Returns a pointer into Root, so changes through it change the document; it
// stays valid until "nodes" is resized or Root is destroyed. nullptr when
// "nodes", "skins" (non-empty) or the first skin's "joints" is missing or not
// an array, or when no joint qualifies.
host::Json* FindSkeletonRootNode(host::Json& Root);

// Writes ExtrasText (a JSON object) as "extras"."halvern" of the skeleton's
// root node, keeping that node's other extras members, and replaces GlbBytes
// with the rewritten container: compact JSON padded with spaces to a
// multiple of 4, version 2, the BIN chunk as read (left out when empty), the
// total length set. Returns false and leaves GlbBytes exactly as it was when
// ExtrasText is empty or not a JSON object, the container cannot be read,
// no root joint is found, or the result would not fit the 32-bit lengths.
bool WriteCharacterExtras(std::vector<uint8_t>& GlbBytes, std::string_view ExtrasText);
