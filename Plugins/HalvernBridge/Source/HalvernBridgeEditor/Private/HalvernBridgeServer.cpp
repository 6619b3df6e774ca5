#include "HalvernBridgeServer.h"

#include "HalvernBridgeEditor.h"
#include "HalvernBridgeLog.h"
#include "HalvernBridgeSettings.h"
#include "HalvernTheme.h"

#include "Host/Assets/Assets.h"
#include "Host/Core/Clock.h"
#include "Host/Core/Config.h"
#include "Host/Core/Files.h"
#include "Host/Core/Modules.h"
#include "Host/Core/Project.h"
#include "Host/Python/PythonScript.h"

#include <algorithm>
#include <cctype>

namespace {

using host::http::Verb;

constexpr const char* BridgeVersion = "1.2.0";
constexpr std::size_t MaxThemeBytes = 16384;
constexpr double NoRequestYet = 1000000000.0;

bool EqualsIgnoreCase(std::string_view A, std::string_view B) {
    return std::equal(A.begin(), A.end(), B.begin(), B.end(), [](char X, char Y) {
        return std::tolower(static_cast<unsigned char>(X)) == std::tolower(static_cast<unsigned char>(Y));
    });
}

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
                       [&](const std::string& Entry) { return EqualsIgnoreCase(Entry, Origin); });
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

bool IsPythonAvailable() {
    const auto* Python = host::modules().get_module_as<host::python::PythonScriptModule>("PythonScriptPlugin");
    return Python != nullptr && Python->IsPythonAvailable();
}

bool IsLiveLinkClientPresent() { return host::modular_features().is_available("LiveLinkClient"); }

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
    Bind("/theme", Verb::Post | Verb::Options, &FHalvernBridgeServer::HandleTheme);
}

void FHalvernBridgeServer::DeleteOutboxFolderIfEmpty() const {
    if (Outbox.empty()) host::delete_directory_tree(OutboxDir());
}

std::filesystem::path FHalvernBridgeServer::OutboxDir() {
    return std::filesystem::absolute(host::project().saved_dir() / "HalvernBridge" / "Outbox");
}

void FHalvernBridgeServer::Stop(bool bShuttingDown) {
    (void)bShuttingDown;  // decides whether parked link requests are answered
    if (!Router) return;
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
    if (IsLiveLinkClientPresent()) Features.push_back("livelink");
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
