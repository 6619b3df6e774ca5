/*
 * Expands KHR_draco_mesh_compression in a GLB file into plain buffer data. unpack_draco parses the
 * file with read_glb_using and hands each compressed primitive to its own PrimitiveDecoder. It
 * then removes the extension with forget_extension and writes the document back with write_glb. A
 * decoder reads the compressed bufferView from the binary chunk and decodes it with Draco. It
 * converts each compressed attribute and the triangle indices to the type their accessors declare,
 * appends each as a new buffer view and points the accessor at it. A byte counter shared by all
 * primitives of the file bounds the total decoded size.
 */
#include "Host/Interchange/GltfDraco.h"

#include "Host/Interchange/GlbRewrite.h"

#include <draco/compression/decode.h>

#include <cstring>
#include <limits>

namespace host::interchange {
namespace {

constexpr const char* kExtension = "KHR_draco_mesh_compression";

int components_of(const std::string& type) {
    if (type == "SCALAR") return 1;
    if (type == "VEC2") return 2;
    if (type == "VEC3") return 3;
    if (type == "VEC4") return 4;
    // Matrix and unknown types give 0, which read_target treats as nothing to decode into.
    return 0;
}

// An accessor the decoded data fills: its count, numbers per element and
// component type.
struct Target {
    std::uint64_t count = 0;
    int components = 0;
    std::uint64_t component_type = 0;
    bool normalized = false;
};

std::optional<std::string> read_target(Json& accessors, std::uint64_t index, Target& out) {
    const std::string name = "accessor " + std::to_string(index);
    if (!accessors.is_array() || index >= accessors.size() || !accessors[index].is_object())
        return name + " does not exist";
    const Json& accessor = accessors[index];
    const auto type = accessor.find("type");
    if (!read_unsigned(accessor, "count", out.count) || !read_unsigned(accessor, "componentType", out.component_type) ||
        type == accessor.end() || !type->is_string() || components_of(type->get<std::string>()) == 0) {
        return name + " has no count, component type or type to decode into";
    }
    out.components = components_of(type->get<std::string>());
    // Only a literal JSON true counts as normalised.
    out.normalized = accessor.value("normalized", false) == true;
    return std::nullopt;
}

// Converts every point's value of the attribute to T.
template <class T>
bool convert(const draco::PointAttribute& attribute, std::uint32_t points, int components,
             std::vector<std::uint8_t>& out) {
    // One run of components per point, laid out point after point.
    std::vector<T> values(static_cast<std::size_t>(points) * static_cast<std::size_t>(components));
    for (std::uint32_t point = 0; point < points; ++point) {
        // mapped_index gives the attribute value a point uses, since several points may share one
        // value.
        const auto value = attribute.mapped_index(draco::PointIndex(point));
        if (!attribute.ConvertValue<T>(
                value, static_cast<std::int8_t>(components),
                values.data() + static_cast<std::size_t>(point) * static_cast<std::size_t>(components))) {
            return false;
        }
    }
    // The typed values become the raw bytes of a new buffer view.
    out.resize(values.size() * sizeof(T));
    std::memcpy(out.data(), values.data(), out.size());
    return true;
}

bool convert_to(std::uint64_t component_type, const draco::PointAttribute& attribute, std::uint32_t points,
                int components, std::vector<std::uint8_t>& out) {
    // Each glTF component type code selects the C++ type of matching size and signedness; any
    // other code fails the conversion.
    switch (component_type) {
        case 5120: return convert<std::int8_t>(attribute, points, components, out);
        case 5121: return convert<std::uint8_t>(attribute, points, components, out);
        case 5122: return convert<std::int16_t>(attribute, points, components, out);
        case 5123: return convert<std::uint16_t>(attribute, points, components, out);
        case 5125: return convert<std::uint32_t>(attribute, points, components, out);
        case 5126: return convert<float>(attribute, points, components, out);
        default: return false;
    }
}

// The triangles' corners as T; false when one names no point.
template <class T>
bool put_indices(const draco::Mesh& mesh, std::vector<std::uint8_t>& out) {
    std::vector<T> indices;
    indices.reserve(static_cast<std::size_t>(mesh.num_faces()) * 3);
    for (std::uint32_t face = 0; face < mesh.num_faces(); ++face) {
        for (const auto& corner : mesh.face(draco::FaceIndex(face))) {
            // A corner outside the mesh's points makes the whole index list fail.
            if (corner.value() >= mesh.num_points()) return false;
            indices.push_back(static_cast<T>(corner.value()));
        }
    }
    out.resize(indices.size() * sizeof(T));
    std::memcpy(out.data(), indices.data(), out.size());
    return true;
}

// The new view holds the data from its first byte, so any old byteOffset must go.
void point_accessor_at(Json& accessor, std::size_t view) {
    accessor["bufferView"] = view;
    accessor.erase("byteOffset");
}

class PrimitiveDecoder {
public:
    // decoded_bytes counts the bytes of the file's decoded primitives so far.
    PrimitiveDecoder(GlbDocument& document, std::uint64_t source_size, std::uint64_t& decoded_bytes, std::string name)
        : document_(document), source_size_(source_size), decoded_bytes_(decoded_bytes), name_(std::move(name)) {}

    std::optional<std::string> decode(Json& primitive) {
        // decode runs only on primitives that is_compressed accepted, so this entry exists.
        const Json& extension = primitive["extensions"][kExtension];
        std::uint64_t view = 0;
        if (!extension.is_object() || !read_unsigned(extension, "bufferView", view) ||
            !extension.contains("attributes") || !extension["attributes"].is_object()) {
            return name_ + " names no compressed data";
        }
        // The mesh is decoded first because both fill steps read mesh_.
        if (auto problem = decode_mesh(view)) return problem;
        if (auto problem = fill_attributes(primitive, extension["attributes"])) return problem;
        if (primitive.contains("indices")) {
            if (auto problem = fill_indices(primitive)) return problem;
        }
        // The extension is removed only after all of its data has been written out, and an
        // extensions object left empty is dropped.
        primitive["extensions"].erase(kExtension);
        if (primitive["extensions"].empty()) primitive.erase("extensions");
        return std::nullopt;
    }

private:
    std::optional<std::string> decode_mesh(std::uint64_t view_index) {
        const Json& views = document_.root["bufferViews"];
        std::uint64_t buffer = 0, offset = 0, length = 0;
        if (!views.is_array() || view_index >= views.size() || !views[view_index].is_object() ||
            !read_unsigned(views[view_index], "buffer", buffer) ||
            !read_unsigned(views[view_index], "byteLength", length) ||
            (views[view_index].contains("byteOffset") && !read_unsigned(views[view_index], "byteOffset", offset))) {
            return name_ + "'s compressed data names no valid bufferView";
        }
        // Only buffer 0, the GLB binary chunk, is accepted. The offset is checked before the
        // subtraction so it cannot wrap: with 100 bytes, offset 90 and length 20 fail because 20 >
        // 10.
        if (buffer != 0 || offset > source_size_ || length > source_size_ - offset) {
            return name_ + "'s compressed data lies outside the file's binary chunk";
        }
        draco::DecoderBuffer input;
        input.Init(reinterpret_cast<const char*>(document_.bin.data() + offset), static_cast<std::size_t>(length));
        draco::Decoder decoder;
        auto decoded = decoder.DecodeMeshFromBuffer(&input);
        if (!decoded.ok())
            return name_ + "'s compressed data cannot be decoded: " + decoded.status().error_msg_string();
        mesh_ = std::move(decoded).value();
        return std::nullopt;
    }

    std::optional<std::string> fill_attributes(Json& primitive, const Json& ids) {
        if (!primitive.contains("attributes") || !primitive["attributes"].is_object())
            return name_ + " has no attributes";
        for (auto& [semantic, accessor_index] : primitive["attributes"].items()) {
            if (!ids.contains(semantic)) continue;  // stored plainly beside the compressed ones
            std::uint64_t id = 0, index = 0;
            if (!read_unsigned(ids, semantic.c_str(), id) || !accessor_index.is_number_unsigned()) {
                return name_ + "'s " + semantic + " names no compressed attribute";
            }
            index = accessor_index.get<std::uint64_t>();
            // Draco unique ids are 32-bit; a larger id yields no attribute and so fails the match
            // below.
            const draco::PointAttribute* attribute = id <= std::numeric_limits<std::uint32_t>::max()
                                                         ? mesh_->GetAttributeByUniqueId(static_cast<std::uint32_t>(id))
                                                         : nullptr;
            Target target;
            if (auto problem = read_target(document_.root["accessors"], index, target)) return problem;
            // The decoded attribute must agree with the accessor in components per point and in
            // point count.
            if (!attribute || attribute->num_components() != target.components || target.count != mesh_->num_points()) {
                return name_ + "'s decoded " + semantic + " does not match accessor " + std::to_string(index);
            }
            // Counted before converting, so a file over the limit stops before its data is
            // allocated.
            if (auto problem = count_bytes(target)) return problem;
            // A normalised accessor fed by float32 data is refused rather than converted.
            const bool float_into_integers = target.normalized && attribute->data_type() == draco::DT_FLOAT32;
            std::vector<std::uint8_t> data;
            if (float_into_integers ||
                !convert_to(target.component_type, *attribute, mesh_->num_points(), target.components, data)) {
                return name_ + "'s decoded " + semantic + " cannot be given the type of accessor " +
                       std::to_string(index);
            }
            point_accessor_at(document_.root["accessors"][index], add_buffer_view(document_, data));
        }
        return std::nullopt;
    }

    std::optional<std::string> fill_indices(Json& primitive) {
        if (!primitive["indices"].is_number_unsigned()) return name_ + "'s indices name no accessor";
        const auto index = primitive["indices"].get<std::uint64_t>();
        Target target;
        if (auto problem = read_target(document_.root["accessors"], index, target)) return problem;
        // Three corners per triangle: 500 faces need an accessor of 1500 scalars.
        const std::uint64_t corners = std::uint64_t{mesh_->num_faces()} * 3;
        if (target.components != 1 || target.count != corners) {
            return name_ + "'s decoded triangles do not match accessor " + std::to_string(index);
        }
        if (auto problem = count_bytes(target)) return problem;
        std::vector<std::uint8_t> data;
        const std::uint64_t points = mesh_->num_points();
        bool fits = false;
        // Narrow index types are used only when every point index fits: 8 bits for up to 256
        // points, 16 bits for up to 65536. Any other component type leaves fits false.
        if (target.component_type == 5121 && points <= 0x100) fits = put_indices<std::uint8_t>(*mesh_, data);
        if (target.component_type == 5123 && points <= 0x10000) fits = put_indices<std::uint16_t>(*mesh_, data);
        if (target.component_type == 5125) fits = put_indices<std::uint32_t>(*mesh_, data);
        if (!fits) return name_ + "'s decoded triangles do not fit accessor " + std::to_string(index);
        point_accessor_at(document_.root["accessors"][index], add_buffer_view(document_, data));
        return std::nullopt;
    }

    // Counts the accessor's decoded bytes against the limit of one file.
    std::optional<std::string> count_bytes(const Target& target) {
        // Every component is charged four bytes whatever its real type, the widest the conversions
        // produce, so the count is an upper bound. For example, 1000 VEC3 points add 12000.
        decoded_bytes_ += target.count * static_cast<std::uint64_t>(target.components) * 4;
        if (decoded_bytes_ > kMaxDecodedBytes)
            return "the file's compressed primitives decode to more bytes than an import reads";
        return std::nullopt;
    }

    GlbDocument& document_;
    const std::uint64_t source_size_;
    // Shared by reference across the file's decoders, so the limit covers the whole file.
    std::uint64_t& decoded_bytes_;
    const std::string name_;
    std::unique_ptr<draco::Mesh> mesh_;
};

bool is_compressed(const Json& primitive) {
    return primitive.is_object() && primitive.contains("extensions") && primitive["extensions"].is_object() &&
           primitive["extensions"].contains(kExtension);
}

}  // namespace

std::optional<std::string> unpack_draco(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
    out.clear();
    auto document = read_glb_using(bytes, kExtension);
    // When read_glb_using gives no document or there is no meshes array, out stays empty and no
    // problem is reported.
    if (!document || !document->root.contains("meshes") || !document->root["meshes"].is_array()) return std::nullopt;
    const std::uint64_t source_size = document->bin.size();
    std::uint64_t decoded_bytes = 0;
    auto& meshes = document->root["meshes"];
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        if (!meshes[m].is_object() || !meshes[m].contains("primitives") || !meshes[m]["primitives"].is_array())
            continue;
        auto& primitives = meshes[m]["primitives"];
        for (std::size_t p = 0; p < primitives.size(); ++p) {
            // Primitives without the extension are left as they are.
            if (!is_compressed(primitives[p])) continue;
            const std::string name = "primitive " + std::to_string(p) + " of mesh " + std::to_string(m);
            // Each primitive gets a fresh decoder, so mesh_ holds only that primitive's mesh; the
            // first problem ends the whole unpacking.
            if (auto problem = PrimitiveDecoder(*document, source_size, decoded_bytes, name).decode(primitives[p]))
                return problem;
        }
    }
    forget_extension(document->root, kExtension);
    // out is filled only after every compressed primitive has been decoded.
    out = write_glb(std::move(*document));
    return std::nullopt;
}

}  // namespace host::interchange
