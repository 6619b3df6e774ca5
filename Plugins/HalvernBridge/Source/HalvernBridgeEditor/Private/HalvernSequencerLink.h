#pragma once
// What the web app follows in the editor, and the link document it long-polls:
// the web app sends the serial of the last document it saw and is answered as
// soon as something changes, or after at most one second.
#include "Host/Assets/Assets.h"
#include "Host/Core/Text.h"
#include "Host/Core/Ticker.h"
#include "Host/Json/Json.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class EHalvernLinkKind : std::uint8_t { Section = 0, Asset = 1 };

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
    void EnsureTicker();
    bool Tick(float DeltaTime);
    // Stops the ticker; parked requests are answered when bAnswerWaiting,
    // else dropped unanswered (the editor is closing).
    void Shutdown(bool bAnswerWaiting);
    // The linked section's playhead, when its sequence is open in Sequencer.
    bool SamplePlayhead(double& OutTime, double& OutRate, bool& OutPlaying) const;
    // The web app's camera follows the level viewport while on.
    void SetViewLock(bool bOn, bool bNotify);

    bool IsActive() const { return bActive; }
    EHalvernLinkKind GetKind() const { return Kind; }
    bool IsViewLocked() const { return bViewLock; }
    std::uint32_t GetSerial() const { return Serial; }
    std::size_t GetWaitingCount() const { return Waiting.size(); }

private:
    friend struct FHalvernBridgeState;

    FHalvernSequencerLink() = default;

    EHalvernLinkKind Kind = EHalvernLinkKind::Section;
    bool bActive = false;
    bool bOpen = false;
    bool bPlaying = false;
    double Time = -1.0;
    double Rate = 1.0;
    std::uint32_t Serial = 1;
    host::Json TargetsJson = host::Json::array();
    std::uint32_t TargetsVersion = 0;
    std::string LastViewKey;
    bool bViewLock = false;
    std::vector<FHalvernClockWaiter> Waiting;
    host::TickerHandle TickerHandle;
};

// Where an imported animation was placed in Sequencer.
struct FHalvernSequencerPlacement {
    std::string CharacterName;
    std::int32_t Frame = 0;
};

// Puts an imported animation on the character selected in the open Level
// Sequence. False when it was not placed; OutError then says why, or is empty
// when there was simply no sequence to place it in.
bool AddImportedAnimationToSequencer(const std::shared_ptr<host::assets::AnimSequence>& Animation,
                                     FHalvernSequencerPlacement& OutResult, host::Text& OutError);
