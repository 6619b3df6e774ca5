// Characters that go out through the outbox as they came in: one imported
// from Halvern gets its character extras back on its root joint and keeps
// the inverse bind matrices and rest pose of the file it came from (three.js
// exported it posed); one made in the editor goes out as the exporter wrote it.
#include "OutboxTestSupport.h"

#include "HalvernBridgeServer.h"
#include "HalvernGlb.h"

#include "Support/GlbTools.h"
#include "Support/GltfModel.h"

#include "Host/Core/Files.h"
#include "Host/GltfExport/GltfExporter.h"
#include "Host/Interchange/GltfAccessors.h"
#include "Host/Interchange/GltfSpace.h"
#include "Host/Interchange/TinyGltf.h"

#include <map>

namespace {

using namespace test;
using host::interchange::Matrix4;

constexpr double kTolerance = 1e-4;

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& File) {
    std::vector<std::uint8_t> Bytes;
    EXPECT_TRUE(host::read_file(File, Bytes)) << File;
    return Bytes;
}

std::filesystem::path Fixture(const char* Name) { return std::filesystem::path(HALVERN_TEST_DATA_DIR) / "Glb" / Name; }

// Each joint's inverse bind matrix, by joint name.
std::map<std::string, Matrix4> InverseBindMatrices(const tinygltf::Model& Model) {
    std::map<std::string, Matrix4> Matrices;
    const auto& Skin = Model.skins.at(0);
    host::interchange::AccessorData Data;
    EXPECT_FALSE(host::interchange::read_accessor(Model, Skin.inverseBindMatrices, {TINYGLTF_TYPE_MAT4}, Data));
    for (std::size_t Joint = 0; Joint < Skin.joints.size() && Joint < Data.count; ++Joint) {
        Matrix4 Matrix;
        for (std::size_t K = 0; K < 16; ++K) Matrix.m[K] = Data.element(Joint)[K];
        Matrices[Model.nodes[static_cast<std::size_t>(Skin.joints[Joint])].name] = Matrix;
    }
    return Matrices;
}

// Each node's world transform from the file's own numbers, by node name.
std::map<std::string, Matrix4> NodeWorlds(const tinygltf::Model& Model) {
    std::vector<int> Parents(Model.nodes.size(), -1);
    for (std::size_t Node = 0; Node < Model.nodes.size(); ++Node) {
        for (const int Child : Model.nodes[Node].children)
            Parents[static_cast<std::size_t>(Child)] = static_cast<int>(Node);
    }
    std::map<std::string, Matrix4> Worlds;
    for (std::size_t Node = 0; Node < Model.nodes.size(); ++Node) {
        Matrix4 World;
        for (int At = static_cast<int>(Node); At >= 0; At = Parents[static_cast<std::size_t>(At)]) {
            const auto& N = Model.nodes[static_cast<std::size_t>(At)];
            host::Transform Local;
            if (N.translation.size() == 3) Local.translation = {N.translation[0], N.translation[1], N.translation[2]};
            if (N.rotation.size() == 4) Local.rotation = {N.rotation[0], N.rotation[1], N.rotation[2], N.rotation[3]};
            if (N.scale.size() == 3) Local.scale = {N.scale[0], N.scale[1], N.scale[2]};
            World = host::interchange::matrix_of(Local) * World;
        }
        Worlds[Model.nodes[Node].name] = World;
    }
    return Worlds;
}

void ExpectNear(const Matrix4& Actual, const Matrix4& Expected, const std::string& What) {
    for (std::size_t K = 0; K < 16; ++K)
        EXPECT_NEAR(Actual.m[K], Expected.m[K], kTolerance) << What << " element " << K;
}

class RoundTripTest : public OutboxTest {
protected:
    // Imports a fixture as a character through "/import"; the mesh's object path.
    std::string ImportCharacter(const char* Name) {
        std::string Body;
        EXPECT_TRUE(host::read_text_file(Fixture(Name), Body));
        const auto Reply = Editor.call("POST", "/import?mesh=1&name=Wren", Body, kAllowedOrigin, 180.0);
        EXPECT_TRUE(Reply && Reply->status == 200) << (Reply ? Reply->body : "no reply");
        const auto Json = host::parse_json(Reply ? Reply->body : "");
        return Json ? (*Json)["asset"].get<std::string>() : std::string();
    }

    std::filesystem::path SendByPath(const std::string& Path) {
        auto Asset = host::assets::asset_registry().get_asset_by_object_path(Path);
        EXPECT_TRUE(Asset) << Path;
        if (!Asset) return {};
        Editor.module().SendAssets({*Asset});
        EXPECT_FALSE(Editor.server().GetOutbox().empty());
        return Editor.server().GetOutbox().empty() ? std::filesystem::path() : Editor.server().GetOutbox().back().File;
    }
};

TEST_F(RoundTripTest, ACharacterFromHalvernGoesBackWithItsExtrasBindMatricesAndRestPose) {
    const std::string Path = ImportCharacter("character-posed.glb");
    ASSERT_FALSE(Path.empty());
    const auto Sent = SendByPath(Path);
    const auto SentBytes = ReadBytes(Sent);
    const auto InBytes = ReadBytes(Fixture("character-posed.glb"));

    // The same "halvern" object, on the skeleton's root joint.
    FGlbContents Contents;
    ASSERT_TRUE(ReadGlb(SentBytes, Contents));
    host::Json* Root = FindSkeletonRootNode(*Contents.Json);
    ASSERT_NE(Root, nullptr);
    EXPECT_EQ((*Root)["name"], "root");
    EXPECT_EQ((*Root)["extras"]["halvern"], *host::parse_json(ReadCharacterExtras(InBytes)));
    // The file the extras were written from goes once the item's file is whole.
    std::vector<std::string> Files;
    for (const auto& Entry : std::filesystem::directory_iterator(Sent.parent_path()))
        Files.push_back(Entry.path().filename().string());
    EXPECT_EQ(Files, std::vector<std::string>{Sent.filename().string()});

    // The same inverse bind matrices, and the nodes stand at the rest pose
    // they define: three.js wrote the file posed, its matrices hold the rest.
    const auto In = test::parse_gltf(InBytes);
    const auto Out = test::parse_gltf(SentBytes);
    const auto InMatrices = InverseBindMatrices(In);
    const auto OutMatrices = InverseBindMatrices(Out);
    const auto OutWorlds = NodeWorlds(Out);
    ASSERT_EQ(OutMatrices.size(), InMatrices.size());
    for (const auto& [Joint, Matrix] : InMatrices) {
        SCOPED_TRACE(Joint);
        ASSERT_TRUE(OutMatrices.contains(Joint));
        ExpectNear(OutMatrices.at(Joint), Matrix, "inverse bind matrix");
        ExpectNear(OutWorlds.at(Joint), *host::interchange::inverse_of(Matrix), "rest pose");
    }

    const auto Report = validate_glb(Sent);
    EXPECT_EQ(Report.exit_code, 0) << Report.output;
    std::string Problem;
    const auto Loaded = load_with_three(Sent, Problem);
    ASSERT_TRUE(Loaded) << Problem;
    EXPECT_EQ((*Loaded)["joints"], (host::Json{"root", "hips", "spine", "head", "leftLeg", "rightLeg"}));
}

TEST_F(RoundTripTest, ACharacterMadeInTheEditorGoesOutAsTheExporterWroteIt) {
    const auto Sent = SendByPath(kMannyPath);
    const auto Direct = Project / "direct.glb";
    host::gltf_export::ExportOptions Options;
    Options.export_cameras = Options.export_lights = Options.export_package_metadata = false;
    host::gltf_export::ExportMessages Messages;
    ASSERT_TRUE(host::gltf_export::export_to_gltf({*Manny()}, Direct, Options, Messages));
    EXPECT_EQ(ReadBytes(Sent), ReadBytes(Direct));
    FGlbContents Contents;
    ASSERT_TRUE(ReadGlb(ReadBytes(Sent), Contents));
    for (const auto& Node : (*Contents.Json)["nodes"]) EXPECT_FALSE(Node.contains("extras")) << Node["name"];
    const auto Report = validate_glb(Sent);
    EXPECT_EQ(Report.exit_code, 0) << Report.output;
}

}  // namespace
