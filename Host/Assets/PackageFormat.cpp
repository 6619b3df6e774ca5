/*
 * Turns any known asset into a JSON package and back. Writing dispatches on the object's class
 * with dynamic_cast in contents_json, and package_to_json adds Class, Name and, when there is any,
 * Metadata. Reading checks Class and Name in package_from_json, constructs an empty object of that
 * class with make_object and fills it through one Reader method. References to other assets are
 * resolved by object path through the FindObject callback, so the packages they name need to be
 * loaded first, which load_order_of ranks. Each Reader check records the first problem in the
 * caller's error string and stops.
 */
#include "Host/Assets/PackageFormat.h"

#include "Host/Assets/AnimSequence.h"
#include "Host/Assets/Base64.h"
#include "Host/Assets/ControlRig.h"
#include "Host/Assets/Material.h"
#include "Host/Assets/Mesh.h"
#include "Host/Assets/Skeleton.h"
#include "Host/Sequencer/SequencePackage.h"

#include <cmath>
#include <iterator>
#include <limits>

namespace host::assets {
namespace {

// ---- writing -------------------------------------------------------------

Json flat(const std::vector<Vector3>& values) {
    // Vectors go out as one flat run of numbers, x, y, z per vector: two vectors give six numbers,
    // which read_vectors regroups by three.
    Json array = Json::array();
    for (const auto& v : values) array.insert(array.end(), {v.x, v.y, v.z});
    return array;
}

// Quaternions go out as x, y, z, w, the order read_quats rebuilds them in.
Json flat(const std::vector<Quat>& values) {
    Json array = Json::array();
    for (const auto& q : values) array.insert(array.end(), {q.x, q.y, q.z, q.w});
    return array;
}

// Two numbers per coordinate, u then v, which read_section pairs up again.
Json flat(const std::vector<TexCoord>& values) {
    Json array = Json::array();
    for (const auto& uv : values) array.insert(array.end(), {uv.u, uv.v});
    return array;
}

Json vector_json(const Vector3& v) { return Json::array({v.x, v.y, v.z}); }

// A missing reference writes an empty path, which read_reference reads back as none.
std::string path_of(const std::shared_ptr<Object>& object) { return object ? object->object_path() : std::string(); }

Json transform_json(const Transform& pose) {
    const auto& r = pose.rotation;
    // The rotation is a single four-number array, which read_transform accepts as at most one
    // quaternion.
    return {{"Translation", vector_json(pose.translation)},
            {"Rotation", Json::array({r.x, r.y, r.z, r.w})},
            {"Scale", vector_json(pose.scale)}};
}

Json skeleton_json(const Skeleton& skeleton) {
    Json bones = Json::array();
    for (const auto& bone : skeleton.bones) {
        Json entry = {{"Name", bone.name}, {"Parent", bone.parent}};
        // The transform keys sit in the bone's own object beside Name and Parent, where
        // read_skeleton looks for them.
        entry.update(transform_json(bone.reference_pose));
        bones.push_back(std::move(entry));
    }
    return {{"Bones", std::move(bones)}};
}

Json sections_json(const std::vector<MeshSection>& sections) {
    Json array = Json::array();
    for (const auto& section : sections) {
        Json skin_bones = Json::array();
        Json skin_weights = Json::array();
        // Skin goes into two parallel arrays, four bone indices and four weights per vertex with
        // unused entries included, so read_section can check both against four times the position
        // count.
        for (const auto& influence : section.skin) {
            for (std::size_t k = 0; k < 4; ++k) {
                skin_bones.push_back(influence.bones[k]);
                skin_weights.push_back(influence.weights[k]);
            }
        }
        // Indices are written as they are; Normals, UVs and skin are empty arrays when the section
        // has none.
        array.push_back({{"MaterialIndex", section.material_index},
                         {"Positions", flat(section.positions)},
                         {"Normals", flat(section.normals)},
                         {"UVs", flat(section.uvs)},
                         {"SkinBones", std::move(skin_bones)},
                         {"SkinWeights", std::move(skin_weights)},
                         {"Indices", section.indices}});
    }
    return array;
}

Json mesh_json(const MeshData& mesh) {
    // Each slot names its material by object path; an empty path means the default material.
    Json materials = Json::array();
    for (const auto& slot : mesh.materials)
        materials.push_back({{"Name", slot.name}, {"Material", path_of(slot.material)}});
    return {{"Materials", std::move(materials)}, {"Sections", sections_json(mesh.sections)}};
}

Json bounds_json(const BoxSphereBounds& bounds) {
    return {{"Origin", vector_json(bounds.origin)},
            {"BoxExtent", vector_json(bounds.box_extent)},
            {"SphereRadius", bounds.sphere_radius}};
}

Json anim_json(const AnimSequence& anim) {
    const auto& data = anim.data;
    Json tracks = Json::array();
    for (const auto& track : data.bone_tracks) {
        tracks.push_back({{"BoneName", track.bone_name},
                          {"Positions", flat(track.positions)},
                          {"Rotations", flat(track.rotations)},
                          {"Scales", flat(track.scales)}});
    }
    // The preview mesh is held weakly, so an expired one writes an empty path. FrameRate is a
    // [numerator, denominator] pair and the root lock its enum's integer value, which read_anim
    // limits to 0..2.
    return {{"Skeleton", path_of(anim.skeleton)},
            {"PreviewMesh", path_of(anim.preview_mesh.lock())},
            {"FrameRate", Json::array({data.frame_rate.numerator, data.frame_rate.denominator})},
            {"NumberOfFrames", data.number_of_frames},
            {"EnableRootMotion", anim.enable_root_motion},
            {"RootMotionRootLock", static_cast<int>(anim.root_motion_root_lock)},
            {"BoneTracks", std::move(tracks)}};
}

Json contents_json(const Object& object, const SaveSubstitutions& substitutions) {
    // Each class's members go into the same object as Class and Name; a class not matched here
    // adds no keys.
    if (auto skeleton = dynamic_cast<const Skeleton*>(&object)) return skeleton_json(*skeleton);
    if (auto mesh = dynamic_cast<const SkeletalMesh*>(&object)) {
        Json json = {{"Skeleton", path_of(mesh->skeleton)}};
        json.update(mesh_json(mesh->mesh));
        json["ImportedBounds"] = bounds_json(mesh->imported_bounds);
        return json;
    }
    if (auto mesh = dynamic_cast<const StaticMesh*>(&object)) {
        Json json = mesh_json(mesh->mesh);
        json["Bounds"] = bounds_json(mesh->bounds);
        return json;
    }
    if (auto anim = dynamic_cast<const AnimSequence*>(&object)) return anim_json(*anim);
    if (auto material = dynamic_cast<const Material*>(&object)) {
        const auto& c = material->base_color_factor;
        return {{"BaseColorFactor", Json::array({c.r, c.g, c.b, c.a})},
                {"BaseColorTexture", path_of(material->base_color_texture)}};
    }
    if (auto texture = dynamic_cast<const Texture*>(&object)) {
        // The image bytes are embedded as base64 text; an empty buffer writes an empty string,
        // which read_texture decodes to no bytes.
        return {{"Width", texture->width},
                {"Height", texture->height},
                {"Format", texture->format},
                {"SourcePath", texture->source_path},
                {"Data", base64_encode(texture->encoded)}};
    }
    if (auto rig = dynamic_cast<const ControlRigBlueprint*>(&object)) {
        Json controls = Json::array();
        for (const auto& control : rig->controls) {
            controls.push_back({{"Name", control.name}, {"Parent", control.parent}, {"Shape", control.shape}});
        }
        return {{"PreviewMesh", path_of(rig->preview_mesh.lock())}, {"Controls", std::move(controls)}};
    }
    if (auto sequence = dynamic_cast<const sequencer::LevelSequence*>(&object)) {
        // Level Sequences are written by their own module, which also receives the save
        // substitutions.
        return sequencer::level_sequence_json(*sequence, substitutions);
    }
    return Json::object();
}

// ---- reading -------------------------------------------------------------

// Reads what one package says, failing with the first inconsistency.
class Reader {
public:
    // Holds references only: the JSON, the lookup and the caller's error string must outlive the
    // Reader.
    Reader(const Json& json, const FindObject& find, std::string& error) : json_(json), find_(find), error_(error) {}

    // Keeps the first message, so the innermost failure is what gets reported, and returns false
    // so a check can end with return fail(...).
    bool fail(std::string why) {
        if (error_.empty()) error_ = std::move(why);
        return false;
    }

    // Null when the key is absent, which the read methods treat as keeping the default.
    const Json* member(const Json& parent, const char* key) {
        auto found = parent.find(key);
        return found == parent.end() ? nullptr : &*found;
    }

    bool read_string(const Json& parent, const char* key, std::string& out) {
        const Json* value = member(parent, key);
        // An absent key succeeds and leaves out as it was, so defaults set by the asset's
        // constructor survive; the other scalar readers follow the same rule.
        if (value == nullptr) return true;
        if (!value->is_string()) return fail(std::string(key) + " is not a string");
        out = value->get<std::string>();
        return true;
    }

    bool read_number(const Json& parent, const char* key, double& out) {
        const Json* value = member(parent, key);
        if (value == nullptr) return true;
        if (!value->is_number()) return fail(std::string(key) + " is not a number");
        out = value->get<double>();
        return true;
    }

    bool read_int(const Json& parent, const char* key, int& out, int low, int high) {
        const Json* value = member(parent, key);
        if (value == nullptr) return true;
        // The range is inclusive and is checked on the 64-bit value before narrowing, so
        // 5000000000 fails instead of wrapping into an int.
        if (!value->is_number_integer()) return fail(std::string(key) + " is not a whole number");
        const auto number = value->get<std::int64_t>();
        if (number < low || number > high) return fail(std::string(key) + " is out of range");
        out = static_cast<int>(number);
        return true;
    }

    bool read_bool(const Json& parent, const char* key, bool& out) {
        const Json* value = member(parent, key);
        if (value == nullptr) return true;
        if (!value->is_boolean()) return fail(std::string(key) + " is not true or false");
        out = value->get<bool>();
        return true;
    }

    // A flat array of finite numbers whose length is a multiple of group.
    bool read_flat(const Json& parent, const char* key, std::size_t group, std::vector<double>& out) {
        // Cleared first so that an absent key yields an empty list rather than stale values.
        out.clear();
        const Json* value = member(parent, key);
        if (value == nullptr) return true;
        // The length must divide evenly: seven numbers with group 3 fail.
        if (!value->is_array() || value->size() % group != 0) {
            return fail(std::string(key) + " is not an array of groups of " + std::to_string(group));
        }
        out.reserve(value->size());
        for (const auto& element : *value) {
            // Infinite and NaN values are refused here, so no coordinate, weight or index read
            // from a package is non-finite.
            if (!element.is_number() || !std::isfinite(element.get<double>())) {
                return fail(std::string(key) + " holds something other than a finite number");
            }
            out.push_back(element.get<double>());
        }
        return true;
    }

    bool read_vectors(const Json& parent, const char* key, std::vector<Vector3>& out) {
        std::vector<double> n;
        if (!read_flat(parent, key, 3, n)) return false;
        out.clear();
        for (std::size_t i = 0; i < n.size(); i += 3) out.push_back({n[i], n[i + 1], n[i + 2]});
        return true;
    }

    bool read_quats(const Json& parent, const char* key, std::vector<Quat>& out) {
        std::vector<double> n;
        if (!read_flat(parent, key, 4, n)) return false;
        out.clear();
        for (std::size_t i = 0; i < n.size(); i += 4) out.push_back({n[i], n[i + 1], n[i + 2], n[i + 3]});
        return true;
    }

    bool read_vector(const Json& parent, const char* key, Vector3& out) {
        std::vector<Vector3> one;
        if (!read_vectors(parent, key, one)) return false;
        // No vector keeps the default and one sets it; a second is an error.
        if (one.size() > 1) return fail(std::string(key) + " holds more than one vector");
        if (!one.empty()) out = one.front();
        return true;
    }

    // An object path naming an asset of class T, or none; a missing asset
    // reads as none.
    template <class T>
    bool read_reference(const Json& parent, const char* key, std::shared_ptr<T>& out) {
        std::string path;
        if (!read_string(parent, key, path)) return false;
        // A path that is not found, or that names an asset of another class, gives none rather
        // than failing; only a non-string value fails.
        out = path.empty() ? nullptr : std::dynamic_pointer_cast<T>(find_(path));
        return true;
    }

    bool read_transform(const Json& entry, Transform& pose) {
        // Read as a list so that an absent Rotation leaves the default quaternion.
        std::vector<Quat> rotation;
        if (!read_vector(entry, "Translation", pose.translation) || !read_quats(entry, "Rotation", rotation) ||
            !read_vector(entry, "Scale", pose.scale)) {
            return false;
        }
        if (rotation.size() > 1) return fail("a rotation holds more than one quaternion");
        if (!rotation.empty()) pose.rotation = rotation.front();
        return true;
    }

    bool read_skeleton(Skeleton& skeleton) {
        const Json* bones = member(json_, "Bones");
        // Unlike most keys, Bones is required.
        if (bones == nullptr || !bones->is_array()) return fail("Bones is not an array");
        for (const auto& entry : *bones) {
            Bone bone;
            // Name must be present; read_string then checks that it is text.
            if (!entry.is_object() || !entry.contains("Name")) return fail("a bone has no name");
            // Parent is bounded by the bones read so far, so a parent always comes before its
            // child: the third bone (count 2) may name -1, 0 or 1.
            const int count = static_cast<int>(skeleton.bones.size());
            if (!read_string(entry, "Name", bone.name) || !read_int(entry, "Parent", bone.parent, -1, count - 1) ||
                !read_transform(entry, bone.reference_pose)) {
                return false;
            }
            skeleton.bones.push_back(std::move(bone));
        }
        return true;
    }

    // bone_count bounds the skin's bone indices; none when the skeleton is
    // missing, so that the mesh is whole again once it is back.
    bool read_section(const Json& entry, std::size_t slot_count, std::optional<std::size_t> bone_count,
                      MeshSection& section) {
        std::vector<double> uvs, skin_bones, skin_weights, indices;
        if (!entry.is_object()) return fail("a section is not an object");
        // MaterialIndex must name an existing slot or be -1; with no slots only -1 passes, which
        // is why read_mesh reads the slots first.
        if (!read_int(entry, "MaterialIndex", section.material_index, -1, static_cast<int>(slot_count) - 1) ||
            !read_vectors(entry, "Positions", section.positions) || !read_vectors(entry, "Normals", section.normals) ||
            !read_flat(entry, "UVs", 2, uvs) || !read_flat(entry, "SkinBones", 4, skin_bones) ||
            !read_flat(entry, "SkinWeights", 4, skin_weights) || !read_flat(entry, "Indices", 3, indices)) {
            return false;
        }
        const std::size_t count = section.positions.size();
        // UVs are paired only after read_flat has checked their count is even.
        for (std::size_t i = 0; i < uvs.size(); i += 2) section.uvs.push_back({uvs[i], uvs[i + 1]});
        // Normals and UVs are either absent or one per position, and skin is absent or four
        // entries per position in both arrays: three positions need twelve bones and twelve
        // weights.
        if ((!section.normals.empty() && section.normals.size() != count) ||
            (!section.uvs.empty() && section.uvs.size() != count) || skin_bones.size() != skin_weights.size() ||
            (!skin_bones.empty() && skin_bones.size() != count * 4)) {
            return fail("a section's vertex arrays differ in length");
        }
        for (std::size_t i = 0; i < skin_bones.size(); i += 4) {
            SkinInfluence influence;
            for (std::size_t k = 0; k < 4; ++k) {
                const double bone = skin_bones[i + k];
                // Without a known skeleton the limit is the largest int, so indices still fit in
                // an int; a Static Mesh passes 0, so any skin entry there fails.
                const double limit = bone_count ? static_cast<double>(*bone_count) : std::numeric_limits<int>::max();
                // read_flat yields doubles, so each bone must be whole and non-negative: 2.5 or -1
                // fails.
                if (bone != std::floor(bone) || bone < 0 || bone >= limit) {
                    return fail("a skin weight names a bone the skeleton does not have");
                }
                influence.bones[k] = static_cast<int>(bone);
                influence.weights[k] = skin_weights[i + k];
            }
            section.skin.push_back(influence);
        }
        for (double index : indices) {
            // Each index must be whole and below the position count; a section with no positions
            // accepts no indices.
            if (index != std::floor(index) || index < 0 || index >= static_cast<double>(count)) {
                return fail("a section's index is past its vertices");
            }
            section.indices.push_back(static_cast<std::uint32_t>(index));
        }
        return true;
    }

    // Materials and Sections are both optional.
    bool read_mesh(MeshData& mesh, std::optional<std::size_t> bone_count) {
        const Json* materials = member(json_, "Materials");
        if (materials != nullptr) {
            if (!materials->is_array()) return fail("Materials is not an array");
            for (const auto& entry : *materials) {
                MaterialSlot slot;
                if (!entry.is_object()) return fail("a material slot is not an object");
                if (!read_string(entry, "Name", slot.name) || !read_reference(entry, "Material", slot.material))
                    return false;
                mesh.materials.push_back(std::move(slot));
            }
        }
        const Json* sections = member(json_, "Sections");
        if (sections == nullptr) return true;
        if (!sections->is_array()) return fail("Sections is not an array");
        for (const auto& entry : *sections) {
            MeshSection section;
            // All slots are read before any section, since each section's material index is
            // checked against their count.
            if (!read_section(entry, mesh.materials.size(), bone_count, section)) return false;
            mesh.sections.push_back(std::move(section));
        }
        return true;
    }

    // Absent bounds keep their zero defaults; inside, each part is optional too.
    bool read_bounds(const char* key, BoxSphereBounds& bounds) {
        const Json* value = member(json_, key);
        if (value == nullptr) return true;
        if (!value->is_object()) return fail(std::string(key) + " is not an object");
        return read_vector(*value, "Origin", bounds.origin) && read_vector(*value, "BoxExtent", bounds.box_extent) &&
               read_number(*value, "SphereRadius", bounds.sphere_radius);
    }

    bool read_skeletal_mesh(SkeletalMesh& mesh) {
        // The skeleton is resolved first because its bone count bounds the skin indices.
        if (!read_reference(json_, "Skeleton", mesh.skeleton)) return false;
        // Stays empty when the skeleton is not found, so skin is then only checked to fit in an
        // int.
        std::optional<std::size_t> bones;
        if (mesh.skeleton) bones.emplace(mesh.skeleton->bones.size());
        return read_mesh(mesh.mesh, bones) && read_bounds("ImportedBounds", mesh.imported_bounds);
    }

    // An engaged count of 0, so a Static Mesh section with any skin entries fails.
    bool read_static_mesh(StaticMesh& mesh) { return read_mesh(mesh.mesh, 0) && read_bounds("Bounds", mesh.bounds); }

    // Every track needs exactly keys positions, rotations and scales; a track with any of them
    // short or long fails.
    bool read_track(const Json& entry, int keys, BoneTrack& track) {
        if (!entry.is_object()) return fail("a bone track is not an object");
        if (!read_string(entry, "BoneName", track.bone_name) || !read_vectors(entry, "Positions", track.positions) ||
            !read_quats(entry, "Rotations", track.rotations) || !read_vectors(entry, "Scales", track.scales)) {
            return false;
        }
        const auto count = static_cast<std::size_t>(keys);
        if (track.positions.size() != count || track.rotations.size() != count || track.scales.size() != count) {
            return fail("bone track " + track.bone_name + " does not hold one key per frame");
        }
        return true;
    }

    bool read_anim(AnimSequence& anim) {
        auto& data = anim.data;
        // read_reference fills a shared_ptr; the result is then stored in the weak preview_mesh.
        std::shared_ptr<SkeletalMesh> preview;
        int lock = 0;
        const Json* rate = member(json_, "FrameRate");
        if (rate != nullptr) {
            // Both parts must be whole numbers in 1..1000000, checked before get<int> narrows
            // them.
            if (!rate->is_array() || rate->size() != 2 || !(*rate)[0].is_number_integer() ||
                !(*rate)[1].is_number_integer() || (*rate)[0].get<std::int64_t>() <= 0 ||
                (*rate)[1].get<std::int64_t>() <= 0 || (*rate)[0].get<std::int64_t>() > 1000000 ||
                (*rate)[1].get<std::int64_t>() > 1000000) {
                return fail("FrameRate is not two positive whole numbers");
            }
            data.frame_rate = {(*rate)[0].get<int>(), (*rate)[1].get<int>()};
        }
        // These are read before the tracks, since the count each track is checked against is taken
        // from data only after FrameRate and NumberOfFrames are set.
        if (!read_reference(json_, "Skeleton", anim.skeleton) || !read_reference(json_, "PreviewMesh", preview) ||
            !read_int(json_, "NumberOfFrames", data.number_of_frames, 0, std::numeric_limits<int>::max() - 1) ||
            !read_bool(json_, "EnableRootMotion", anim.enable_root_motion) ||
            !read_int(json_, "RootMotionRootLock", lock, 0, 2)) {
            return false;
        }
        anim.preview_mesh = preview;
        // The cast stays within the values read_int allowed, 0..2.
        anim.root_motion_root_lock = static_cast<RootMotionRootLock>(lock);
        const Json* tracks = member(json_, "BoneTracks");
        if (tracks == nullptr) return true;
        if (!tracks->is_array()) return fail("BoneTracks is not an array");
        for (const auto& entry : *tracks) {
            BoneTrack track;
            if (!read_track(entry, data.number_of_keys(), track)) return false;
            data.bone_tracks.push_back(std::move(track));
        }
        return true;
    }

    bool read_material(Material& material) {
        std::vector<double> factor;
        // BaseColorFactor is four numbers or absent; eight would pass read_flat's group check,
        // hence the size test below.
        if (!read_flat(json_, "BaseColorFactor", 4, factor) ||
            !read_reference(json_, "BaseColorTexture", material.base_color_texture)) {
            return false;
        }
        if (factor.size() > 4) return fail("BaseColorFactor holds more than one colour");
        if (!factor.empty()) material.base_color_factor = {factor[0], factor[1], factor[2], factor[3]};
        return true;
    }

    bool read_texture(Texture& texture) {
        std::string data;
        const int most = std::numeric_limits<int>::max();
        if (!read_int(json_, "Width", texture.width, 0, most) || !read_int(json_, "Height", texture.height, 0, most) ||
            !read_string(json_, "Format", texture.format) || !read_string(json_, "SourcePath", texture.source_path) ||
            !read_string(json_, "Data", data)) {
            return false;
        }
        // An absent Data reads as an empty string and decodes to no bytes; text whose length is
        // not a multiple of four, or with a character outside the alphabet, fails.
        auto bytes = base64_decode(data);
        if (!bytes) return fail("Data is not base64");
        texture.encoded = std::move(*bytes);
        return true;
    }

    bool read_control_rig(ControlRigBlueprint& rig) {
        std::shared_ptr<SkeletalMesh> preview;
        if (!read_reference(json_, "PreviewMesh", preview)) return false;
        rig.preview_mesh = preview;
        const Json* controls = member(json_, "Controls");
        if (controls == nullptr) return true;
        if (!controls->is_array()) return fail("Controls is not an array");
        for (const auto& entry : *controls) {
            RigControl control;
            if (!entry.is_object() || !read_string(entry, "Name", control.name) ||
                !read_string(entry, "Parent", control.parent) || !read_string(entry, "Shape", control.shape)) {
                return fail("a control is not an object of texts");
            }
            // add_control refuses empty or repeated names and parents not yet added, so the file
            // must list each parent before its children.
            if (!rig.add_control(std::move(control)))
                return fail("a control is unnamed, named twice, or has no parent before it");
        }
        return true;
    }

    bool read_metadata(PackageMetadata& metadata) {
        const Json* all = member(json_, "Metadata");
        if (all == nullptr) return true;
        if (!all->is_object()) return fail("Metadata is not an object");
        // Collected apart and handed over only when every entry is valid, so a failure leaves
        // metadata as it was.
        std::map<std::string, std::map<std::string, std::string>> values;
        // Shape: object name to key to text value.
        for (const auto& [object_name, pairs] : all->items()) {
            if (!pairs.is_object()) return fail("the metadata of " + object_name + " is not an object");
            for (const auto& [key, value] : pairs.items()) {
                if (!value.is_string()) return fail("metadata " + key + " is not a string");
                values[object_name][key] = value.get<std::string>();
            }
        }
        metadata.set_all(std::move(values));
        return true;
    }

private:
    const Json& json_;
    const FindObject& find_;
    std::string& error_;
};

template <class T, class Read>
std::shared_ptr<Object> make_object(const std::string& package, const std::string& name, Read read) {
    // The object gets its path first; if reading fails, the partly filled object is dropped and
    // nullptr returned.
    auto object = std::make_shared<T>(package, name);
    return read(*object) ? object : nullptr;
}

}  // namespace

// Metadata is written only when there is any; the class's contents are merged in after Class and
// Name.
Json package_to_json(const Object& object, const PackageMetadata* metadata, const SaveSubstitutions& substitutions) {
    Json json = {{"Class", object.class_path()}, {"Name", object.name()}};
    if (metadata != nullptr && !metadata->all().empty()) json["Metadata"] = metadata->all();
    json.update(contents_json(object, substitutions));
    return json;
}

int load_order_of(const Json& json) {
    // Each class comes after the classes its assets can refer to: textures before materials,
    // skeletons and materials before meshes, meshes before animations and rigs.
    static constexpr const char* kOrder[] = {Texture::kClassPath,
                                             Material::kClassPath,
                                             Skeleton::kClassPath,
                                             SkeletalMesh::kClassPath,
                                             StaticMesh::kClassPath,
                                             AnimSequence::kClassPath,
                                             ControlRigBlueprint::kClassPath,
                                             sequencer::LevelSequence::kClassPath};
    // A non-object, or a missing or unknown Class, gets the last rank, one past the list (8); a
    // Material package ranks 1.
    auto found = json.is_object() ? json.find("Class") : json.end();
    for (int i = 0; i < static_cast<int>(std::size(kOrder)); ++i) {
        if (found != json.end() && *found == kOrder[i]) return i;
    }
    return static_cast<int>(std::size(kOrder));
}

std::optional<LoadedPackage> package_from_json(const std::string& package_name, const Json& json,
                                               const FindObject& find, std::string& error) {
    // Name must be a non-empty string; Class is checked against the known classes below.
    if (!json.is_object() || !json.contains("Class") || !json.contains("Name") || !json["Name"].is_string() ||
        json["Name"].get<std::string>().empty()) {
        error = "the package names no class or object";
        return std::nullopt;
    }
    // The Reader writes into error, so its first failure message is what the caller sees.
    Reader reader(json, find, error);
    const std::string name = json["Name"].get<std::string>();
    // Compared as JSON, so a Class that is not a string matches no class and reaches the
    // unknown-class error.
    const Json& class_path = json["Class"];
    std::shared_ptr<Object> object;
    if (class_path == Skeleton::kClassPath) {
        object = make_object<Skeleton>(package_name, name, [&](Skeleton& o) { return reader.read_skeleton(o); });
    } else if (class_path == SkeletalMesh::kClassPath) {
        object = make_object<SkeletalMesh>(package_name, name,
                                           [&](SkeletalMesh& o) { return reader.read_skeletal_mesh(o); });
    } else if (class_path == StaticMesh::kClassPath) {
        object = make_object<StaticMesh>(package_name, name, [&](StaticMesh& o) { return reader.read_static_mesh(o); });
    } else if (class_path == AnimSequence::kClassPath) {
        object = make_object<AnimSequence>(package_name, name, [&](AnimSequence& o) { return reader.read_anim(o); });
    } else if (class_path == Material::kClassPath) {
        object = make_object<Material>(package_name, name, [&](Material& o) { return reader.read_material(o); });
    } else if (class_path == Texture::kClassPath) {
        object = make_object<Texture>(package_name, name, [&](Texture& o) { return reader.read_texture(o); });
    } else if (class_path == ControlRigBlueprint::kClassPath) {
        object = make_object<ControlRigBlueprint>(package_name, name,
                                                  [&](ControlRigBlueprint& o) { return reader.read_control_rig(o); });
    } else if (class_path == sequencer::LevelSequence::kClassPath) {
        object = make_object<sequencer::LevelSequence>(package_name, name, [&](sequencer::LevelSequence& o) {
            // Level Sequences are read by their own module, which writes into the same error
            // string.
            return sequencer::read_level_sequence(json, find, o, error);
        });
    } else {
        // dump() shows the value as JSON, quotes included.
        error = "the class " + class_path.dump() + " is not one the host knows";
        return std::nullopt;
    }
    LoadedPackage loaded;
    // Metadata is read only once the object is built, and a failure in either gives nullopt.
    if (!object || !reader.read_metadata(loaded.metadata)) return std::nullopt;
    loaded.object = std::move(object);
    return loaded;
}

}  // namespace host::assets
