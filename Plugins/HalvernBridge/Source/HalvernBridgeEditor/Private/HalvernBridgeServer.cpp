#include "HalvernBridgeServer.h"

#include "HalvernBridgeLog.h"
#include "HalvernBridgeSettings.h"
#include "HalvernLiveLink.h"
#include "HalvernSequencerLink.h"
#include "HalvernTheme.h"

#include "Host/Assets/Assets.h"
#include "Host/Core/Clock.h"
#include "Host/Core/Config.h"
#include "Host/Core/Files.h"
#include "Host/Core/Modules.h"
#include "Host/Core/Project.h"
#include "Host/Core/Strings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

using host::http::Verb;

constexpr const char* BridgeVersion = HALVERN_BRIDGE_VERSION;
constexpr std::size_t MaxThemeBytes = 16384;
// SecondsSinceLastRequest returns this (1e9 s) before any request is admitted, so the last request
// reads as long ago.
constexpr double NoRequestYet = 1000000000.0;
// ReceiveSkeleton's refusal message quotes this limit.
constexpr std::int64_t MaxSkeletonBones = 2048;
// A take must have 2 to 20000 frames; ReceiveTake refuses any other count with 409.
constexpr std::int64_t MinTakeFrames = 2;
constexpr std::int64_t MaxTakeFrames = 20000;
// Subject names are cut to 64 characters before they reach the Live Link source.
constexpr std::size_t MaxSubjectCharacters = 64;

// The host name of a Host header: the text inside "[...]", or before the first ":".
std::string HostNameOf(const std::string& HostHeader) {
    // "[::1]:8080" gives "::1" and "localhost:8080" gives "localhost". "[::1" with no "]" returns
    // the whole header, which then fails the loopback check. An unbracketed "::1" is cut at its
    // first ":" to "".
    if (!HostHeader.empty() && HostHeader.front() == '[') {
        const std::size_t Close = HostHeader.find(']');
        return Close == std::string::npos ? HostHeader : HostHeader.substr(1, Close - 1);
    }
    return HostHeader.substr(0, HostHeader.find(':'));
}

bool IsLoopbackHostName(std::string_view HostName) {
    return HostName == "127.0.0.1" || host::equals_ignoring_case(HostName, "localhost") || HostName == "::1";
}

// An empty Origin is never allowed, so requests sent without one are refused. Entries match the
// whole origin, ignoring case, so a trailing "/" makes an entry fail.
bool IsAllowedOrigin(const std::string& Origin) {
    if (Origin.empty()) return false;
    const auto& Allowed = GetDefault<UHalvernBridgeSettings>()->AllowedOrigins;
    return std::any_of(Allowed.begin(), Allowed.end(),
                       [&](const std::string& Entry) { return host::equals_ignoring_case(Entry, Origin); });
}

// "GET /ping?a=1&b=2 (0 bytes)"
std::string RequestLogLine(const host::http::Request& Request) {
    // Only GET and POST reach this log line, because preflights are answered before it.
    std::string Line = Request.verb == Verb::Get ? "GET " : "POST ";
    Line += Request.relative_path;
    for (std::size_t Index = 0; Index < Request.query_params.size(); ++Index) {
        const auto& [Key, Value] = Request.query_params[Index];
        Line += (Index == 0 ? "?" : "&") + Key + "=" + Value;
    }
    return Line + " (" + std::to_string(Request.body.size()) + " bytes)";
}

std::string_view SkipBlanks(std::string_view Text) {
    while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) Text.remove_prefix(1);
    return Text;
}

// The leading decimal integer of Text (blanks and a sign allowed); 0 when
// there is none. Saturates instead of overflowing.
std::int64_t ParseLeadingInteger(std::string_view Text) {
    Text = SkipBlanks(Text);
    bool bNegative = false;
    if (!Text.empty() && (Text.front() == '+' || Text.front() == '-')) {
        bNegative = Text.front() == '-';
        Text.remove_prefix(1);
    }
    std::int64_t Value = 0;
    for (const char C : Text) {
        if (C < '0' || C > '9') break;
        // Once Value exceeds (INT64_MAX - 9) / 10, another digit could overflow, so it saturates,
        // and every later digit keeps it at INT64_MAX.
        Value = Value > (INT64_MAX - 9) / 10 ? INT64_MAX : Value * 10 + (C - '0');
    }
    return bNegative ? -Value : Value;
}

// The leading floating-point number of Text (sign, digits, point, exponent);
// 0.0 when there is none. Words such as "nan" or "inf" are not numbers here.
double ParseLeadingDecimal(std::string_view Text) {
    // Finds the longest decimal prefix and passes only that to strtod, so strtod never reads hex,
    // "inf" or "nan": "2e" gives 2.0, ".5" gives 0.5, "5." gives 5.0 and "." gives 0.0.
    Text = SkipBlanks(Text);
    std::size_t End = 0;
    auto Digits = [&] {
        const std::size_t Start = End;
        while (End < Text.size() && Text[End] >= '0' && Text[End] <= '9') ++End;
        return End > Start;
    };
    if (End < Text.size() && (Text[End] == '+' || Text[End] == '-')) ++End;
    bool bMantissa = Digits();
    if (End < Text.size() && Text[End] == '.') {
        ++End;
        bMantissa = Digits() || bMantissa;
    }
    if (!bMantissa) return 0.0;
    if (End < Text.size() && (Text[End] == 'e' || Text[End] == 'E')) {
        const std::size_t Mark = End++;
        if (End < Text.size() && (Text[End] == '+' || Text[End] == '-')) ++End;
        // An "e" with no digits after it is not part of the number, so End returns to before it.
        if (!Digits()) End = Mark;
    }
    return std::strtod(std::string(Text.substr(0, End)).c_str(), nullptr);
}

// A leading decimal that must be finite: one too large for a double (such as
// "1e999") counts as no number at all, 0.0.
double ParseFiniteDecimal(std::string_view Text) {
    // "1e999" parses to infinity in strtod, and that becomes 0.0 here.
    const double Value = ParseLeadingDecimal(Text);
    return std::isfinite(Value) ? Value : 0.0;
}

// Only the exact text "1" is true; "true" or "yes" read as false.
bool ReadFlag(const host::http::Request& Request, std::string_view Name, std::string_view Default) {
    return Request.query(Name, Default) == "1";
}

// Unsigned 32-bit, as the link document's counters are compared.
std::uint32_t ReadCounter(const host::http::Request& Request, std::string_view Name) {
    // A missing counter reads as -1, which the cast turns into 4294967295; larger values wrap
    // modulo 2^32.
    return static_cast<std::uint32_t>(ParseLeadingInteger(Request.query(Name, "-1")));
}

// A view over the request's bytes, not a copy, valid only while Request lives.
std::string_view BodyText(const host::http::Request& Request) {
    return {reinterpret_cast<const char*>(Request.body.data()), Request.body.size()};
}

// A connected animation takes the web app's takes even when playing them is off.
bool IsAnimationConnected() {
    // True only when the sequencer link is active and connected to an asset rather than something
    // of another kind.
    const FHalvernSequencerLink& Link = FHalvernSequencerLink::Get();
    return Link.IsActive() && Link.GetKind() == EHalvernLinkKind::Asset;
}

// One "/livelink" request, once it has passed the gate (and has the Live Link
// source, for the kinds that need one).
struct FLiveLinkCall {
    // Every member refers to the handler's own objects, so a call must not outlive HandleLiveLink;
    // Source is owned by the shared_ptr held there.
    const host::http::Request& Request;
    const std::string& Origin;
    const host::http::Completion& OnComplete;
    FHalvernLiveLinkSource* Source;  // null for "clock"
};

void Refuse(const FLiveLinkCall& Call, std::uint16_t Status, const std::string& Message) {
    FHalvernBridgeServer::SendError(Call.Origin, Call.OnComplete, Status, Message);
}

// The empty 204 reply of a kind that has nothing to report.
void Acknowledge(const FLiveLinkCall& Call) { FHalvernBridgeServer::SendNoContent(Call.Origin, Call.OnComplete); }

void AnswerClock(const FLiveLinkCall& Call) {
    // Origin and OnComplete are copied into the callback, so it does not depend on the references
    // inside Call.
    FHalvernSequencerLink::Get().AnswerClock(
        ReadCounter(Call.Request, "after"), ReadCounter(Call.Request, "tv"),
        [Origin = Call.Origin, OnComplete = Call.OnComplete](const host::Json& Document) {
            FHalvernBridgeServer::SendJson(Origin, OnComplete, 200, Document);
        });
}

// Needs a JSON object whose "bones" and "parents" arrays have the same length of 1 to 2048. Bone
// names are taken from strings, from numbers and booleans as their JSON text (7 gives "7"), and as
// empty for anything else. The source gets the subject cut to 64 characters, while the log and
// reply show it uncut.
void ReceiveSkeleton(const FLiveLinkCall& Call) {
    const auto Document = host::parse_json(BodyText(Call.Request));
    if (!Document || !Document->is_object()) {
        Refuse(Call, 400, "Live Link: the skeleton is not JSON.");
        return;
    }
    const auto Bones = Document->find("bones");
    const auto Parents = Document->find("parents");
    const bool bShaped = Bones != Document->end() && Bones->is_array() && Parents != Document->end() &&
                         Parents->is_array() && !Bones->empty() &&
                         static_cast<std::int64_t>(Bones->size()) <= MaxSkeletonBones &&
                         Parents->size() == Bones->size();
    if (!bShaped) {
        Refuse(Call, 400, "Live Link: a skeleton needs 1 to 2048 bones, each with a parent.");
        return;
    }
    const auto Count = static_cast<std::int32_t>(Bones->size());
    std::vector<std::string> Names;
    std::vector<std::int32_t> ParentIndices;
    Names.reserve(Bones->size());
    ParentIndices.reserve(Bones->size());
    for (std::int32_t Index = 0; Index < Count; ++Index) {
        const host::Json& Name = (*Bones)[static_cast<std::size_t>(Index)];
        const bool bScalar = Name.is_number() || Name.is_boolean();
        Names.push_back(Name.is_string() ? Name.get<std::string>() : bScalar ? Name.dump() : std::string());
        const host::Json& Parent = (*Parents)[static_cast<std::size_t>(Index)];
        // Anything but a number in range makes the bone a root.
        const double Value = Parent.is_number() ? std::trunc(Parent.get<double>()) : -1.0;
        // A parent index is truncated and must lie in 0..Count-1: 2.9 gives 2, and -0.5 truncates
        // to -0, which passes the >= 0 test as parent 0.
        ParentIndices.push_back(Value >= 0.0 && Value < Count ? static_cast<std::int32_t>(Value) : -1);
    }
    const auto Subject = Document->find("subject");
    const std::string SubjectText =
        Subject != Document->end() && Subject->is_string() ? Subject->get<std::string>() : HalvernSubjectName;
    Call.Source->SetSkeleton(host::first_characters(SubjectText, MaxSubjectCharacters), std::move(Names),
                             std::move(ParentIndices));
    host::logf(LogHalvernBridge, host::Verbosity::Log, "Live Link: Halvern streams %d bones as \"%s\".", Count,
               SubjectText.c_str());
    FHalvernBridgeServer::SendJson(Call.Origin, Call.OnComplete, 200,
                                   host::Json{{"ok", true}, {"subject", SubjectText}, {"bones", Count}});
}

// The body must hold exactly bone count × FHalvernPose::Bytes, else 409. A valid frame clears any
// held take first, so live poses replace take playback.
void ReceiveFrame(const FLiveLinkCall& Call) {
    FHalvernLiveLinkSource& Source = *Call.Source;
    if (Source.GetBoneCount() == 0) {
        Refuse(Call, 409, "Live Link: send the skeleton first.");
        return;
    }
    if (Call.Request.body.size() != static_cast<std::size_t>(Source.GetBoneCount()) * FHalvernPose::Bytes) {
        Refuse(Call, 409, "Live Link: that frame is for another skeleton.");
        return;
    }
    if (!FHalvernPose::AllFinite(Call.Request.body)) {
        Refuse(Call, 400, "Live Link: that frame holds a number that is not finite.");
        return;
    }
    std::vector<host::Transform> Pose;
    FHalvernPose::ToTransforms(Call.Request.body, Pose);
    Source.ClearTake();
    Source.PushPose(std::move(Pose));
    Acknowledge(Call);
}

void SetViewLock(const FLiveLinkCall& Call) {
    FHalvernSequencerLink::Get().SetViewLock(ReadFlag(Call.Request, "on", "0"), true);
    Acknowledge(Call);
}

void StopTake(const FLiveLinkCall& Call) {
    Call.Source->ClearTake();
    Acknowledge(Call);
}

void ReceiveTake(const FLiveLinkCall& Call) {
    FHalvernLiveLinkSource& Source = *Call.Source;
    const std::int64_t Bones = Source.GetBoneCount();
    // frames defaults to 0, which the 2-frame minimum refuses, so a take must state its length.
    const std::int64_t Frames = ParseLeadingInteger(Call.Request.query("frames", "0"));
    // fps defaults to 30, and a value that is not positive or not finite is refused in bFits.
    const double Fps = ParseLeadingDecimal(Call.Request.query("fps", "30"));
    // Sizes are compared in 64 bits, before a single record is read.
    const bool bFits = Bones > 0 && Frames >= MinTakeFrames && Frames <= MaxTakeFrames && Fps > 0.0 &&
                       std::isfinite(Fps) &&
                       static_cast<std::uint64_t>(Call.Request.body.size()) ==
                           static_cast<std::uint64_t>(Frames * Bones) * FHalvernPose::Bytes;
    if (!bFits) {
        Refuse(Call, 409, "Live Link: that take is not for the skeleton Unreal has.");
        return;
    }
    if (!FHalvernPose::AllFinite(Call.Request.body)) {
        Refuse(Call, 400, "Live Link: that take holds a number that is not finite.");
        return;
    }
    // Nothing can refuse the take now: the old one goes first, so two takes
    // are never held at once.
    Source.ClearTake();
    std::vector<host::Transform> Take;
    FHalvernPose::ToTransforms(Call.Request.body, Take);
    // loop defaults to on. The take is then written into a connected animation, if the sequencer
    // link has one.
    Source.SetTake(std::move(Take), static_cast<std::int32_t>(Frames), Fps, ReadFlag(Call.Request, "loop", "1"));
    FHalvernSequencerLink::Get().WriteTakeIntoConnected(Source);
    Acknowledge(Call);
}

void SetTakeClock(const FLiveLinkCall& Call) {
    // t defaults to 0 and rate to 1, but a non-finite value of either becomes 0.0, so "rate=1e999"
    // stops playback speed at 0 rather than 1. playing defaults to off.
    Call.Source->SetClock(ParseFiniteDecimal(Call.Request.query("t", "0")), ReadFlag(Call.Request, "playing", "0"),
                          ParseFiniteDecimal(Call.Request.query("rate", "1")));
    Acknowledge(Call);
}

enum class ELiveLinkNeeds : std::uint8_t {
    Nothing,         // answered without a Live Link source
    Source,          // 503 when the editor has no Live Link
    SourceAndTakes,  // also refused while takes are off and no animation is connected
};

struct FLiveLinkKind {
    std::string_view Name;  // compared without regard to case
    ELiveLinkNeeds Needs;
    void (*Handle)(const FLiveLinkCall& Call);
};

// Every kind "/livelink" serves. An unknown kind is refused after the source
// check, so it too answers 503 when the editor has no Live Link.
constexpr FLiveLinkKind LiveLinkKinds[] = {
    {"clock", ELiveLinkNeeds::Nothing, &AnswerClock}, {"skeleton", ELiveLinkNeeds::Source, &ReceiveSkeleton},
    {"frame", ELiveLinkNeeds::Source, &ReceiveFrame}, {"viewlock", ELiveLinkNeeds::Source, &SetViewLock},
    {"stop", ELiveLinkNeeds::Source, &StopTake},      {"take", ELiveLinkNeeds::SourceAndTakes, &ReceiveTake},
    {"play", ELiveLinkNeeds::Source, &SetTakeClock},
};

// Port 0, negatives and values above 65535 are refused rather than cast into range, where 70000
// would become 4464.
bool IsTcpPort(std::int32_t Number) { return Number >= 1 && Number <= 65535; }

// A linear search ignoring case, so "Clock" finds the clock kind; nullptr for anything unlisted.
const FLiveLinkKind* FindLiveLinkKind(std::string_view Name) {
    for (const FLiveLinkKind& Kind : LiveLinkKinds) {
        if (host::equals_ignoring_case(Kind.Name, Name)) return &Kind;
    }
    return nullptr;
}

}  // namespace

bool FHalvernBridgeServer::Start() {
    if (Router) return true;
    const std::int32_t SettingPort = GetDefault<UHalvernBridgeSettings>()->Port;
    Port = static_cast<std::uint32_t>(SettingPort);
    host::config().get(host::ConfigName::Engine).set_string("HTTPServer.Listeners", "DefaultBindAddress", "127.0.0.1");
    // A hand-edited settings file may hold a number that is no port at all;
    // no listener can be opened on it (and none on another port in its place).
    if (IsTcpPort(SettingPort)) {
        Router = host::http::http_server().get_http_router(static_cast<std::uint16_t>(SettingPort), true);
    }
    if (!Router) {
        host::logf(LogHalvernBridge, host::Verbosity::Error,
                   "Could not listen on 127.0.0.1:%d (port in use?). Change the port in Editor Preferences > Plugins > "
                   "Halvern Bridge.",
                   static_cast<int>(SettingPort));
        return false;
    }
    BindRoutes();
    // A leftover outbox folder is deleted when the queue is empty.
    DeleteOutboxFolderIfEmpty();
    host::http::http_server().start_all_listeners();
    host::logf(LogHalvernBridge, host::Verbosity::Log, "Halvern Bridge listening on http://127.0.0.1:%d",
               static_cast<int>(Port));
    return true;
}

// Every route also accepts OPTIONS, so preflights reach HandlePreflight through the gate.
const FHalvernBridgeServer::FRoute FHalvernBridgeServer::Routes[] = {
    {"/ping", Verb::Get | Verb::Options, &FHalvernBridgeServer::HandlePing},
    {"/skeletons", Verb::Get | Verb::Options, &FHalvernBridgeServer::HandleSkeletons},
    {"/import", Verb::Post | Verb::Options, &FHalvernBridgeServer::HandleImport},
    {"/controlrig", Verb::Get | Verb::Post | Verb::Options, &FHalvernBridgeServer::HandleControlRig},
    {"/livelink", Verb::Get | Verb::Post | Verb::Options, &FHalvernBridgeServer::HandleLiveLink},
    {"/theme", Verb::Post | Verb::Options, &FHalvernBridgeServer::HandleTheme},
    {"/outbox", Verb::Get | Verb::Post | Verb::Options, &FHalvernBridgeServer::HandleOutbox},
};

// The admission lambda and each route lambda capture this, so Stop must unbind them all before the
// server object goes away.
void FHalvernBridgeServer::BindRoutes() {
    // The gate's verdict on a request's headers comes before its body is read,
    // so that a refused request costs no more than its head.
    Router->set_admission([this](const FRequest& Head, host::http::BodyVerdict Verdict, const FOnComplete& Refuse) {
        return RefuseFromHead(Head, Verdict, Refuse);
    });
    for (const FRoute& Route : Routes) {
        // Every route passes the gate first: a preflight is answered, a foreign
        // Host or Origin refused, and only then does the route's work run.
        RouteHandles.push_back(Router->bind_route(
            Route.Path, Route.Verbs,
            [this, Handler = Route.Handler](const FRequest& Request, const FOnComplete& OnComplete) {
                if (!HandlePreflight(Request, OnComplete) && !RefuseIfDisallowed(Request, OnComplete)) {
                    (this->*Handler)(Request, OnComplete);
                }
                return true;
            }));
    }
}

void FHalvernBridgeServer::DeleteOutboxFolderIfEmpty() const {
    if (Outbox.empty()) host::delete_directory_tree(OutboxDir());
}

std::filesystem::path FHalvernBridgeServer::OutboxDir() {
    return std::filesystem::absolute(host::project().saved_dir() / "HalvernBridge" / "Outbox");
}

// A pending rig job is ended before the routes go, and the sequencer link is told whether the
// editor is shutting down. Resetting the router lets a later Start listen again.
void FHalvernBridgeServer::Stop(bool bShuttingDown) {
    if (!Router) return;
    CancelPendingRigJob();
    FHalvernSequencerLink::Get().Shutdown(!bShuttingDown);
    for (const auto& Handle : RouteHandles) Router->unbind_route(Handle);
    RouteHandles.clear();
    Router->set_admission({});
    Router.reset();
    host::log(LogHalvernBridge, host::Verbosity::Log, "Halvern Bridge stopped.");
}

// The 204 carries CORS headers only for an allowed origin; without them the browser blocks the
// real request.
bool FHalvernBridgeServer::HandlePreflight(const FRequest& Request, const FOnComplete& OnComplete) {
    if (Request.verb != Verb::Options) return false;
    auto Response = FResponse::ok();
    Response->code = 204;
    AddCorsHeaders(Request.header("Origin"), *Response);
    OnComplete(std::move(Response));
    return true;
}

// Returns true when it has answered. Host and Origin are checked first, except for preflights, and
// then the body verdict: TooLarge gives 413 and Busy gives 503.
bool FHalvernBridgeServer::RefuseFromHead(const FRequest& Head, host::http::BodyVerdict Verdict,
                                          const FOnComplete& Refuse) {
    // A preflight passes to its route, which answers it without the gate.
    if (Head.verb != Verb::Options && RefuseIfForeign(Head, Refuse)) return true;
    const std::string Origin = Head.header("Origin");
    switch (Verdict) {
        case host::http::BodyVerdict::Read: return false;
        case host::http::BodyVerdict::TooLarge:
            SendError(Origin, Refuse, 413, "The request is too large for the bridge.");
            return true;
        case host::http::BodyVerdict::Busy:
            SendError(Origin, Refuse, 503, "The bridge is busy receiving other large requests: try again in a moment.");
            return true;
    }
    // A verdict not listed lets the request through.
    return false;
}

// Only admitted requests are counted and, when bLogRequests is on, logged in full.
bool FHalvernBridgeServer::RefuseIfDisallowed(const FRequest& Request, const FOnComplete& OnComplete) {
    if (RefuseIfForeign(Request, OnComplete)) return true;
    CountAdmittedRequest(Request.header("Origin"));
    if (GetDefault<UHalvernBridgeSettings>()->bLogRequests) {
        host::log(LogHalvernBridge, host::Verbosity::Log, RequestLogLine(Request));
    }
    return false;
}

// Runs twice for each non-preflight request: once in the head check and again in the route
// handler. An absent Host header passes. A Host refusal replies with no origin, so it carries no
// CORS headers.
bool FHalvernBridgeServer::RefuseIfForeign(const FRequest& Request, const FOnComplete& OnComplete) {
    const std::string HostHeader = Request.header("Host");
    if (!HostHeader.empty() && !IsLoopbackHostName(HostNameOf(HostHeader))) {
        SendError("", OnComplete, 403, "Refused: unexpected Host header (possible DNS rebinding).");
        return true;
    }
    const std::string Origin = Request.header("Origin");
    if (!IsAllowedOrigin(Origin)) {
        const std::string Message = "Refused: this origin may not use the Halvern bridge.";
        host::log(LogHalvernBridge, host::Verbosity::Warning, Message);
        SendJson(Origin, OnComplete, 403, host::Json{{"ok", false}, {"error", Message}});
        return true;
    }
    return false;
}

// Feeds the panel's figures: the last origin, the time of the last request, and the per-second
// rate window.
void FHalvernBridgeServer::CountAdmittedRequest(const std::string& Origin) {
    LastOrigin = Origin;
    const double Now = host::now_seconds();
    LastRequestTime = Now;
    host::count_in_rate_window(Now, WindowStart, WindowCount, RequestsPerSecond);
}

// Vary: Origin is sent because Access-Control-Allow-Origin echoes the request's origin, which
// differs between callers.
void FHalvernBridgeServer::AddCorsHeaders(const std::string& Origin, FResponse& Response) {
    if (!IsAllowedOrigin(Origin)) return;
    Response.set_header("Access-Control-Allow-Origin", {Origin});
    Response.set_header("Vary", {"Origin"});
    Response.set_header("Access-Control-Allow-Methods", {"GET, POST, OPTIONS"});
    Response.set_header("Access-Control-Allow-Headers", {"Content-Type"});
    Response.set_header("Access-Control-Allow-Private-Network", {"true"});
    Response.set_header("Access-Control-Max-Age", {"600"});
}

void FHalvernBridgeServer::SendJson(const std::string& Origin, const FOnComplete& OnComplete, std::uint16_t Status,
                                    const host::Json& Object) {
    auto Response = FResponse::create(host::write_json_pretty(Object), "application/json");
    Response->code = Status;
    AddCorsHeaders(Origin, *Response);
    OnComplete(std::move(Response));
}

void FHalvernBridgeServer::SendError(const std::string& Origin, const FOnComplete& OnComplete, std::uint16_t Status,
                                     const std::string& Message) {
    // Every error reply is also logged as a warning.
    host::log(LogHalvernBridge, host::Verbosity::Warning, Message);
    SendJson(Origin, OnComplete, Status, host::Json{{"ok", false}, {"error", Message}});
}

void FHalvernBridgeServer::SendNoContent(const std::string& Origin, const FOnComplete& OnComplete) {
    auto Response = FResponse::ok();
    Response->code = 204;
    AddCorsHeaders(Origin, *Response);
    OnComplete(std::move(Response));
}

double FHalvernBridgeServer::SecondsSinceLastRequest() const {
    return LastRequestTime > 0.0 ? host::now_seconds() - LastRequestTime : NoRequestYet;
}

std::int32_t FHalvernBridgeServer::GetRequestsPerSecond() const {
    return host::read_rate_window(host::now_seconds(), WindowStart, RequestsPerSecond);
}

// "controlrig" is listed only when the setting and Python are both on; "outbox" and "theme" are
// always listed, and "livelink" when Live Link is available.
void FHalvernBridgeServer::HandlePing(const FRequest& Request, const FOnComplete& OnComplete) {
    const UHalvernBridgeSettings* Settings = GetDefault<UHalvernBridgeSettings>();
    const bool bPython = IsPythonAvailable();
    host::Json Features = host::Json::array();
    if (Settings->bAllowControlRigs && bPython) Features.push_back("controlrig");
    Features.push_back("outbox");
    if (IsLiveLinkAvailable()) Features.push_back("livelink");
    Features.push_back("theme");
    host::Json Reply{{"ok", true},
                     {"app", "halvern-bridge"},
                     {"version", BridgeVersion},
                     {"features", std::move(Features)},
                     {"theme", FHalvernTheme::GetTheme().Key},
                     {"python", bPython},
                     {"rigsAllowed", Settings->bAllowControlRigs},
                     {"outbox", Outbox.size()},
                     {"engine", host::engine_version().to_string()},
                     {"project", host::project().name()},
                     {"folder", Settings->TargetFolder.Path},
                     {"skeleton", Settings->TargetSkeleton.to_string()}};
    SendJson(Request.header("Origin"), OnComplete, 200, Reply);
}

void FHalvernBridgeServer::HandleSkeletons(const FRequest& Request, const FOnComplete& OnComplete) {
    host::Json Skeletons = host::Json::array();
    for (const auto& Asset : host::assets::asset_registry().get_assets_by_class(host::assets::Skeleton::kClassPath)) {
        Skeletons.push_back({{"name", Asset.asset_name}, {"path", Asset.object_path()}});
    }
    SendJson(Request.header("Origin"), OnComplete, 200, host::Json{{"ok", true}, {"skeletons", std::move(Skeletons)}});
}

// A body over 16 KiB (16384 bytes), or one that is not a JSON object, gets 400. One trailing NUL
// byte is dropped before parsing. ApplyTheme's own message is used when it sets one.
void FHalvernBridgeServer::HandleTheme(const FRequest& Request, const FOnComplete& OnComplete) {
    const std::string Origin = Request.header("Origin");
    std::string Message;
    bool bApplied = false;
    if (Request.body.size() <= MaxThemeBytes) {
        std::string_view Text(reinterpret_cast<const char*>(Request.body.data()), Request.body.size());
        if (!Text.empty() && Text.back() == '\0') Text.remove_suffix(1);
        const auto Document = host::parse_json(Text);
        if (Document && Document->is_object()) bApplied = FHalvernTheme::ApplyTheme(*Document, Message);
    }
    if (!bApplied) {
        SendError(Origin, OnComplete, 400, Message.empty() ? "That is not a theme." : Message);
        return;
    }
    SendJson(Origin, OnComplete, 200, host::Json{{"ok", true}, {"theme", FHalvernTheme::GetTheme().Key}});
}

// A source is fetched or created for every kind but clock, including unknown kinds. The shared_ptr
// held here keeps it alive while Handle uses the raw pointer.
void FHalvernBridgeServer::HandleLiveLink(const FRequest& Request, const FOnComplete& OnComplete) {
    const std::string Origin = Request.header("Origin");
    const FLiveLinkKind* Kind = FindLiveLinkKind(Request.query("kind"));
    std::shared_ptr<FHalvernLiveLinkSource> Source;
    if (Kind == nullptr || Kind->Needs != ELiveLinkNeeds::Nothing) {
        Source = GetOrCreateLiveLinkSource();
        if (!Source) {
            SendError(Origin, OnComplete, 503,
                      "Live Link is off in this project: turn on the Live Link plugin (Edit > Plugins) and restart.");
            return;
        }
    }
    if (Kind == nullptr) {
        SendError(Origin, OnComplete, 400, "Live Link: kind is skeleton, frame, take, play, stop or clock.");
        return;
    }
    // Takes are refused only when the takes setting is off and no animation is connected.
    if (Kind->Needs == ELiveLinkNeeds::SourceAndTakes && !GetDefault<UHalvernBridgeSettings>()->bPlayTakes &&
        !IsAnimationConnected()) {
        SendError(Origin, OnComplete, 400,
                  "Live Link: takes are off in this editor (Halvern panel > Advanced), live poses only.");
        return;
    }
    Kind->Handle({Request, Origin, OnComplete, Source.get()});
}
