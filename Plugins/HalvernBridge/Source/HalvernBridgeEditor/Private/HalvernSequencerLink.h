#pragma once
// What the web app follows in the editor, and the link document it long-polls:
// the web app sends the serial of the last document it saw and is answered as
// soon as something changes, or after at most one second.
#include "Host/Assets/Assets.h"
#include "Host/Assets/SaveSubstitutions.h"
#include "Host/Core/Guid.h"
#include "Host/Core/Math.h"
#include "Host/Core/Text.h"
#include "Host/Core/Ticker.h"
#include "Host/Core/Transactions.h"
#include "Host/Json/Json.h"
#include "Host/Sequencer/MovieScene.h"
#include "Host/World/Components.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FHalvernLiveLinkSource;

enum class EHalvernLinkKind : std::uint8_t { Section = 0, Asset = 1 };

// A character's own animation setup, as a section link found it: what
// ending the link gives it back.
struct FHalvernCharacterSetup {
    std::weak_ptr<host::world::SkeletalMeshComponent> Component;
    std::string AnimClass;
    host::world::AnimationMode AnimMode = host::world::AnimationMode::AnimationBlueprint;
    bool bUpdateInEditor = false;
};

// A parked "clock" request.
struct FHalvernClockWaiter {
    std::function<void(const host::Json& Document)> Reply;
    std::uint32_t Serial = 0;
    double Deadline = 0.0;
    std::uint32_t TargetsVersion = 0;
};

class FHalvernSequencerLink {
public:
    using FReply = std::function<void(const host::Json& Document)>;

    // The one link object. It lives in the module's state, so only while the module runs.
    static FHalvernSequencerLink& Get();

    FHalvernSequencerLink(const FHalvernSequencerLink&) = delete;
    FHalvernSequencerLink& operator=(const FHalvernSequencerLink&) = delete;
    ~FHalvernSequencerLink();

    // Answers at once when After differs from the current serial; otherwise
    // parks the request for at most one second.
    void AnswerClock(std::uint32_t After, std::uint32_t InTargetsVersion, FReply Reply);
    host::Json BuildDocument(std::uint32_t ClientTargetsVersion) const;
    // Answers parked requests whose document changed or whose deadline passed;
    // with bForce every parked request.
    void FlushWaiting(bool bForce);
    // Starts the per-frame ticker and the save hook (AddSaveSubstitutions).
    void EnsureTicker();
    bool Tick(float DeltaTime);
    // What a save writes for the linked section and character.
    void AddSaveSubstitutions(host::assets::SaveSubstitutions& Out);
    void RemoveSaveHook();
    // Stops the ticker; parked requests are answered when bAnswerWaiting,
    // else dropped unanswered (the editor is closing).
    void Shutdown(bool bAnswerWaiting);
    // The linked section's playhead, when its sequence is open in Sequencer:
    // seconds from the section's start (whole-section mode) or into its
    // animation (loop mode), the rate the web app should play at, and
    // whether Sequencer plays.
    bool SamplePlayhead(double& OutTime, double& OutRate, bool& OutPlaying) const;
    // The document describes the whole section (its length, speed and phase)
    // rather than one loop of its animation.
    bool IsWholeSection() const;
    // The Skeletal Mesh Component that plays the linked section, found through
    // Sequencer's bound objects while the section's sequence is focused.
    std::shared_ptr<host::world::SkeletalMeshComponent> FindCharacterComponent();
    // The web app's camera follows the level viewport while on.
    void SetViewLock(bool bOn, bool bNotify);

    // Links the first selected Animation section of the focused sequence.
    bool LinkSelectedSection(std::shared_ptr<host::assets::AnimSequence>& OutAnimation, host::Text& OutError);
    // Ends any link and puts back what linking changed. A character that was
    // on Live Link preview when it was linked is no longer previewed: it
    // plays its section again.
    void Unlink();
    // After an undo or redo: a section stays muted only while the link that
    // muted it is active, and a character this link put on Live Link stays
    // there only while a link or a preview holds it. An undo that unmuted the
    // linked section (the undo of its Link) ends the link as the undo left it.
    void SettleAfterUndo();
    // Puts the Live Link anim instance (subject "Halvern") on the component.
    void ApplyLiveLinkInstance(const std::shared_ptr<host::world::SkeletalMeshComponent>& Component,
                               bool bMarkModified);
    // Writes Halvern's latest take into a new Animation Sequence, puts it on
    // the linked section and ends the link. OutMessage says how it went.
    bool BakeIntoSection(host::Text& OutMessage);
    // Writes a take into Animation through its data controller; the number of
    // bones written.
    static std::int32_t WriteTake(host::assets::AnimSequence& Animation, const std::vector<host::Transform>& Frames,
                                  std::int32_t FrameCount, double Fps, const std::vector<std::string>& BoneNames,
                                  bool bNewAsset);
    // Connects an Animation Sequence for live editing: a copy of it as it is
    // now is kept beside it (<name>_BeforeHalvern, never overwritten), and the
    // web app's takes are written into it from then on.
    bool ConnectAnimation(const std::shared_ptr<host::assets::AnimSequence>& Animation, host::Text& OutError);
    // Writes the source's take into the connected animation (nothing without
    // a connected animation or a take).
    void WriteTakeIntoConnected(const FHalvernLiveLinkSource& Source);
    // Puts the copy's data back into the connected animation; the link stays.
    bool PutBackOriginal(host::Text& OutMessage);
    // Deletes the project's _BeforeHalvern copies, after the editor's
    // confirmation, except the connected animation's own; how many went.
    std::int32_t DeleteBackups(host::Text& OutMessage);
    std::shared_ptr<host::assets::AnimSequence> GetAsset() const { return Asset.lock(); }
    const std::string& GetBackupPath() const { return BackupPath; }

    // The panel's "Use selected as targets": up to 8 actors selected in the
    // level, other than the linked character, become the targets.
    bool UseSelectedAsTargets(host::Text& OutMessage);
    // The panel's "Clear targets".
    void ClearTargets();
    // Samples every target's motion across the linked section, in the
    // character's frame, into the document's "targets". The editor waits
    // meanwhile: at most 8 targets over 3000 samples.
    void RecomputeTargets();
    // The labels of the targets that still exist, in order.
    std::vector<std::string> GetTargetLabels() const;
    // The document's "targets" and "view" as last built ("view" null when there is none).
    const host::Json& GetTargetsJson() const { return TargetsJson; }
    host::Json GetViewJson() const { return ViewJson ? *ViewJson : host::Json(nullptr); }

    // Remembers the outbox item under which the linked animation was sent.
    void SetOutboxId(std::string Id);

    bool IsActive() const { return bActive; }
    EHalvernLinkKind GetKind() const { return Kind; }
    bool IsViewLocked() const { return bViewLock; }
    std::uint32_t GetSerial() const { return Serial; }
    std::size_t GetWaitingCount() const { return Waiting.size(); }
    // The linked section, while it is still in a movie scene.
    std::shared_ptr<host::sequencer::SkeletalAnimationSection> GetSection() const;
    std::shared_ptr<host::world::SkeletalMeshComponent> GetCachedComponent() const { return ComponentCache.lock(); }
    std::shared_ptr<host::assets::SkeletalMesh> GetCharacter() const { return Character.lock(); }
    // The label of the actor that plays the linked section, as last found; empty when none.
    std::string GetCharacterLabel() const;
    const std::string& GetAnimName() const { return AnimName; }
    const std::string& GetOutboxId() const { return OutboxId; }

private:
    friend struct FHalvernBridgeState;

    FHalvernSequencerLink() = default;

    // The link's "link" object of the document.
    host::Json BuildLinkObject() const;
    // Whether the character or a target moved while the playhead stood still
    // since the last look.
    bool TargetsMoved();
    // The character's and the targets' world transforms now.
    std::vector<host::Transform> SnapshotTransforms(const host::world::SkeletalMeshComponent& Component) const;
    // Rebuilds the view from the level viewport; true when it changed.
    bool UpdateView(const host::world::SkeletalMeshComponent& Component);
    // Puts the character's own animation setup back (the section link's Unlink).
    void RestoreCharacter();
    // Remembers the section this link muted and the setup of the character it
    // put on Live Link, for SettleAfterUndo.
    void RememberLinked(const std::shared_ptr<host::sequencer::SkeletalAnimationSection>& Muted,
                        const std::shared_ptr<host::world::SkeletalMeshComponent>& Component);
    // Forgets the active link without touching the section or the character.
    void EndLink();

    EHalvernLinkKind Kind = EHalvernLinkKind::Section;
    std::weak_ptr<host::assets::AnimSequence> Asset;
    std::weak_ptr<host::assets::SkeletalMesh> Character;
    std::string BackupPath;
    bool bActive = false;
    std::weak_ptr<host::sequencer::SkeletalAnimationSection> Section;
    std::weak_ptr<host::world::SkeletalMeshComponent> ComponentCache;
    host::Guid BindingId;
    std::string AnimName;
    std::string OutboxId;
    std::string SavedAnimClass;
    host::world::AnimationMode SavedAnimMode = host::world::AnimationMode::AnimationBlueprint;
    bool bSavedUpdateInEditor = false;
    // Every section a link muted and every character it put on Live Link
    // (with its own setup), while they exist.
    std::vector<std::weak_ptr<host::sequencer::SkeletalAnimationSection>> MutedSections;
    std::vector<FHalvernCharacterSetup> LinkedCharacters;
    host::UndoListenerHandle UndoListener;
    bool bOpen = false;
    bool bPlaying = false;
    double Time = -1.0;
    double Rate = 1.0;
    std::uint32_t Serial = 1;
    double LastReapplyTime = 0.0;
    std::vector<std::weak_ptr<host::world::Actor>> TargetActors;
    // The movement check's last look, and the playhead time it was taken at.
    std::vector<host::Transform> MovementSnapshot;
    double MovementSnapshotTime = -1.0;
    host::Json TargetsJson = host::Json::array();
    std::uint32_t TargetsVersion = 0;
    bool bTargetsDirty = false;
    double TargetsDirtySince = 0.0;
    host::Guid TargetsSignature;
    bool bTargetsWholeSection = false;
    std::shared_ptr<host::Json> ViewJson;
    std::string LastViewKey;
    bool bViewLock = false;
    std::vector<FHalvernClockWaiter> Waiting;
    host::TickerHandle TickerHandle;
    std::optional<int> SaveHookId;
};

// Where an imported animation was placed in Sequencer.
struct FHalvernSequencerPlacement {
    std::string CharacterName;
    // The playhead's frame at the sequence's display rate, where the section starts.
    std::int32_t Frame = 0;
    // The character had no Animation track, so one was made.
    bool bNewTrack = false;
};

// Puts an imported animation on the character selected in the open Level
// Sequence. False when it was not placed; OutError then says why, or is empty
// when there was simply no sequence to place it in.
bool AddImportedAnimationToSequencer(const std::shared_ptr<host::assets::AnimSequence>& Animation,
                                     FHalvernSequencerPlacement& OutResult, host::Text& OutError);
