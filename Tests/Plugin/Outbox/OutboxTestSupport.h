#pragma once
// An editor with the bridge running and assets to send: the default
// project's mannequin (SKM_Manny on SK_Mannequin), an animation on the same
// skeleton, a prop and a material.
#include "Support/BridgeReplies.h"
#include "Support/TempDir.h"
#include "Support/TestEditor.h"

#include "Host/Assets/Assets.h"
#include "Host/Editor/DefaultProject.h"
#include "Host/Json/Json.h"
#include "Host/Ui/Notifications.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace test {

inline const std::string kMannyPath = std::string(host::kDefaultCharacterPackage) + ".SKM_Manny";

class OutboxTest : public ::testing::Test {
protected:
    TempDir Project;
    TestEditor Editor{Project.path()};

    void SetUp() override { ASSERT_TRUE(Editor.server().IsRunning()); }

    std::shared_ptr<host::assets::SkeletalMesh> Manny() {
        return host::assets::asset_registry().find_as<host::assets::SkeletalMesh>(kMannyPath);
    }

    // An animation of the mannequin's pelvis turning, keys frames at 30 a second.
    std::shared_ptr<host::assets::AnimSequence> AddAnimation(const std::string& Name, int Frames = 10) {
        auto Animation = std::make_shared<host::assets::AnimSequence>("/Game/Anims/" + Name, Name);
        Animation->skeleton = Manny()->skeleton;
        Animation->data.number_of_frames = Frames;
        host::assets::BoneTrack Track{"pelvis", {}, {}, {}};
        for (int Key = 0; Frames > 0 && Key <= Frames; ++Key) {
            Track.rotations.push_back({0, 0, std::sin(Key * 0.05), std::cos(Key * 0.05)});
        }
        if (Frames > 0) Animation->data.bone_tracks.push_back(Track);
        return Add(Animation);
    }

    std::shared_ptr<host::assets::StaticMesh> AddProp(const std::string& Name) {
        auto Prop = std::make_shared<host::assets::StaticMesh>("/Game/Props/" + Name, Name);
        Prop->mesh.sections = Manny()->mesh.sections;
        for (auto& Section : Prop->mesh.sections) Section.skin.clear();
        return Add(Prop);
    }

    std::shared_ptr<host::assets::Material> AddMaterial(const std::string& Name) {
        return Add(std::make_shared<host::assets::Material>("/Game/Materials/" + Name, Name));
    }

    template <class T>
    std::shared_ptr<T> Add(std::shared_ptr<T> Asset) {
        return std::dynamic_pointer_cast<T>(host::assets::asset_registry().add(std::move(Asset)));
    }

    static host::assets::AssetData DataOf(const host::assets::Object& Asset) {
        return {Asset.package_name(), Asset.name(), Asset.class_path(), {}};
    }

    void Send(const std::vector<std::shared_ptr<host::assets::Object>>& Assets) {
        std::vector<host::assets::AssetData> Data;
        for (const auto& Asset : Assets) Data.push_back(DataOf(*Asset));
        Editor.module().SendAssets(Data);
    }

    const host::ui::Notification& LastToast() {
        const auto& All = host::ui::notifications().all();
        EXPECT_FALSE(All.empty());
        return All.back();
    }

    host::Json Call(const std::string& Method, const std::string& Target, int Status = 200) {
        const auto Reply = Editor.call(Method, Target);
        EXPECT_TRUE(Reply);
        if (!Reply) return {};
        EXPECT_EQ(Reply->status, Status) << Reply->body;
        auto Json = host::parse_json(Reply->body);
        EXPECT_TRUE(Json) << Reply->body;
        return Json ? *Json : host::Json();
    }

    host::Json ListItems() { return Call("GET", "/outbox")["items"]; }
};

}  // namespace test
