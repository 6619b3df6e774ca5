/*
 * Writes every view into buffer 0 of the model and records a glTF buffer view and accessor for
 * each one. begin_view pads the data to four bytes, grows it and records a view at the new offset.
 * add_accessor always describes the last view recorded, so it must follow its begin_view with no
 * other view in between. add_view copies encoded bytes into a view of its own, and reserve grows
 * the buffer ahead so that it reallocates once.
 */
#include "Host/GltfExport/GltfBufferWriter.h"

#include "Host/Core/Memory.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace host::gltf_export {
namespace {

constexpr std::size_t kAlignment = 4;

}  // namespace

BufferWriter::BufferWriter(tinygltf::Model& model) : model_(model) {
    // Views always name buffer 0, so a model with no buffers is given one.
    if (model_.buffers.empty()) model_.buffers.emplace_back();
}

void BufferWriter::reserve(std::size_t bytes) {
    auto& data = buffer().data;
    data.reserve(data.size() + bytes);
    // Growing past the reservation moves the data, so a span from append is good only until the
    // next view is begun.
    advise_huge_pages(data.data(), data.capacity());
}

std::size_t BufferWriter::begin_view(std::size_t size, int target) {
    auto& data = buffer().data;
    // Rounds up to a multiple of four: 10 bytes become 12, and 12 stays 12.
    data.resize((data.size() + kAlignment - 1) / kAlignment * kAlignment);
    const std::size_t offset = data.size();
    data.resize(offset + size);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = offset;
    view.byteLength = size;
    view.target = target;
    model_.bufferViews.push_back(std::move(view));
    return offset;
}

int BufferWriter::add_accessor(int component_type, int type, std::size_t count, std::span<const float> bounds_of) {
    tinygltf::Accessor accessor;
    // The last view is the one begin_view has just added.
    accessor.bufferView = static_cast<int>(model_.bufferViews.size()) - 1;
    accessor.componentType = component_type;
    accessor.type = type;
    accessor.count = count;
    if (!bounds_of.empty()) {
        const std::size_t components = components_of(type);
        // Starts at plus and minus infinity so that the first value sets each bound; with VEC3,
        // values 0..5 fold into components 0, 1, 2, 0, 1, 2.
        accessor.minValues.assign(components, std::numeric_limits<double>::infinity());
        accessor.maxValues.assign(components, -std::numeric_limits<double>::infinity());
        for (std::size_t i = 0; i < bounds_of.size(); ++i) {
            const std::size_t c = i % components;
            accessor.minValues[c] = std::min<double>(accessor.minValues[c], bounds_of[i]);
            accessor.maxValues[c] = std::max<double>(accessor.maxValues[c], bounds_of[i]);
        }
    }
    model_.accessors.push_back(std::move(accessor));
    return static_cast<int>(model_.accessors.size()) - 1;
}

int BufferWriter::add_view(std::span<const std::uint8_t> bytes) {
    // Target 0 means the view has no target; with no bytes the view has length 0 and nothing is
    // copied.
    const std::size_t offset = begin_view(bytes.size(), 0);
    if (!bytes.empty()) std::memcpy(buffer().data.data() + offset, bytes.data(), bytes.size());
    return static_cast<int>(model_.bufferViews.size()) - 1;
}

}  // namespace host::gltf_export
