/*
 * Keeps the outbox, the list of .glb files exported from the editor for the web app to fetch, plus
 * the editor commands that fill it or put gear on characters. ExportAssetsToOutbox exports each
 * supported asset into OutboxDir under a fresh GUID name, writes stored character extras into a
 * character's file, replaces any older item of the same asset path and appends the new item to
 * Outbox. HandleOutbox serves that list: a non-POST request lists items or streams one by id, a
 * POST exports the Sequencer-linked character or removes items by id. SendAssets and its front
 * ends turn export results into toasts; WearGear attaches selected gear meshes to selected actors
 * inside one undoable transaction.
 */
#include "HalvernBridgeOutbox.h"

#include "HalvernBridgeEditor.h"
#include "HalvernBridgeImport.h"
#include "HalvernBridgeLog.h"
#include "HalvernBridgeServer.h"
#include "HalvernBridgeSettings.h"
#include "HalvernGlb.h"
#include "HalvernSequencerLink.h"

#include "Host/Assets/Assets.h"
#include "Host/Core/Files.h"
#include "Host/Core/Guid.h"
#include "Host/Core/Strings.h"
#include "Host/Core/Transactions.h"
#include "Host/GltfExport/GltfExporter.h"
#include "Host/Ui/Notifications.h"
#include "Host/World/World.h"
#include "Host/World/WorldUndo.h"

#include <algorithm>
#include <system_error>

#define LOCTEXT_NAMESPACE "HalvernBridge"

namespace {

using host::assets::AnimSequence;
using host::assets::Object;
using host::assets::SkeletalMesh;
using host::assets::StaticMesh;
using host::world::SkeletalMeshComponent;

// Content type sent with each fetched outbox file, the standard media type of binary glTF.
constexpr const char* GlbContentType = "model/gltf-binary";
constexpr double SendToastSeconds = 8.0;

// Deletes a file of the outbox; a file already gone is no matter.
void DeleteOutboxFile(const std::filesystem::path& File) {
    // The error code overload keeps remove from throwing; a missing file or a failed delete is
    // ignored.
    std::error_code Ignored;
    std::filesystem::remove(File, Ignored);
}

// The export's options for this bridge: the exporter's defaults, without
// the camera, light and project data that a scene viewer wants and Halvern
// does not (the bridge writes its own extras).
host::gltf_export::ExportOptions MakeExportOptions() {
    host::gltf_export::ExportOptions Options;
    Options.export_cameras = false;
    Options.export_lights = false;
    Options.export_package_metadata = false;
    return Options;
}

// The character extras kept with a character imported from Halvern; empty for none.
std::string CharacterExtrasOf(const Object& Asset) {
    // Empty when the package has no metadata, or no value under CharacterExtrasKey for this
    // object.
    const auto* Metadata = host::assets::asset_registry().find_package_metadata(Asset.package_name());
    if (Metadata == nullptr) return {};
    return Metadata->find_value(Asset, CharacterExtrasKey).value_or(std::string());
}

// Where a character is exported before its extras go in: beside its item's file.
std::filesystem::path ExportedWithoutExtras(const std::filesystem::path& File) {
    // "abc.glb" becomes "abc.glb.exported", in the same outbox folder.
    std::filesystem::path Exported = File;
    Exported += ".exported";
    return Exported;
}

// Makes File from the export at Exported with the character extras in it.
// The export stays until File exists: when the extras cannot go in, it
// becomes File as it is. False only when File could not be made at all.
bool MoveInWithExtras(const std::filesystem::path& Exported, const std::filesystem::path& File,
                      const std::string& Extras) {
    std::vector<std::uint8_t> Bytes;
    std::error_code Error;
    // All three steps must succeed (read the export, insert the extras with WriteCharacterExtras,
    // write File atomically) before the export is deleted.
    if (host::read_file(Exported, Bytes) && WriteCharacterExtras(Bytes, Extras) &&
        host::write_file_atomic(File, Bytes, host::Durability::Scratch)) {
        std::filesystem::remove(Exported, Error);
        return true;
    }
    // Any failure above falls back to renaming the export to File, so the item still gets its
    // file, without extras; if even that fails the export is deleted and false tells the caller no
    // file exists.
    std::filesystem::rename(Exported, File, Error);
    if (!Error) return true;
    DeleteOutboxFile(Exported);
    return false;
}

// "Could not export Hero to .glb: reason", or "... to .glb." without one.
std::string ExportErrorText(const std::string& Name, const host::gltf_export::ExportMessages& Messages) {
    if (Messages.errors.empty()) return "Could not export " + Name + " to .glb.";
    return "Could not export " + Name + " to .glb: " + Messages.errors.front();
}

// The Skeletal Mesh of the character that the Sequencer link follows, or none.
std::shared_ptr<SkeletalMesh> FindLinkedCharacter() {
    const FHalvernSequencerLink& Link = FHalvernSequencerLink::Get();
    // Null whenever the link is inactive, whatever character it last named.
    return Link.IsActive() ? Link.GetCharacter() : nullptr;
}

// The selected assets that are Skeletal Meshes, in selection order.
std::vector<std::shared_ptr<SkeletalMesh>> SelectedGear() {
    std::vector<std::shared_ptr<SkeletalMesh>> Gear;
    const auto& Registry = host::assets::asset_registry();
    // Selected assets that the registry cannot give as Skeletal Meshes are dropped; the rest keep
    // selection order.
    for (const auto& Asset : host::world::world().content_browser.selected_assets(Registry)) {
        if (auto Mesh = Registry.find_as<SkeletalMesh>(Asset.object_path())) Gear.push_back(std::move(Mesh));
    }
    return Gear;
}

// The component of the actor that the gear goes on: the first skeletal mesh
// component that follows no leader (one that does is gear itself), shows a
// mesh, and whose mesh is on the gear's Skeleton.
std::shared_ptr<SkeletalMeshComponent> FindBodyComponent(const host::world::Actor& Actor, const SkeletalMesh& Gear) {
    // The leader check comes first: a component that follows another's pose counts as worn gear
    // and is never picked as the body, even on the right Skeleton. A component with no mesh is
    // passed over.
    for (const auto& Component : Actor.skeletal_mesh_components()) {
        if (Component->leader_pose_component.lock()) continue;
        const auto Mesh = Component->skeletal_mesh();
        if (Mesh && Mesh->skeleton == Gear.skeleton) return Component;
    }
    return nullptr;
}

// A new component of the actor showing the gear, attached to the body and
// following its pose, recorded in the open transaction.
void AttachGear(host::world::Actor& Actor, const std::shared_ptr<SkeletalMeshComponent>& Body,
                const std::shared_ptr<SkeletalMesh>& Gear) {
    // The component's name comes from the gear mesh's name, made unique on the actor. It is
    // recorded with the transaction right after it is added, before its mesh, parent and leader
    // are set; WearGear keeps the transaction open around every call.
    auto Component = Actor.add_component<SkeletalMeshComponent>(Actor.unique_component_name(Gear->name()));
    host::world::record_added_component(host::transactions(), Actor, Component);
    Component->set_skeletal_mesh(Gear, false);
    Component->attach_parent = Body;
    Component->is_instance_component = true;
    Component->leader_pose_component = Body;
}

// The link and forLink keys are written only when true, so a client sees them absent rather than
// false; time goes out as ISO 8601.
host::Json ItemJson(const FOutboxItem& Item) {
    host::Json Json{{"id", Item.Id},           {"name", Item.Name},   {"kind", Item.Kind},
                    {"asset", Item.AssetPath}, {"bytes", Item.Bytes}, {"time", Item.Time.to_iso8601()}};
    if (Item.bLink) Json["link"] = true;
    if (Item.bForLink) Json["forLink"] = true;
    return Json;
}

}  // namespace

std::string OutboxKindOf(const Object& Asset) {
    // A Skeletal Mesh is tested first; ExportAssetsToOutbox keys on these strings, and empty means
    // the asset is not sent.
    if (dynamic_cast<const SkeletalMesh*>(&Asset) != nullptr) return "character";
    if (dynamic_cast<const AnimSequence*>(&Asset) != nullptr) return "animation";
    if (dynamic_cast<const StaticMesh*>(&Asset) != nullptr) return "mesh";
    return {};
}

// Repeats the last path segment as object name: "/Game/Chars/Hero" gives "/Game/Chars/Hero.Hero";
// a path with no '/' uses all of it ("Hero" gives "Hero.Hero"), and a path already holding a '.'
// is returned as is.
std::string ObjectPathOf(const std::string& Path) {
    if (Path.find('.') != std::string::npos) return Path;
    return Path + "." + Path.substr(Path.rfind('/') + 1);
}

void FHalvernBridgeServer::HandleOutbox(const FRequest& Request, const FOnComplete& OnComplete) {
    const std::string Origin = Request.header("Origin");
    // Every verb other than POST reads: with an id it streams that item's file, without one it
    // lists all items.
    if (Request.verb != host::http::Verb::Post) {
        const std::string Id = Request.query("id");
        if (!Id.empty()) {
            FetchOutboxItem(Origin, Id, OnComplete);
            return;
        }
        host::Json Items = host::Json::array();
        for (const FOutboxItem& Item : Outbox) Items.push_back(ItemJson(Item));
        SendJson(Origin, OnComplete, 200, host::Json{{"ok", true}, {"items", std::move(Items)}});
        return;
    }
    // A POST with character=link (any case) exports the linked character; any other POST removes
    // items by the id in "remove", answering removed 0 when it is empty or unknown.
    if (host::equals_ignoring_case(Request.query("character"), "link")) {
        ExportLinkedCharacter(Origin, OnComplete);
        return;
    }
    const std::int32_t Removed = RemoveOutboxItemsById(Request.query("remove"));
    SendJson(Origin, OnComplete, 200, host::Json{{"ok", true}, {"removed", Removed}});
}

void FHalvernBridgeServer::FetchOutboxItem(const std::string& Origin, const std::string& Id,
                                           const FOnComplete& OnComplete) const {
    // The Id only ever selects an item: the file read is the item's own, in the outbox.
    const auto Item = std::find_if(Outbox.begin(), Outbox.end(),
                                   [&](const FOutboxItem& Each) { return host::equals_ignoring_case(Each.Id, Id); });
    // Sent from the file as it is now, without reading it into memory.
    auto Response = Item == Outbox.end() ? nullptr : FResponse::create_from_file(Item->File, GlbContentType);
    // No matching item, and a response that could not be made from its file, both get 404.
    if (!Response) {
        SendError(Origin, OnComplete, 404, "That item is no longer waiting in Unreal.");
        return;
    }
    AddCorsHeaders(Origin, *Response);
    OnComplete(std::move(Response));
}

void FHalvernBridgeServer::ExportLinkedCharacter(const std::string& Origin, const FOnComplete& OnComplete) {
    const std::shared_ptr<SkeletalMesh> Character = FindLinkedCharacter();
    if (!Character) {
        SendError(Origin, OnComplete, 404, "Nothing linked has a character in Unreal.");
        return;
    }
    std::string Error;
    const host::assets::AssetData Asset{Character->package_name(), Character->name(), Character->class_path(), {}};
    // When no item was added, the reply carries the last error ExportAssetsToOutbox reported.
    if (ExportAssetsToOutbox({Asset}, Error) == 0) {
        SendError(Origin, OnComplete, 500, Error);
        return;
    }
    const std::string Path = Character->object_path();
    // The new item is found by its asset path and flagged forLink; the reply's id stays empty if
    // no item has that path.
    const auto Item = std::find_if(Outbox.begin(), Outbox.end(), [&](const FOutboxItem& Each) {
        return host::equals_ignoring_case(Each.AssetPath, Path);
    });
    std::string Id;
    if (Item != Outbox.end()) {
        Item->bForLink = true;
        Id = Item->Id;
    }
    SendJson(Origin, OnComplete, 200, host::Json{{"ok", true}, {"id", Id}, {"name", Character->name()}});
}

// Sets bLink on items whose asset path matches and clears it on every other item; returns the Id
// of the last match, or empty when none matched.
std::string FHalvernBridgeServer::MarkLinked(const std::string& AssetPath) {
    std::string Id;
    for (FOutboxItem& Item : Outbox) {
        Item.bLink = host::equals_ignoring_case(Item.AssetPath, AssetPath);
        if (Item.bLink) Id = Item.Id;
    }
    return Id;
}

void FHalvernBridgeServer::RemoveOutboxItemsByPath(const std::string& AssetPath) {
    // Each dropped item's file is deleted as the item leaves Outbox; paths are compared ignoring
    // case.
    std::erase_if(Outbox, [&](const FOutboxItem& Item) {
        if (!host::equals_ignoring_case(Item.AssetPath, AssetPath)) return false;
        DeleteOutboxFile(Item.File);
        return true;
    });
}

std::int32_t FHalvernBridgeServer::RemoveOutboxItemsById(const std::string& Id) {
    // An empty id removes nothing; otherwise returns how many items were dropped.
    if (Id.empty()) return 0;
    const auto Removed = std::erase_if(Outbox, [&](const FOutboxItem& Item) {
        if (!host::equals_ignoring_case(Item.Id, Id)) return false;
        DeleteOutboxFile(Item.File);
        return true;
    });
    return static_cast<std::int32_t>(Removed);
}

std::int32_t FHalvernBridgeServer::ExportAssetsToOutbox(const std::vector<host::assets::AssetData>& Assets,
                                                        std::string& OutError) {
    host::make_directories(OutboxDir());
    host::gltf_export::ExportOptions Options = MakeExportOptions();
    auto& Registry = host::assets::asset_registry();
    std::int32_t Count = 0;
    for (const auto& Asset : Assets) {
        // Assets the registry cannot find, or whose kind OutboxKindOf does not name, are skipped
        // without touching OutError.
        const std::shared_ptr<Object> Loaded = Registry.find(Asset.object_path());
        if (!Loaded) continue;
        const std::string Kind = OutboxKindOf(*Loaded);
        if (Kind.empty()) continue;
        // Options is shared by the whole loop, so this is set again for each asset: only
        // non-animation assets export a preview mesh.
        Options.export_preview_mesh = Kind != "animation";

        FOutboxItem Item;
        // A fresh GUID names both item and file, so re-sending an asset gives it a new id and a
        // new file.
        Item.Id = host::Guid::create().to_string();
        Item.Name = Loaded->name();
        Item.Kind = Kind;
        Item.AssetPath = Loaded->object_path();
        Item.Time = host::DateTime::utc_now();
        Item.File = OutboxDir() / (Item.Id + ".glb");

        const std::string Extras = Kind == "character" ? CharacterExtrasOf(*Loaded) : std::string();
        // Only a character with stored extras exports to the side file first; every other asset is
        // written straight to Item.File.
        const std::filesystem::path Exported = Extras.empty() ? Item.File : ExportedWithoutExtras(Item.File);
        host::gltf_export::ExportMessages Messages;
        // Success needs both the exporter's result and the file existing on disk.
        const bool bExported = host::gltf_export::export_to_gltf({*Loaded}, Exported, Options, Messages) &&
                               std::filesystem::exists(Exported);
        if (!bExported) {
            // OutError keeps only the latest failure, and later assets are still tried.
            OutError = ExportErrorText(Item.Name, Messages);
            host::log(LogHalvernBridge, host::Verbosity::Warning, OutError);
            continue;
        }
        for (const std::string& Warning : Messages.warnings) {
            host::logf(LogHalvernBridge, host::Verbosity::Log, "glTF export of %s: %s", Item.Name.c_str(),
                       Warning.c_str());
        }
        // An item is listed only with its file.
        if (!Extras.empty() && !MoveInWithExtras(Exported, Item.File, Extras)) {
            OutError = "Could not write " + Item.File.string();
            host::log(LogHalvernBridge, host::Verbosity::Warning, OutError);
            continue;
        }
        std::error_code SizeError;
        const auto Size = std::filesystem::file_size(Item.File, SizeError);
        // A size that cannot be read is listed as 0 bytes.
        Item.Bytes = SizeError ? 0 : static_cast<std::int64_t>(Size);
        // The older item of the same asset, and its file, are dropped only once the new file
        // exists, so a failed re-send leaves the previous item listed.
        RemoveOutboxItemsByPath(Item.AssetPath);
        host::logf(LogHalvernBridge, host::Verbosity::Log, "Sent %s to Halvern (%s, %lld bytes)",
                   Item.AssetPath.c_str(), Item.Kind.c_str(), static_cast<long long>(Item.Bytes));
        Outbox.push_back(std::move(Item));
        ++Count;
    }
    return Count;
}

void FHalvernBridgeEditorModule::SendAssets(const std::vector<host::assets::AssetData>& Assets) {
    host::ui::NotificationInfo Info;
    Info.expire_duration = SendToastSeconds;
    Info.use_success_fail_icons = true;
    // The toast starts as a failure and is switched to success only once something was sent.
    Info.state = host::ui::CompletionState::Fail;
    if (!Server.IsRunning()) {
        Info.text = LOCTEXT("SendNoBridge", "Start the bridge first: Tools > Halvern Bridge.");
        host::ui::notifications().add_notification(std::move(Info));
        return;
    }
    std::string Error;
    const std::int32_t Count = Server.ExportAssetsToOutbox(Assets, Error);
    // With nothing sent, the toast shows the last export error, or a hint when no asset was of a
    // supported kind.
    if (Count == 0) {
        Info.text = host::Text::from_string(
            Error.empty() ? "Nothing to send: pick a Skeletal Mesh, Animation Sequence or Static Mesh." : Error);
        host::ui::notifications().add_notification(std::move(Info));
        return;
    }
    // One asset asked for and one sent shows its name, read from the item just appended; otherwise
    // a count such as "3 assets". When some failed, the last error is appended after the sentence.
    const host::Text What =
        Assets.size() == 1 && Count == 1
            ? host::Text::from_string(Server.GetOutbox().back().Name)
            : host::format_text(LOCTEXT("SentN", "{0} {0}|plural(one=asset,other=assets)"), {Count});
    Info.text = host::format_text(LOCTEXT("Sent", "Sent {0} to Halvern: it shows up in Halvern in a moment.{1}"),
                                  {What, Error.empty() ? std::string() : " " + Error});
    Info.state = host::ui::CompletionState::Success;
    const std::string& LastOrigin = Server.GetLastOrigin();
    // The Open Halvern button uses the origin of the last request the server saw, else the
    // settings' site origin, with "/?from=unreal" added.
    const std::string Url =
        (LastOrigin.empty() ? std::string(UHalvernBridgeSettings::SiteOrigin) : LastOrigin) + "/?from=unreal";
    Info.buttons.push_back({LOCTEXT("OpenHalvern", "Open Halvern"), host::Text::from_string(Url), [Url] {
                                // The module is looked up only when the button is clicked, so a
                                // click after it is gone does nothing.
                                if (auto* Module = FHalvernBridgeEditorModule::Get()) Module->OpenSite(Url);
                            }});
    host::ui::notifications().add_notification(std::move(Info));
}

void FHalvernBridgeEditorModule::SendSelectedAssets() {
    SendAssets(host::world::world().content_browser.selected_assets(host::assets::asset_registry()));
}

void FHalvernBridgeEditorModule::RunSendToHalvernCommand(const std::vector<std::string>& Args) {
    std::vector<host::assets::AssetData> Assets;
    for (const std::string& Arg : Args) {
        // Arguments may be package or object paths; unknown ones are logged and skipped, and an
        // empty list still reaches SendAssets, which shows the nothing-to-send toast.
        const std::string Path = ObjectPathOf(Arg);
        if (auto Asset = host::assets::asset_registry().get_asset_by_object_path(Path)) {
            Assets.push_back(std::move(*Asset));
        } else {
            host::logf(LogHalvernBridge, host::Verbosity::Warning, "No asset at %s", Path.c_str());
        }
    }
    SendAssets(Assets);
}

void FHalvernBridgeEditorModule::WearGear() {
    const auto Gear = SelectedGear();
    if (Gear.empty()) {
        ShowResult(LOCTEXT("WearNoGear",
                           "Select the gear in the Content Browser (a Skeletal Mesh) and the characters in "
                           "the level, then Wear."),
                   false);
        return;
    }
    std::int32_t Worn = 0;
    std::int32_t Skipped = 0;
    {
        // One transaction covers every attachment, so a single undo removes all added gear; it
        // closes at the end of this block, before viewports redraw and the result shows.
        const host::ScopedTransaction Transaction(host::transactions(),
                                                  LOCTEXT("WearTransaction", "Wear gear from Halvern").to_string());
        // Each selected actor is tried with each gear piece: 2 actors and 3 pieces, with only the
        // first actor on the gear's Skeleton, give Worn 3 and Skipped 3.
        for (const auto& Actor : host::world::world().selected_actors()) {
            for (const auto& Piece : Gear) {
                const auto Body = FindBodyComponent(*Actor, *Piece);
                if (!Body) {
                    ++Skipped;
                    continue;
                }
                AttachGear(*Actor, Body, Piece);
                ++Worn;
            }
        }
    }
    if (Worn == 0) {
        ShowResult(LOCTEXT("WornNone",
                           "Select a character in the level on the gear's Skeleton (the gear goes on the "
                           "body that shares it)."),
                   false);
        return;
    }
    host::world::world().redraw_level_viewports(true);
    const host::Text SkippedNote =
        Skipped > 0 ? LOCTEXT("WornSkipped", " Some characters are on another Skeleton and were left as they were.")
                    : host::Text::from_string({});
    // Worn fills both {0} and {1}, so one count drives both plurals; SkippedNote is empty when
    // nothing was skipped.
    ShowResult(host::format_text(LOCTEXT("Worn",
                                         "{0} {0}|plural(one=piece of gear is,other=pieces of gear are) on, "
                                         "following {1}|plural(one=its character,other=their characters).{2}"),
                                 {Worn, Worn, SkippedNote}),
               true);
}

#undef LOCTEXT_NAMESPACE
