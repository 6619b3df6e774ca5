#include "HalvernBridgeServer.h"

#include "HalvernBridgeEditor.h"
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
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

using host::http::Verb;

constexpr const char* BridgeVersion = "1.2.0";
constexpr std::size_t MaxThemeBytes = 16384;
constexpr double NoRequestYet = 1000000000.0;
constexpr std::int64_t MaxSkeletonBones = 2048;
constexpr std::int64_t MinTakeFrames = 2;
constexpr std::int64_t MaxTakeFrames = 20000;
constexpr std::size_t MaxSubjectCharacters = 64;

std::string ToLower(std::string Text) {
    std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char C) { return std::tolower(C); });
    return Text;
}

// The host name of a Host header: the text inside "[...]", or before the first ":".
std::string HostNameOf(const std::string& HostHeader) {
    if (!HostHeader.empty() && HostHeader.front() == '[') {
        const std::size_t Close = HostHeader.find(']');
        return ToLower(Close == std::string::npos ? HostHeader : HostHeader.substr(1, Close - 1));
    }
    return ToLower(HostHeader.substr(0, HostHeader.find(':')));
}

bool IsLoopbackHostName(const std::string& HostName) {
    return HostName == "127.0.0.1" || HostName == "localhost" || HostName == "::1";
}

bool IsAllowedOrigin(const std::string& Origin) {
    if (Origin.empty()) return false;
    const auto& Allowed = GetDefault<UHalvernBridgeSettings>()->AllowedOrigins;
    return std::any_of(Allowed.begin(), Allowed.end(),
                       [&](const std::string& Entry) { return host::equals_ignoring_case(Entry, Origin); });
}

// "GET /ping?a=1&b=2 (0 bytes)"
std::string RequestLogLine(const host::http::Request& Request) {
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
        Value = Value > (INT64_MAX - 9) / 10 ? INT64_MAX : Value * 10 + (C - '0');
    }
    return bNegative ? -Value : Value;
}

// The leading floating-point number of Text (sign, digits, point, exponent);
// 0.0 when there is none. Words such as "nan" or "inf" are not numbers here.
double ParseLeadingDecimal(std::string_view Text) {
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
        if (!Digits()) End = Mark;
    }
    return std::strtod(std::string(Text.substr(0, End)).c_str(), nullptr);
}

bool ReadFlag(const host::http::Request& Request, std::string_view Name, std::string_view Default) {
    return Request.query(Name, Default) == "1";
}

// Unsigned 32-bit, as the link document's counters are compared.
std::uint32_t ReadCounter(const host::http::Request& Request, std::string_view Name) {
    return static_cast<std::uint32_t>(ParseLeadingInteger(Request.query(Name, "-1")));
}

std::string_view BodyText(const host::http::Request& Request) {
    return {reinterpret_cast<const char*>(Request.body.data()), Request.body.size()};
}

// A connected animation takes the web app's takes even when playing them is off.
bool IsAnimationConnected() {
    const FHalvernSequencerLink& Link = FHalvernSequencerLink::Get();
    return Link.IsActive() && Link.GetKind() == EHalvernLinkKind::Asset;
}

}  // namespace

bool FHalvernBridgeServer::Start() {
    if (Router) return true;
    Port = static_cast<std::uint32_t>(GetDefault<UHalvernBridgeSettings>()->Port);
    host::config().get(host::ConfigName::Engine).set_string("HTTPServer.Listeners", "DefaultBindAddress", "127.0.0.1");
    Router = host::http::http_server().get_http_router(static_cast<std::uint16_t>(Port), true);
    if (!Router) {
        host::logf(LogHalvernBridge, host::Verbosity::Error,
                   "Could not listen on 127.0.0.1:%d (port in use?). Change the port in Editor Preferences > Plugins > "
                   "Halvern Bridge.",
                   static_cast<int>(Port));
        return false;
    }
    BindRoutes();
    DeleteOutboxFolderIfEmpty();
    host::http::http_server().start_all_listeners();
    host::logf(LogHalvernBridge, host::Verbosity::Log, "Halvern Bridge listening on http://127.0.0.1:%d",
               static_cast<int>(Port));
    return true;
}

void FHalvernBridgeServer::BindRoutes() {
    auto Bind = [this](const char* Path, std::uint32_t Verbs, auto Handler) {
        RouteHandles.push_back(Router->bind_route(
            Path, Verbs, [this, Handler](const FRequest& Request, const FOnComplete& OnComplete) {
                return (this->*Handler)(Request, OnComplete);
            }));
    };
    Bind("/ping", Verb::Get | Verb::Options, &FHalvernBridgeServer::HandlePing);
    Bind("/skeletons", Verb::Get | Verb::Options, &FHalvernBridgeServer::HandleSkeletons);
    Bind("/import", Verb::Post | Verb::Options, &FHalvernBridgeServer::HandleImport);
    Bind("/controlrig", Verb::Get | Verb::Post | Verb::Options, &FHalvernBridgeServer::HandleControlRig);
    Bind("/livelink", Verb::Get | Verb::Post | Verb::Options, &FHalvernBridgeServer::HandleLiveLink);
    Bind("/theme", Verb::Post | Verb::Options, &FHalvernBridgeServer::HandleTheme);
}

void FHalvernBridgeServer::DeleteOutboxFolderIfEmpty() const {
    if (Outbox.empty()) host::delete_directory_tree(OutboxDir());
}

std::filesystem::path FHalvernBridgeServer::OutboxDir() {
    return std::filesystem::absolute(host::project().saved_dir() / "HalvernBridge" / "Outbox");
}

void FHalvernBridgeServer::Stop(bool bShuttingDown) {
    if (!Router) return;
    CancelPendingRigJob();
    FHalvernSequencerLink::Get().Shutdown(!bShuttingDown);
    for (const auto& Handle : RouteHandles) Router->unbind_route(Handle);
    RouteHandles.clear();
    Router.reset();
    host::log(LogHalvernBridge, host::Verbosity::Log, "Halvern Bridge stopped.");
}

bool FHalvernBridgeServer::HandlePreflight(const FRequest& Request, const FOnComplete& OnComplete) {
    if (Request.verb != Verb::Options) return false;
    auto Response = FResponse::ok();
    Response->code = 204;
    AddCorsHeaders(Request.header("Origin"), *Response);
    OnComplete(std::move(Response));
    return true;
}

bool FHalvernBridgeServer::RefuseIfDisallowed(const FRequest& Request, const FOnComplete& OnComplete) {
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
    CountAdmittedRequest(Origin);
    if (GetDefault<UHalvernBridgeSettings>()->bLogRequests) {
        host::log(LogHalvernBridge, host::Verbosity::Log, RequestLogLine(Request));
    }
    return false;
}

void FHalvernBridgeServer::CountAdmittedRequest(const std::string& Origin) {
    LastOrigin = Origin;
    const double Now = host::now_seconds();
    LastRequestTime = Now;
    const double SinceWindowStart = Now - WindowStart;
    if (SinceWindowStart >= 1.0) {
        RequestsPerSecond = SinceWindowStart < 2.0 ? WindowCount : 0;
        WindowCount = 0;
        WindowStart = Now;
    }
    ++WindowCount;
}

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
    return host::now_seconds() - WindowStart < 2.0 ? RequestsPerSecond : 0;
}

bool FHalvernBridgeServer::HandlePing(const FRequest& Request, const FOnComplete& OnComplete) {
    if (HandlePreflight(Request, OnComplete) || RefuseIfDisallowed(Request, OnComplete)) return true;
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
    return true;
}

bool FHalvernBridgeServer::HandleSkeletons(const FRequest& Request, const FOnComplete& OnComplete) {
    if (HandlePreflight(Request, OnComplete) || RefuseIfDisallowed(Request, OnComplete)) return true;
    host::Json Skeletons = host::Json::array();
    for (const auto& Asset : host::assets::asset_registry().get_assets_by_class(host::assets::Skeleton::kClassPath)) {
        Skeletons.push_back({{"name", Asset.asset_name}, {"path", Asset.object_path()}});
    }
    SendJson(Request.header("Origin"), OnComplete, 200, host::Json{{"ok", true}, {"skeletons", std::move(Skeletons)}});
    return true;
}

bool FHalvernBridgeServer::HandleTheme(const FRequest& Request, const FOnComplete& OnComplete) {
    if (HandlePreflight(Request, OnComplete) || RefuseIfDisallowed(Request, OnComplete)) return true;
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
        return true;
    }
    FHalvernBridgeEditorModule::TintIcons(FHalvernTheme::GetTheme().Color(FHalvernTheme::EToken::Accent));
    SendJson(Origin, OnComplete, 200, host::Json{{"ok", true}, {"theme", FHalvernTheme::GetTheme().Key}});
    return true;
}

bool FHalvernBridgeServer::HandleLiveLink(const FRequest& Request, const FOnComplete& OnComplete) {
    if (HandlePreflight(Request, OnComplete) || RefuseIfDisallowed(Request, OnComplete)) return true;
    const std::string Origin = Request.header("Origin");
    const std::string Kind = ToLower(Request.query("kind"));
    if (Kind == "clock") {
        FHalvernSequencerLink::Get().AnswerClock(
            ReadCounter(Request, "after"), ReadCounter(Request, "tv"),
            [Origin, OnComplete](const host::Json& Document) { SendJson(Origin, OnComplete, 200, Document); });
        return true;
    }
    const std::shared_ptr<FHalvernLiveLinkSource> Source = GetOrCreateLiveLinkSource();
    if (!Source) {
        SendError(Origin, OnComplete, 503,
                  "Live Link is off in this project: turn on the Live Link plugin (Edit > Plugins) and restart.");
        return true;
    }
    if (Kind == "skeleton") {
        HandleLiveLinkSkeleton(Request, Origin, OnComplete);
    } else if (Kind == "frame") {
        if (Source->GetBoneCount() == 0) {
            SendError(Origin, OnComplete, 409, "Live Link: send the skeleton first.");
            return true;
        }
        if (Request.body.size() != static_cast<std::size_t>(Source->GetBoneCount()) * FHalvernPose::Bytes) {
            SendError(Origin, OnComplete, 409, "Live Link: that frame is for another skeleton.");
            return true;
        }
        std::vector<host::Transform> Pose;
        FHalvernPose::ToTransforms(Request.body, Pose);
        Source->ClearTake();
        Source->PushPose(std::move(Pose));
        SendNoContent(Origin, OnComplete);
    } else if (Kind == "viewlock") {
        FHalvernSequencerLink::Get().SetViewLock(ReadFlag(Request, "on", "0"), true);
        SendNoContent(Origin, OnComplete);
    } else if (Kind == "stop") {
        Source->ClearTake();
        SendNoContent(Origin, OnComplete);
    } else if (Kind == "take" && !GetDefault<UHalvernBridgeSettings>()->bPlayTakes && !IsAnimationConnected()) {
        SendError(Origin, OnComplete, 400, "Live Link: takes are off in this editor (Halvern panel > Advanced), live poses only.");
    } else if (Kind == "take") {
        HandleLiveLinkTake(Request, Origin, OnComplete);
    } else if (Kind == "play") {
        Source->SetClock(ParseLeadingDecimal(Request.query("t", "0")), ReadFlag(Request, "playing", "0"),
                         ParseLeadingDecimal(Request.query("rate", "1")));
        SendNoContent(Origin, OnComplete);
    } else {
        SendError(Origin, OnComplete, 400, "Live Link: kind is skeleton, frame, take, play, stop or clock.");
    }
    return true;
}

void FHalvernBridgeServer::HandleLiveLinkSkeleton(const FRequest& Request, const std::string& Origin,
                                                  const FOnComplete& OnComplete) {
    const auto Document = host::parse_json(BodyText(Request));
    if (!Document || !Document->is_object()) {
        SendError(Origin, OnComplete, 400, "Live Link: the skeleton is not JSON.");
        return;
    }
    const auto Bones = Document->find("bones");
    const auto Parents = Document->find("parents");
    const bool bShaped = Bones != Document->end() && Bones->is_array() && Parents != Document->end() &&
                         Parents->is_array() && !Bones->empty() &&
                         static_cast<std::int64_t>(Bones->size()) <= MaxSkeletonBones &&
                         Parents->size() == Bones->size();
    if (!bShaped) {
        SendError(Origin, OnComplete, 400, "Live Link: a skeleton needs 1 to 2048 bones, each with a parent.");
        return;
    }
    const auto Count = static_cast<std::int32_t>(Bones->size());
    std::vector<std::string> Names;
    std::vector<std::int32_t> ParentIndices;
    Names.reserve(Bones->size());
    ParentIndices.reserve(Bones->size());
    for (std::int32_t Index = 0; Index < Count; ++Index) {
        const host::Json& Name = (*Bones)[Index];
        const bool bScalar = Name.is_number() || Name.is_boolean();
        Names.push_back(Name.is_string() ? Name.get<std::string>() : bScalar ? Name.dump() : std::string());
        const host::Json& Parent = (*Parents)[Index];
        // Anything but a number in range makes the bone a root.
        const double Value = Parent.is_number() ? std::trunc(Parent.get<double>()) : -1.0;
        ParentIndices.push_back(Value >= 0.0 && Value < Count ? static_cast<std::int32_t>(Value) : -1);
    }
    const auto Subject = Document->find("subject");
    const std::string SubjectText =
        Subject != Document->end() && Subject->is_string() ? Subject->get<std::string>() : "Halvern";
    GetOrCreateLiveLinkSource()->SetSkeleton(host::first_characters(SubjectText, MaxSubjectCharacters), std::move(Names),
                                             std::move(ParentIndices));
    host::logf(LogHalvernBridge, host::Verbosity::Log, "Live Link: Halvern streams %d bones as \"%s\".", Count,
               SubjectText.c_str());
    SendJson(Origin, OnComplete, 200, host::Json{{"ok", true}, {"subject", SubjectText}, {"bones", Count}});
}

void FHalvernBridgeServer::HandleLiveLinkTake(const FRequest& Request, const std::string& Origin,
                                              const FOnComplete& OnComplete) {
    const std::shared_ptr<FHalvernLiveLinkSource> Source = GetOrCreateLiveLinkSource();
    const std::int64_t Bones = Source->GetBoneCount();
    const std::int64_t Frames = ParseLeadingInteger(Request.query("frames", "0"));
    const double Fps = ParseLeadingDecimal(Request.query("fps", "30"));
    // Sizes are compared in 64 bits, before a single record is read.
    const bool bFits = Bones > 0 && Frames >= MinTakeFrames && Frames <= MaxTakeFrames && Fps > 0.0 &&
                       std::isfinite(Fps) &&
                       static_cast<std::uint64_t>(Request.body.size()) ==
                           static_cast<std::uint64_t>(Frames * Bones) * FHalvernPose::Bytes;
    if (!bFits) {
        SendError(Origin, OnComplete, 409, "Live Link: that take is not for the skeleton Unreal has.");
        return;
    }
    // Nothing can refuse the take now: the old one goes first, so two takes
    // are never held at once.
    Source->ClearTake();
    std::vector<host::Transform> Take;
    FHalvernPose::ToTransforms(Request.body, Take);
    Source->SetTake(std::move(Take), static_cast<std::int32_t>(Frames), Fps, ReadFlag(Request, "loop", "1"));
    SendNoContent(Origin, OnComplete);
}
