/*
 * Receives a .glb over the bridge's import route, checks its size, magic and declared JSON chunk
 * length, writes it under Saved/HalvernBridge and starts an asynchronous Interchange import into a
 * project folder. HandleImport picks one of three modes from the query: an animation onto a target
 * Skeleton, a character with its own skeleton, or gear onto a character's Skeleton. It builds the
 * pipeline with MakePipeline and packs what the end needs into an FImportJob. Before a character
 * is re-imported, level components showing the old mesh are emptied and held. The importer's
 * callback collects results and posts FinishImport to the main loop, which gives held components
 * the new mesh, sets root motion, stores character extras, updates the recent list and replies.
 */
#include "HalvernBridgeImport.h"

#include "HalvernBridgeLog.h"
#include "HalvernBridgeSettings.h"
#include "HalvernGlb.h"
#include "HalvernSequencerLink.h"

#include "Host/Assets/AssetTools.h"
#include "Host/Core/Files.h"
#include "Host/Core/MainLoop.h"
#include "Host/Core/Project.h"
#include "Host/Core/Strings.h"
#include "Host/Interchange/InterchangeManager.h"
#include "Host/Ui/Notifications.h"
#include "Host/World/World.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>

#define LOCTEXT_NAMESPACE "HalvernBridge"

namespace {

using host::assets::AnimSequence;
using host::assets::Object;
using host::assets::SkeletalMesh;
using host::assets::Skeleton;

// The whole request body may be at most 256 MiB; a larger one is answered 413 before its content
// is checked at all.
constexpr std::size_t MaxImportBytes = 268435456;
// Real characters' JSON is kilobytes to a few megabytes; far more is refused
// before anything parses it.
constexpr std::uint32_t MaxImportJsonBytes = 67108864;
// Sanitized names keep at most this many code points; longer names are cut, not refused.
constexpr std::size_t MaxNameCharacters = 80;
constexpr const char* DefaultName = "HalvernAnim";
constexpr std::size_t MaxRecentImports = 5;
// Toast lifetimes in seconds: the longer one is used only when the toast carries a Sequencer note
// under its text.
constexpr double ImportedSeconds = 4.0;
constexpr double ImportedWithNoteSeconds = 6.0;

// Only ASCII whitespace counts as blank, so a non-ASCII space is not trimmed and later becomes '_'
// in a name; iswspace is never given a code point at or above 0x80.
bool IsBlank(char32_t C) { return C < 0x80 && std::iswspace(static_cast<wint_t>(C)); }

// Text for a log line: a control character (a line break, a zero byte)
// shows as \xNN instead of breaking or cutting the line.
std::string Printable(std::string_view Text) {
    std::string Result;
    for (const char C : Text) {
        const auto Byte = static_cast<unsigned char>(C);
        // Bytes at or above 0x80 pass unchanged, so UTF-8 text stays readable; only bytes below
        // 0x20 and 0x7F are escaped, e.g. "a", line feed, "b" becomes a\x0Ab.
        if (Byte >= 0x20 && Byte != 0x7f) {
            Result += C;
            continue;
        }
        char Escaped[8];
        std::snprintf(Escaped, sizeof(Escaped), "\\x%02X", static_cast<unsigned>(Byte));
        Result += Escaped;
    }
    return Result;
}

// The "/Game/" prefix is matched in any letter case and no ".." may appear: "/game/Heroes" passes,
// while "/Game" alone and "/Game/a/../b" do not.
bool IsProjectFolder(const std::string& Folder) {
    return host::starts_with_ignoring_case(Folder, "/Game/") && Folder.find("..") == std::string::npos;
}

// The folder without trailing slashes, so that the paths built from it name
// the assets the importer makes. A folder under "/Game/" that no package can
// live in (a control character, an empty segment, a character package paths
// refuse) would only fail the import: it falls back like any other.
std::string ResolveFolder(const FHalvernBridgeServer::FRequest& Request, const std::string& Name) {
    const std::string Requested = Request.query("folder");
    const std::string Fallback =
        host::assets::normalized_folder(GetDefault<UHalvernBridgeSettings>()->TargetFolder.Path);
    // An absent or non-project folder falls back silently; only a project folder that cannot hold
    // the package is logged.
    if (!IsProjectFolder(Requested)) return Fallback;
    // The check uses the package the import would make, the requested folder plus Name, so a
    // folder that passed IsProjectFolder is still refused when that package name is invalid.
    if (!host::assets::is_valid_package_name(host::assets::package_in_folder(Requested, Name))) {
        host::logf(LogHalvernBridge, host::Verbosity::Warning,
                   "The folder %s cannot hold assets; importing into %s instead.", Printable(Requested).c_str(),
                   Fallback.c_str());
        return Fallback;
    }
    // Normalized only after both checks, so a valid request's folder loses its trailing slashes
    // the same way the settings' folder does.
    return host::assets::normalized_folder(Requested);
}

bool IsOne(const std::string& Value) { return Value == "1"; }

// Three modes: without bMesh only animations are imported onto Target; a character (bMesh without
// bGear) imports mesh, materials, textures and animations with no skeleton given, so the importer
// makes its own; gear (bGear, which the caller turns into bMesh too) imports mesh, materials and
// textures onto Target with no animations. Static meshes are never imported.
std::shared_ptr<host::interchange::GenericAssetsPipeline> MakePipeline(const std::string& Name, bool bMesh, bool bGear,
                                                                       const std::shared_ptr<Skeleton>& Target) {
    auto Pipeline = std::make_shared<host::interchange::GenericAssetsPipeline>();
    const bool bCharacter = bMesh && !bGear;
    Pipeline->asset_name = Name;
    Pipeline->common_skeletal_meshes_and_animations.import_only_animations = !bMesh;
    Pipeline->common_skeletal_meshes_and_animations.skeleton = bCharacter ? nullptr : Target;
    Pipeline->meshes.import_static_meshes = false;
    Pipeline->meshes.import_skeletal_meshes = bMesh;
    Pipeline->materials.import_materials = bMesh;
    Pipeline->materials.textures.import_textures = bMesh;
    Pipeline->animations.import_animations = !bGear;
    Pipeline->animations.import_bone_tracks = true;
    return Pipeline;
}

// Empties every component in a level that shows Mesh, so the import can
// replace it, and remembers each one to give it a mesh back afterwards.
void HoldComponentsShowing(const std::shared_ptr<SkeletalMesh>& Mesh, std::vector<FHeldComponent>& Held) {
    using host::world::WorldKind;
    // Walks every skeletal mesh component of the editor world, skipping those with no owner, owned
    // by a template or in a preview world; each held entry keeps component, leader and old mesh as
    // weak references, so a component deleted during the import is just skipped later.
    for (const auto& Component : host::world::world().all_skeletal_mesh_components()) {
        const auto Owner = Component->owner();
        if (!Owner || Owner->is_template() || Owner->world_kind() == WorldKind::Preview) continue;
        if (Component->skeletal_mesh() != Mesh) continue;
        Held.push_back({Component, Component->leader_pose_component, Mesh});
        // The leader is cleared before the mesh is emptied; GiveHeldComponentsTheirMesh restores
        // it from the held entry.
        Component->leader_pose_component.reset();
        Component->set_skeletal_mesh(nullptr);
    }
}

// Each still-live held component gets NewMesh, or its old mesh when NewMesh is null (the import
// made no mesh, or the server was gone); its leader comes back only if that leader still exists.
void GiveHeldComponentsTheirMesh(const std::vector<FHeldComponent>& Held,
                                 const std::shared_ptr<SkeletalMesh>& NewMesh) {
    for (const auto& Entry : Held) {
        const auto Component = Entry.Component.lock();
        if (!Component) continue;
        Component->set_skeletal_mesh(NewMesh ? NewMesh : Entry.OldMesh.lock(), false);
        if (const auto Leader = Entry.Leader.lock()) Component->leader_pose_component = Leader;
    }
}

// The text of the first message flagged as an error, in the importer's order; empty when none is.
std::string FirstErrorOf(const std::vector<host::interchange::ImportMessage>& Messages) {
    for (const auto& Message : Messages) {
        if (Message.error) return Message.text;
    }
    return {};
}

// Order decides the label: an animation is "animation" even in a gear import, and a mesh from a
// gear import is "gear" before it can be "character"; anything else is "asset".
const char* KindOf(const std::shared_ptr<Object>& Main, bool bGear) {
    if (std::dynamic_pointer_cast<AnimSequence>(Main)) return "animation";
    if (bGear) return "gear";
    if (std::dynamic_pointer_cast<SkeletalMesh>(Main)) return "character";
    return "asset";
}

void ShowImportedToast(const std::string& Name, bool bAdded, const FHalvernSequencerPlacement& Placement,
                       const host::Text& SequencerError) {
    host::ui::NotificationInfo Info;
    Info.use_success_fail_icons = true;
    Info.state = host::ui::CompletionState::Success;
    Info.expire_duration = ImportedSeconds;
    // When the animation went into Sequencer the toast names the character and frame; otherwise a
    // Sequencer error, if any, shows as sub-text and keeps the toast up longer.
    if (bAdded) {
        Info.text = host::format_text(
            LOCTEXT("ImportedAdded", "Halvern: imported {0} and added it to {1} in Sequencer at frame {2}"),
            {Name, Placement.CharacterName, host::FormatArgument::ungrouped(Placement.Frame)});
    } else {
        Info.text = host::format_text(LOCTEXT("Imported", "Halvern: imported {0}"), {Name});
        if (!SequencerError.empty()) {
            Info.sub_text = SequencerError;
            Info.expire_duration = ImportedWithNoteSeconds;
        }
    }
    host::ui::notifications().add_notification(std::move(Info));
}

}  // namespace

std::string SanitizeImportName(std::string_view Name) {
    return SanitizeAssetName(Name, DefaultName, MaxNameCharacters);
}

// Decodes UTF-8 into code points, trims ASCII whitespace at both ends, then maps each remaining
// code point to one byte: ASCII letters, digits, '_' and '-' stay, everything else becomes '_'.
// The cap counts code points, so the result never exceeds MaxCharacters bytes. Example: "  Hé llo
// " trims to "Hé llo" and becomes "H__llo"; an empty or all-blank name yields Fallback.
std::string SanitizeAssetName(std::string_view Name, std::string_view Fallback, std::size_t MaxCharacters) {
    const std::vector<host::CodePoint> Points = host::decode_utf8(Name);
    auto IsCharacter = [](const host::CodePoint& Point) { return !IsBlank(Point.value); };
    auto First = std::find_if(Points.begin(), Points.end(), IsCharacter);
    auto Last = std::find_if(Points.rbegin(), Points.rend(), IsCharacter);
    std::string Result;
    std::size_t Characters = 0;
    // Last.base() points just past the final non-blank code point; when every code point is blank
    // First is already end, so the loop never runs.
    for (auto It = First; It != Points.end() && It < Last.base() && Characters < MaxCharacters; ++It, ++Characters) {
        const char32_t C = It->value;
        const bool bKept = C < 0x80 && (std::iswalnum(static_cast<wint_t>(C)) || C == '_' || C == '-');
        Result += bKept ? static_cast<char>(C) : '_';
    }
    return Result.empty() ? std::string(Fallback) : Result;
}

std::filesystem::path ImportTempDir() { return host::project().saved_dir() / "HalvernBridge"; }

// Query flags rootMotion, gear and mesh count only when exactly "1", and gear forces mesh;
// skeleton defaults to the settings' target Skeleton. A refused request is answered here through
// OnComplete, an accepted one later by FinishImport.
void FHalvernBridgeServer::HandleImport(const FRequest& Request, const FOnComplete& OnComplete) {
    const std::string Origin = Request.header("Origin");
    const UHalvernBridgeSettings* Settings = GetDefault<UHalvernBridgeSettings>();
    const std::string Name = SanitizeImportName(Request.query("name", DefaultName));
    const bool bRootMotion = IsOne(Request.query("rootMotion", "0"));
    const bool bGear = IsOne(Request.query("gear", "0"));
    const bool bMesh = bGear || IsOne(Request.query("mesh", "0"));
    const std::string Folder = ResolveFolder(Request, Name);
    const std::string SkeletonPath = Request.query("skeleton", Settings->TargetSkeleton.to_string());

    if (Request.body.size() > MaxImportBytes) {
        SendError(Origin, OnComplete, 413, "The .glb is too large.");
        return;
    }
    // A .glb starts with a 12-byte header whose first four bytes are "glTF", so a shorter body or
    // other magic gets 400.
    if (Request.body.size() < 12 || !std::equal(Request.body.begin(), Request.body.begin() + 4, "glTF")) {
        SendError(Origin, OnComplete, 400, "The request body is not a .glb file.");
        return;
    }
    // Only a JSON chunk length that the header declares is checked; when DeclaredJsonChunkLength
    // yields nothing, the body goes on to the importer.
    if (const auto JsonBytes = DeclaredJsonChunkLength(Request.body); JsonBytes && *JsonBytes > MaxImportJsonBytes) {
        SendError(Origin, OnComplete, 413, "The .glb's JSON part is too large (more than 64 MiB).");
        return;
    }
    // A character's extras come from the importer, which reads the file's
    // JSON on its worker anyway.
    const bool bCharacter = bMesh && !bGear;
    std::shared_ptr<Skeleton> Target;
    // Animations and gear must bind to an existing Skeleton; a character brings its own, so
    // SkeletonPath is not looked up for it.
    if (!bCharacter) {
        Target = host::assets::asset_registry().find_as<Skeleton>(SkeletonPath);
        if (!Target) {
            SendError(Origin, OnComplete, 404,
                      bGear ? "Gear needs its character's Skeleton, and " + SkeletonPath + " is not in the project."
                            : "Target skeleton not found: " + SkeletonPath +
                                  ". Set it in Editor Preferences > Plugins > Halvern Bridge.");
            return;
        }
    }
    host::make_directories(ImportTempDir());
    const std::filesystem::path File = ImportTempDir() / (Name + ".glb");
    // The import reads this request's own bytes: a later import of the same
    // name rewrites the file, perhaps before this one is read. The file is
    // kept for the user (the last body of a name), so it need not wait for
    // the disk.
    auto Body = std::make_shared<const std::vector<std::uint8_t>>(Request.body);
    if (!host::write_file_atomic(File, *Body, host::Durability::Scratch)) {
        SendError(Origin, OnComplete, 500, "Could not write " + File.string());
        return;
    }
    auto Held = std::make_shared<std::vector<FHeldComponent>>();
    if (bMesh) {
        // The importer names package and object after Name: folder "/Game/Halvern" with name
        // "Hero" gives "/Game/Halvern/Hero.Hero".
        const std::string TargetPath = Folder + "/" + Name + "." + Name;
        if (const auto Existing = host::assets::asset_registry().find_as<SkeletalMesh>(TargetPath)) {
            // Editors on the old mesh are closed and components showing it are emptied before the
            // import starts; they get a mesh back in FinishImport, or in the posted callback if
            // the server is gone.
            host::world::world().asset_editors.close_all_editors_for_asset(TargetPath);
            HoldComponentsShowing(Existing, *Held);
        }
    }

    // The empty initializers are Extras, Imported and FirstProblem, which the importer's callback
    // fills in.
    FImportJob Job{GetWeakHandle(),
                   Origin,
                   OnComplete,
                   Name,
                   bRootMotion,
                   Settings->bOpenAfterImport,
                   Settings->bSyncContentBrowser,
                   MakePipeline(Name, bMesh, bGear, Target),
                   bGear,
                   {},
                   Held,
                   {},
                   {}};
    host::logf(LogHalvernBridge, host::Verbosity::Log, "Importing %s -> %s (%s)", File.c_str(), Folder.c_str(),
               bMesh ? "character" : "animation");
    host::interchange::ImportAssetParameters Parameters;
    // The job keeps the same pipeline object the importer runs with.
    Parameters.pipeline = Job.Pipeline;
    const auto Result = host::interchange::interchange_manager().import_asset_async(
        Folder, host::interchange::InterchangeManager::create_source_data(File, std::move(Body)), Parameters);
    // The importer may finish on any thread: collect what it made, then finish
    // on the game thread.
    Result->on_done([Job, bCharacter, Weak = std::weak_ptr<host::interchange::ImportResult>(Result)]() mutable {
        if (const auto Done = Weak.lock()) {
            Job.Imported = Done->imported_objects();
            Job.FirstProblem = FirstErrorOf(Done->messages());
            if (bCharacter) Job.Extras = FindCharacterExtras(Done->node_extras());
        }
        host::main_loop().post([Job]() mutable {
            if (const auto Server = Job.Server.lock()) {
                Server->FinishImport(std::move(Job));
                return;
            }
            // The module has shut down: nothing is left to answer or list the
            // import, but the components it emptied get their mesh back.
            GiveHeldComponentsTheirMesh(*Job.Held, nullptr);
        });
    });
}

// The main asset is the last animation imported, else the last Skeletal Mesh, else the first other
// object: [Material, Mesh, Anim] gives Anim, [Material, Texture] gives Material. Every live
// object's path also goes into the reply's assets list.
void FHalvernBridgeServer::FinishImport(FImportJob Job) {
    host::assets::AssetRegistry& Registry = host::assets::asset_registry();
    std::shared_ptr<Object> Main;
    host::Json Assets = host::Json::array();
    for (const auto& Weak : Job.Imported) {
        const auto Imported = Weak.lock();
        if (!Imported) continue;
        Assets.push_back(Imported->object_path());
        if (const auto Animation = std::dynamic_pointer_cast<AnimSequence>(Imported)) {
            // Each animation gets the request's root motion flag and a default root lock, and its
            // package is marked dirty so the change is saved.
            Animation->enable_root_motion = Job.bRootMotion;
            Animation->root_motion_root_lock = host::assets::RootMotionRootLock{};
            Registry.mark_package_dirty(*Animation);
            Main = Imported;
        } else if (std::dynamic_pointer_cast<SkeletalMesh>(Imported)) {
            if (!std::dynamic_pointer_cast<AnimSequence>(Main)) Main = Imported;
        } else if (!Main) {
            Main = Imported;
        }
    }
    const auto MainMesh = std::dynamic_pointer_cast<SkeletalMesh>(Main);
    // Done before the error check, so held components get their old mesh back even when nothing
    // was imported.
    GiveHeldComponentsTheirMesh(*Job.Held, MainMesh);
    if (!Main) {
        // The user of the web app cannot see the editor's log: the reply
        // carries the importer's first reason too.
        std::string Message = "Interchange imported nothing. Check the Output Log (LogInterchangeEngine).";
        if (!Job.FirstProblem.empty()) Message += " First problem: " + Job.FirstProblem;
        SendError(Job.Origin, Job.OnComplete, 500, Message);
        return;
    }
    if (MainMesh) {
        if (!Job.Extras.empty()) {
            Registry.package_metadata(MainMesh->package_name()).set_value(*MainMesh, CharacterExtrasKey, Job.Extras);
            Registry.mark_package_dirty(*MainMesh);
        }
        const host::Vector3& Extent = MainMesh->imported_bounds.box_extent;
        // Box extent is half the size on each axis, hence the doubling in the log.
        host::logf(LogHalvernBridge, host::Verbosity::Log,
                   "Imported %s: %.0f x %.0f x %.0f cm (%d held components given the new mesh)", Job.Name.c_str(),
                   Extent.x * 2, Extent.y * 2, Extent.z * 2, static_cast<int>(Job.Held->size()));
    }
    // Newest first, trimmed to MaxRecentImports entries.
    RecentImports.insert(RecentImports.begin(), FRecentImport{Job.Name, Main->object_path(), KindOf(Main, Job.bGear)});
    if (RecentImports.size() > MaxRecentImports) RecentImports.resize(MaxRecentImports);
    ++ImportCount;

    bool bAdded = false;
    FHalvernSequencerPlacement Placement;
    host::Text SequencerError;
    const auto MainAnimation = std::dynamic_pointer_cast<AnimSequence>(Main);
    // Only an animation can be added to Sequencer, and only with the setting on;
    // AddImportedAnimationToSequencer fills Placement and SequencerError.
    if (MainAnimation && GetDefault<UHalvernBridgeSettings>()->bAddToSequencer) {
        bAdded = AddImportedAnimationToSequencer(MainAnimation, Placement, SequencerError);
    }
    if (Job.bSyncContentBrowser) host::world::world().content_browser.sync_browser_to_objects({Main->object_path()});
    // An editor is opened only when the asset did not go into Sequencer.
    if (!bAdded && Job.bOpenAfterImport) host::world::world().asset_editors.open_editor_for_asset(Main->object_path());
    ShowImportedToast(Job.Name, bAdded, Placement, SequencerError);

    host::Json Reply{{"ok", true}, {"asset", Main->object_path()}, {"assets", std::move(Assets)}};
    // The sequencer field appears only when the animation was added.
    if (bAdded) Reply["sequencer"] = {{"character", Placement.CharacterName}, {"frame", Placement.Frame}};
    SendJson(Job.Origin, Job.OnComplete, 200, Reply);
}

#undef LOCTEXT_NAMESPACE
