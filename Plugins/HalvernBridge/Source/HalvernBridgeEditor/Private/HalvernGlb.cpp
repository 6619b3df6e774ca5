#include "HalvernGlb.h"

#include "Host/Core/Strings.h"

#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>

namespace {
constexpr uint32_t GlbMagic = 0x46546C67;       // "glTF"
constexpr uint32_t JsonChunkType = 0x4E4F534A;  // "JSON"
constexpr uint32_t BinChunkType = 0x004E4942;   // "BIN\0"
constexpr uint32_t WrittenVersion = 2;
constexpr uint64_t HeaderSize = 12;
constexpr uint64_t ChunkHeaderSize = 8;

uint32_t ReadUint32(std::span<const uint8_t> Bytes, uint64_t Offset) {
    return uint32_t(Bytes[Offset]) | uint32_t(Bytes[Offset + 1]) << 8 | uint32_t(Bytes[Offset + 2]) << 16 |
           uint32_t(Bytes[Offset + 3]) << 24;
}

void AppendUint32(std::vector<uint8_t>& Out, uint32_t Value) {
    for (int Shift = 0; Shift < 32; Shift += 8) {
        Out.push_back(uint8_t(Value >> Shift));
    }
}

// The parsed JSON root and a view of the BIN data inside the original bytes,
// so that callers that do not keep the BIN data never copy it.
struct FHalvernGlbView {
    host::Json Root;
    std::span<const uint8_t> Bin;
};

// Offsets are computed in 64 bits: J and B come from the file and may be
// anything up to 2^32 - 1, which must not wrap past the byte count.
std::optional<FHalvernGlbView> ParseGlb(std::span<const uint8_t> Bytes) {
    const uint64_t JsonStart = HeaderSize + ChunkHeaderSize;
    if (Bytes.size() < JsonStart || ReadUint32(Bytes, 0) != GlbMagic || ReadUint32(Bytes, 16) != JsonChunkType) {
        return std::nullopt;
    }
    const uint64_t JsonLength = ReadUint32(Bytes, 12);
    const uint64_t JsonEnd = JsonStart + JsonLength;
    if (JsonEnd > Bytes.size()) {
        return std::nullopt;
    }

    std::string_view JsonText(reinterpret_cast<const char*>(Bytes.data() + JsonStart), JsonLength);
    if (!JsonText.empty() && JsonText.back() == '\0') {
        JsonText.remove_suffix(1);
    }
    // Raw zero bytes are never valid JSON, but the parser stops at the first
    // one as if the text ended there; "{}\0junk" must not read as "{}".
    if (JsonText.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::optional<host::Json> Root = host::parse_json(JsonText);
    if (!Root || !Root->is_object()) {
        return std::nullopt;
    }

    FHalvernGlbView View{std::move(*Root), {}};
    const uint64_t BinStart = JsonEnd + ChunkHeaderSize;
    if (BinStart <= Bytes.size() && ReadUint32(Bytes, JsonEnd + 4) == BinChunkType) {
        const uint64_t BinLength = ReadUint32(Bytes, JsonEnd);
        if (BinStart + BinLength <= Bytes.size()) {
            View.Bin = Bytes.subspan(BinStart, BinLength);
        }
    }
    return View;
}

// The compact text of one node's "extras"."halvern" object; empty when the
// node's extras hold none.
std::string CharacterExtrasIn(const host::Json& Extras) {
    if (!Extras.is_object()) {
        return {};
    }
    const auto Halvern = Extras.find("halvern");
    if (Halvern == Extras.end() || !Halvern->is_object()) {
        return {};
    }
    return host::write_json_condensed(*Halvern);
}

// A JSON number truncated to an integer; nullopt for anything else, and for
// numbers (NaN, infinities, huge values) that no integer type can hold. Such
// values can never be a node index, so dropping them changes no result.
std::optional<int64_t> TruncatedIndex(const host::Json& Value) {
    if (Value.is_number_integer() && !Value.is_number_unsigned()) {
        return Value.get<int64_t>();
    }
    if (Value.is_number_unsigned()) {
        const uint64_t Unsigned = Value.get<uint64_t>();
        if (Unsigned > uint64_t(std::numeric_limits<int64_t>::max())) {
            return std::nullopt;
        }
        return int64_t(Unsigned);
    }
    if (!Value.is_number_float()) {
        return std::nullopt;
    }
    const double Truncated = std::trunc(Value.get<double>());
    // 2^63 is exact as a double; every finite value strictly inside converts.
    constexpr double Limit = 9223372036854775808.0;
    if (!(Truncated > -Limit && Truncated < Limit)) {
        return std::nullopt;
    }
    return int64_t(Truncated);
}

bool IsValidNodeIndex(const host::Json& Nodes, int64_t Index) {
    return Index >= 0 && uint64_t(Index) < Nodes.size() && Nodes[size_t(Index)].is_object();
}

bool IsNamedRoot(const host::Json& Node) {
    const auto Name = Node.find("name");
    return Name != Node.end() && Name->is_string() &&
           host::equals_ignoring_case(Name->get_ref<const std::string&>(), "root");
}

// The joints of a skin as integers, duplicates dropped, first-seen order kept.
std::vector<int64_t> CollectJoints(const host::Json& Joints) {
    std::vector<int64_t> Result;
    std::unordered_set<int64_t> Seen;
    for (const host::Json& Element : Joints) {
        const std::optional<int64_t> Index = TruncatedIndex(Element);
        if (Index && Seen.insert(*Index).second) {
            Result.push_back(*Index);
        }
    }
    return Result;
}

// Every index listed in "children" of a joint node: the joints with a parent.
std::unordered_set<int64_t> CollectJointChildren(const host::Json& Nodes, const std::vector<int64_t>& Joints) {
    std::unordered_set<int64_t> Children;
    for (const int64_t Joint : Joints) {
        if (!IsValidNodeIndex(Nodes, Joint)) {
            continue;
        }
        const host::Json& Node = Nodes[size_t(Joint)];
        const auto ChildList = Node.find("children");
        if (ChildList == Node.end() || !ChildList->is_array()) {
            continue;
        }
        for (const host::Json& Element : *ChildList) {
            if (const std::optional<int64_t> Child = TruncatedIndex(Element)) {
                Children.insert(*Child);
            }
        }
    }
    return Children;
}

const host::Json* FindFirstSkinJoints(const host::Json& Root) {
    const auto Skins = Root.find("skins");
    if (Skins == Root.end() || !Skins->is_array() || Skins->empty() || !(*Skins)[0].is_object()) {
        return nullptr;
    }
    const host::Json& Skin = (*Skins)[0];
    const auto Joints = Skin.find("joints");
    if (Joints == Skin.end() || !Joints->is_array()) {
        return nullptr;
    }
    return &*Joints;
}

// The JSON text padded with spaces to a multiple of 4, as the JSON chunk holds it.
std::string PaddedJsonText(const host::Json& Root) {
    std::string Text = host::write_json_condensed(Root);
    Text.append((4 - Text.size() % 4) % 4, ' ');
    return Text;
}

// Builds the whole container in one allocation; nullopt when a length does
// not fit its 32-bit field.
std::optional<std::vector<uint8_t>> BuildGlb(std::string_view PaddedJson, std::span<const uint8_t> Bin) {
    const uint64_t BinChunkSize = Bin.empty() ? 0 : ChunkHeaderSize + Bin.size();
    const uint64_t TotalLength = HeaderSize + ChunkHeaderSize + PaddedJson.size() + BinChunkSize;
    if (TotalLength > std::numeric_limits<uint32_t>::max()) {
        return std::nullopt;
    }

    std::vector<uint8_t> Out;
    Out.reserve(TotalLength);
    AppendUint32(Out, GlbMagic);
    AppendUint32(Out, WrittenVersion);
    AppendUint32(Out, uint32_t(TotalLength));
    AppendUint32(Out, uint32_t(PaddedJson.size()));
    AppendUint32(Out, JsonChunkType);
    Out.insert(Out.end(), PaddedJson.begin(), PaddedJson.end());
    if (!Bin.empty()) {
        AppendUint32(Out, uint32_t(Bin.size()));
        AppendUint32(Out, BinChunkType);
        Out.insert(Out.end(), Bin.begin(), Bin.end());
    }
    return Out;
}
}  // namespace

bool ReadGlb(std::span<const uint8_t> Bytes, FGlbContents& OutContents) {
    std::optional<FHalvernGlbView> View = ParseGlb(Bytes);
    if (!View) {
        return false;
    }
    OutContents.Json = std::make_shared<host::Json>(std::move(View->Root));
    OutContents.Bin.assign(View->Bin.begin(), View->Bin.end());
    return true;
}

std::string ReadCharacterExtras(std::span<const uint8_t> Bytes) {
    // Character bodies can be large: look at the JSON without copying the BIN data.
    const std::optional<FHalvernGlbView> View = ParseGlb(Bytes);
    if (!View) {
        return {};
    }
    const auto Nodes = View->Root.find("nodes");
    if (Nodes == View->Root.end() || !Nodes->is_array()) {
        return {};
    }
    for (const host::Json& Node : *Nodes) {
        if (!Node.is_object()) {
            continue;
        }
        const auto Extras = Node.find("extras");
        if (Extras == Node.end()) {
            continue;
        }
        if (std::string Text = CharacterExtrasIn(*Extras); !Text.empty()) {
            return Text;
        }
    }
    return {};
}

std::string FindCharacterExtras(std::span<const host::Json> NodeExtras) {
    for (const host::Json& Extras : NodeExtras) {
        if (std::string Text = CharacterExtrasIn(Extras); !Text.empty()) {
            return Text;
        }
    }
    return {};
}

std::optional<uint32_t> DeclaredJsonChunkLength(std::span<const uint8_t> Bytes) {
    if (Bytes.size() < HeaderSize + ChunkHeaderSize || ReadUint32(Bytes, 0) != GlbMagic ||
        ReadUint32(Bytes, 16) != JsonChunkType) {
        return std::nullopt;
    }
    return ReadUint32(Bytes, 12);
}

host::Json* FindSkeletonRootNode(host::Json& Root) {
    if (!Root.is_object()) {
        return nullptr;
    }
    const auto Nodes = Root.find("nodes");
    const host::Json* JointList = FindFirstSkinJoints(Root);
    if (Nodes == Root.end() || !Nodes->is_array() || !JointList) {
        return nullptr;
    }

    const std::vector<int64_t> Joints = CollectJoints(*JointList);
    const std::unordered_set<int64_t> JointChildren = CollectJointChildren(*Nodes, Joints);
    host::Json* Result = nullptr;
    for (const int64_t Joint : Joints) {
        if (JointChildren.contains(Joint) || !IsValidNodeIndex(*Nodes, Joint)) {
            continue;
        }
        host::Json& Node = (*Nodes)[size_t(Joint)];
        if (!Result || IsNamedRoot(Node)) {
            Result = &Node;
        }
    }
    return Result;
}

bool WriteCharacterExtras(std::vector<uint8_t>& GlbBytes, std::string_view ExtrasText) {
    if (ExtrasText.empty()) {
        return false;
    }
    std::optional<FHalvernGlbView> View = ParseGlb(GlbBytes);
    if (!View) {
        return false;
    }
    std::optional<host::Json> CharacterExtras = host::parse_json(ExtrasText);
    if (!CharacterExtras || !CharacterExtras->is_object()) {
        return false;
    }
    host::Json* RootNode = FindSkeletonRootNode(View->Root);
    if (!RootNode) {
        return false;
    }

    host::Json& NodeExtras = (*RootNode)["extras"];
    if (!NodeExtras.is_object()) {
        NodeExtras = host::Json::object();
    }
    NodeExtras["halvern"] = std::move(*CharacterExtras);

    // View->Bin points into GlbBytes, so the new container is built apart and
    // moved in only once it is complete.
    std::optional<std::vector<uint8_t>> Rewritten = BuildGlb(PaddedJsonText(View->Root), View->Bin);
    if (!Rewritten) {
        return false;
    }
    GlbBytes = std::move(*Rewritten);
    return true;
}
