/*
 * Runs Control Rig jobs posted to the bridge. A POST is checked (no job busy, the setting on,
 * Python present, signature text, body size, target paths), and its body is written as a script
 * under the project's Saved folder. The server's single FHalvernRigJob record is then reset to
 * "queued". A ticker starts RunRigJob shortly after; it fills the runner template, executes it in
 * the editor's Python and reads the result file the runner writes. EndRigJob reports the outcome
 * and deletes files, while a GET with the job's id polls the same record.
 */
#include "HalvernBridgeRig.h"

#include "HalvernBridgeImport.h"
#include "HalvernBridgeLog.h"
#include "HalvernBridgeServer.h"
#include "HalvernBridgeSettings.h"

#include "Host/Assets/Base64.h"
#include "Host/Core/Clock.h"
#include "Host/Core/Files.h"
#include "Host/Core/Guid.h"
#include "Host/Core/Modules.h"
#include "Host/Core/Project.h"
#include "Host/Core/Strings.h"
#include "Host/Python/PythonScript.h"
#include "Host/Ui/Notifications.h"
#include "Host/World/World.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

// The runner template, HalvernBridgeRigRunner.py, as HalvernRigRunnerTemplate.
#include "HalvernBridgeRigRunner.inl"

#ifndef HALVERN_RIG_PUBLIC_MODULUS
// Used by RigPublicModulus whenever no test override is set.
#define HALVERN_RIG_PUBLIC_MODULUS ""
#endif

// Namespace of the LOCTEXT notification texts; it is undefined again at the end of the file.
#define LOCTEXT_NAMESPACE "HalvernBridge"

namespace {

using host::python::PythonScriptModule;

constexpr const char* PythonModuleName = "PythonScriptPlugin";
constexpr const char* DefaultRigName = "Character";
constexpr std::size_t MaxRigNameCharacters = 64;
constexpr std::size_t MaxProjectPathCharacters = 512;
// IsRigSignatureText enforces these bounds, and QueueRigJob's 400 message quotes them, so the two
// must change together.
constexpr std::size_t MinSigCharacters = 300;
constexpr std::size_t MaxSigCharacters = 1400;
// Bounds for a posted script body, in bytes: 16 up to 4 MiB (4194304 = 4 × 1024 × 1024).
constexpr std::size_t MinScriptBytes = 16;
constexpr std::size_t MaxScriptBytes = 4194304;
// A result file larger than 1 MiB (1048576 bytes) is not read; RunRigJob then reports the
// too-large message instead.
constexpr std::uintmax_t MaxResultBytes = 1048576;
// RunRigJob runs from the core ticker about 0.4 s after queueing rather than inside the request
// handler, so the 202 reply is sent before the script runs.
constexpr double StartDelaySeconds = 0.4;
constexpr double DoneSeconds = 5.0;
constexpr double FailedSeconds = 10.0;
constexpr const char* RsaExponent = "65537";
constexpr const char* DidNotRun = "The Control Rig script did not run: see the Output Log.";

// A function-local static, so the override exists whenever it is first used; nullopt means the
// build's modulus applies.
std::optional<std::string>& ModulusOverride() {
    static std::optional<std::string> Modulus;
    return Modulus;
}

// Null when the Python module is not loaded; RunRigJob checks for that before each use.
PythonScriptModule* PythonModule() { return host::modules().get_module_as<PythonScriptModule>(PythonModuleName); }

// Paths and the target JSON go into the runner as Base64, whose alphabet has no quotes or
// backslashes, so they need no escaping inside the Python text.
std::string Base64Of(std::string_view Text) {
    return host::assets::base64_encode({reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size()});
}

// Every occurrence of From (compared without regard to case) replaced by To.
std::string ReplaceIgnoringCase(const std::string& Text, std::string_view From, std::string_view To) {
    // Scans left to right and skips past each match, so inserted text is never scanned again:
    // replacing "__SIG__" in "a__sig__b" with "S" gives "aSb".
    std::string Result;
    std::size_t At = 0;
    while (At < Text.size()) {
        if (At + From.size() <= Text.size() &&
            host::equals_ignoring_case(std::string_view(Text).substr(At, From.size()), From)) {
            Result += To;
            At += From.size();
        } else {
            Result += Text[At++];
        }
    }
    return Result;
}

// The part after the last "/".
std::string ShortName(const std::string& Path) { return Path.substr(Path.rfind('/') + 1); }

// The URL-safe Base64 alphabet: "-" and "_" stand in for "+" and "/", and "=" padding is not
// accepted.
bool IsSignatureCharacter(char C) {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-' || C == '_';
}

// "." is allowed here, but IsRigProjectPath refuses ".." separately.
bool IsProjectPathCharacter(char C) {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == ' ' || C == '-' ||
           C == '.' || C == '/' || C == '_';
}

// The folder posted scripts and their results are kept in.
std::filesystem::path RigFolder() {
    // Scripts land in Saved/HalvernBridge/ControlRig of the project, made absolute so the runner
    // gets a full path.
    return std::filesystem::absolute(host::project().saved_dir() / "HalvernBridge" / "ControlRig");
}

// A member of a JSON object, or nullptr.
const host::Json* Member(const host::Json& Object, const char* Key) {
    const auto Found = Object.find(Key);
    return Found == Object.end() ? nullptr : &*Found;
}

// Non-numbers and non-finite values give 0. Other values are truncated toward zero and clamped to
// int32: 12.9 gives 12, -3.7 gives -3, and 1e12 gives 2147483647.
std::int32_t TruncatedCount(const host::Json* Value) {
    if (Value == nullptr || !Value->is_number()) return 0;
    const double Number = std::trunc(Value->get<double>());
    if (!std::isfinite(Number)) return 0;
    return static_cast<std::int32_t>(
        std::clamp<double>(Number, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::string StringMember(const host::Json& Object, const char* Key) {
    const host::Json* Found = Member(Object, Key);
    return Found != nullptr && Found->is_string() ? Found->get<std::string>() : std::string();
}

std::vector<std::string> Strings(const host::Json* List) {
    std::vector<std::string> Texts;
    if (List == nullptr || !List->is_array()) return Texts;
    for (const auto& Item : *List) {
        if (Item.is_string()) Texts.push_back(Item.get<std::string>());
    }
    return Texts;
}

// The runner's result file; nullopt when it is missing or not a JSON object.
// A file too large to be a result is reported in OutTooLarge instead.
std::optional<host::Json> ReadRigResult(const std::filesystem::path& ResultPath, bool& OutTooLarge) {
    // A missing file makes file_size fail, so it returns nullopt with OutTooLarge false. The size
    // is checked before reading, so a file that is too large is never loaded.
    std::error_code Error;
    const std::uintmax_t Size = std::filesystem::file_size(ResultPath, Error);
    OutTooLarge = !Error && Size > MaxResultBytes;
    std::string Text;
    if (Error || OutTooLarge || !host::read_text_file(ResultPath, Text)) return std::nullopt;
    auto Result = host::parse_json(Text);
    if (!Result || !Result->is_object()) return std::nullopt;
    return Result;
}

// A "done" job shows success with its control count for 5 s; every other state shows failure with
// Job.Error for 10 s.
void ShowRigNotification(const FHalvernRigJob& Job) {
    host::ui::NotificationInfo Info;
    Info.use_success_fail_icons = true;
    if (Job.State == "done") {
        Info.text = host::format_text(LOCTEXT("RigDone", "Halvern: {0} is ready ({1} controls)"),
                                      {ShortName(Job.Asset), Job.Controls});
        Info.state = host::ui::CompletionState::Success;
        Info.expire_duration = DoneSeconds;
    } else {
        Info.text = host::format_text(LOCTEXT("RigFailed", "Halvern: no Control Rig. {0}"), {Job.Error});
        Info.state = host::ui::CompletionState::Fail;
        Info.expire_duration = FailedSeconds;
    }
    host::ui::notifications().add_notification(std::move(Info));
}

// Shows a finished rig in the Content Browser, when it is there.
void SelectRigInContentBrowser(const std::string& Asset) {
    if (Asset.empty()) return;
    // Asset is a package path; its object path appends "." and the short name: /Game/Rigs/CR_Hero
    // becomes /Game/Rigs/CR_Hero.CR_Hero. The browser is synced only when the registry finds that
    // object.
    const std::string ObjectPath = Asset + "." + ShortName(Asset);
    if (host::assets::asset_registry().find(ObjectPath))
        host::world::world().content_browser.sync_browser_to_objects({ObjectPath});
}

// The log line and the notification of a job that ended.
void ReportRigJobEnd(const FHalvernRigJob& Job) {
    // An error logs its message; any other end logs the asset path.
    const std::string& Detail = Job.State == "error" ? Job.Error : Job.Asset;
    host::logf(LogHalvernBridge, host::Verbosity::Log, "Control Rig for %s: %s %s (%.0f s)", Job.Name.c_str(),
               Job.State.c_str(), Detail.c_str(), Job.Seconds);
    ShowRigNotification(Job);
}

// The same JSON answers the 202 when a job is queued and every poll of it.
host::Json JobStatus(const FHalvernRigJob& Job) {
    return host::Json{{"ok", true},
                      {"id", Job.Id},
                      {"state", Job.State},
                      {"name", Job.Name},
                      {"asset", Job.Asset},
                      {"controls", Job.Controls},
                      {"seconds", Job.Seconds},
                      {"error", Job.Error},
                      {"warnings", Job.Warnings}};
}

}  // namespace

// QueueRigJob refuses a new job with 409 while the current one is queued or running.
bool FHalvernRigJob::IsBusy() const {
    return host::equals_ignoring_case(State, "queued") || host::equals_ignoring_case(State, "running");
}

// Line holds the formatted tail, e.g. ", 42 controls, 3.2 s"; snprintf truncates rather than
// overruns the 64 bytes. An idle job gives an empty line.
std::string FHalvernRigJob::StatusLine() const {
    char Line[64];
    if (State == "done") {
        std::snprintf(Line, sizeof(Line), ", %d controls, %.1f s", static_cast<int>(Controls), Seconds);
        return "Last Control Rig: " + ShortName(Asset) + Line;
    }
    if (State == "error") return "Last Control Rig failed: " + Error;
    if (State == "queued" || State == "running") return "Building " + Name + "...";
    return {};
}

bool IsPythonAvailable() { return host::python::python_available(); }

// The cleaned name becomes part of the script file name CR_<Name>.py, so jobs with the same name
// share one script path.
std::string CleanRigName(std::string_view Name) {
    return SanitizeAssetName(Name, DefaultRigName, MaxRigNameCharacters);
}

// The /Game/ prefix ignores case, and ".." anywhere fails: /Game/A/../B is refused, while /Game/My
// Rig.v2 passes.
bool IsRigProjectPath(std::string_view Path) {
    return host::starts_with_ignoring_case(Path, "/Game/") && Path.find("..") == std::string_view::npos &&
           Path.size() <= MaxProjectPathCharacters && std::all_of(Path.begin(), Path.end(), IsProjectPathCharacter);
}

// One leftover Base64 character carries only 6 bits, so a length of 4k+1 cannot decode: 301 fails,
// while 300 and 302 pass.
bool IsRigSignatureText(std::string_view Sig) {
    return Sig.size() >= MinSigCharacters && Sig.size() <= MaxSigCharacters && Sig.size() % 4 != 1 &&
           std::all_of(Sig.begin(), Sig.end(), IsSignatureCharacter);
}

// replace_extension adds the dot itself: .../CR_Hero.py becomes .../CR_Hero.result.json.
std::string RigResultPath(const std::string& ScriptPath) {
    std::filesystem::path Path(ScriptPath);
    Path.replace_extension("result.json");
    return Path.string();
}

// The template is read as NUL-terminated text, and every occurrence of each placeholder is
// replaced in the order listed. The signature, modulus and exponent go in as they are;
// IsRigSignatureText has already limited the signature to Base64URL characters.
std::string FillRigRunner(const FHalvernRigRunnerInputs& Inputs) {
    std::string Text = reinterpret_cast<const char*>(HalvernRigRunnerTemplate);
    const std::pair<std::string_view, std::string> Placeholders[] = {
        {"__PATH__", Base64Of(Inputs.ScriptPath)},
        {"__OUT__", Base64Of(Inputs.ResultPath)},
        {"__TARGET__", Base64Of(Inputs.TargetJson)},
        {"__SIG__", Inputs.Sig},
        {"__KEY_N__", Inputs.ModulusHex},
        {"__KEY_E__", RsaExponent},
    };
    for (const auto& [Placeholder, Value] : Placeholders) Text = ReplaceIgnoringCase(Text, Placeholder, Value);
    return Text;
}

// A test override, when set, wins over the value built in.
std::string RigPublicModulus() { return ModulusOverride().value_or(HALVERN_RIG_PUBLIC_MODULUS); }

void SetRigPublicModulusForTesting(std::optional<std::string> ModulusHex) { ModulusOverride() = std::move(ModulusHex); }

// Any verb other than GET queues a job, because preflights were answered earlier by the gate. A
// GET polls, and its id query must match the current job's id, ignoring case, or it gets 404.
void FHalvernBridgeServer::HandleControlRig(const FRequest& Request, const FOnComplete& OnComplete) {
    const std::string Origin = Request.header("Origin");
    if (Request.verb != host::http::Verb::Get) {
        QueueRigJob(Request, Origin, OnComplete);
        return;
    }
    // An empty Id means no job has been queued since the server object was made.
    if (RigJob.Id.empty() || !host::equals_ignoring_case(Request.query("id"), RigJob.Id)) {
        SendError(Origin, OnComplete, 404, "Unreal has no such Control Rig build.");
        return;
    }
    SendJson(Origin, OnComplete, 200, JobStatus(RigJob));
}

// The first failing check answers: busy 409, setting off 403, no Python 503, bad signature 400,
// body outside 16 B to 4 MiB 400, then no target or a bad /Game path 400. Nothing is written until
// every check passes.
void FHalvernBridgeServer::QueueRigJob(const FRequest& Request, const std::string& Origin,
                                       const FOnComplete& OnComplete) {
    const std::string Sig = Request.query("sig");
    const std::string Mesh = Request.query("mesh");
    const std::string Skeleton = Request.query("skeleton");
    if (RigJob.IsBusy()) {
        SendError(Origin, OnComplete, 409, "Unreal is already building a Control Rig: wait for it to finish.");
        return;
    }
    if (!GetDefault<UHalvernBridgeSettings>()->bAllowControlRigs) {
        SendError(
            Origin, OnComplete, 403,
            "Building Control Rigs is turned off in this project (Editor Preferences > Plugins > Halvern Bridge).");
        return;
    }
    if (!IsPythonAvailable()) {
        SendError(Origin, OnComplete, 503,
                  "Unreal's Python Editor Script Plugin is off: turn it on in Edit > Plugins, restart the editor, then "
                  "try again.");
        return;
    }
    if (!IsRigSignatureText(Sig)) {
        SendError(Origin, OnComplete, 400,
                  "That signature is not a URL-safe Base64 text of 300 to 1400 characters (a length of 4k+1 is never "
                  "valid).");
        return;
    }
    if (Request.body.size() < MinScriptBytes || Request.body.size() > MaxScriptBytes) {
        SendError(Origin, OnComplete, 400, "That is not a Control Rig script.");
        return;
    }
    // At least one of mesh and skeleton is needed, and each one given must pass IsRigProjectPath.
    if ((Mesh.empty() && Skeleton.empty()) || (!Mesh.empty() && !IsRigProjectPath(Mesh)) ||
        (!Skeleton.empty() && !IsRigProjectPath(Skeleton))) {
        SendError(Origin, OnComplete, 400, "Say which Skeletal Mesh or skeleton under /Game to rig.");
        return;
    }
    const std::string Name = CleanRigName(Request.query("name", DefaultRigName));
    // Saved/HalvernBridge/ControlRig/CR_<Name>.py; a later job with the same name writes over the
    // same file.
    const std::string ScriptPath = (RigFolder() / ("CR_" + Name + ".py")).string();
    if (!host::write_file_atomic(ScriptPath, Request.body)) {
        SendError(Origin, OnComplete, 500, "Could not write " + ScriptPath);
        return;
    }
    // The record is reset only after the script is written, so a failed write leaves the previous
    // job pollable.
    RigJob = FHalvernRigJob{};
    RigJob.Id = host::Guid::create().to_string();
    RigJob.Name = Name;
    RigJob.State = "queued";
    RigJob.ScriptPath = ScriptPath;
    RigJob.Sig = Sig;
    // Empty strings stand for the mesh or skeleton the request did not give.
    RigJob.TargetJson = host::write_json_condensed(host::Json{{"mesh", Mesh}, {"skeleton", Skeleton}, {"name", Name}});
    host::logf(LogHalvernBridge, host::Verbosity::Log, "Control Rig for %s queued (%s)", Name.c_str(),
               (Mesh.empty() ? Skeleton : Mesh).c_str());
    // The callback returns false, so it fires once. It clears StartTimer first, which marks the
    // job as started so CancelPendingRigJob leaves it alone.
    RigJob.StartTimer = host::core_ticker().add(
        [this](float) {
            RigJob.StartTimer = {};
            RunRigJob();
            return false;
        },
        StartDelaySeconds);
    SendJson(Origin, OnComplete, 202, JobStatus(RigJob));
}

void FHalvernBridgeServer::RunRigJob() {
    // Only a queued job runs; one that CancelPendingRigJob ended is already "error".
    if (RigJob.State != "queued") return;
    RigJob.State = "running";
    PythonScriptModule* Python = PythonModule();
    // Python may be present but not yet initialised, so it is forced on here. If it still is not,
    // the runner never executes, no result file appears, and the job ends with DidNotRun.
    if (Python != nullptr && !Python->IsPythonInitialized())
        Python->ForceEnablePythonAtRuntime("HalvernBridge RunRigJob");
    const std::string ResultPath = RigResultPath(RigJob.ScriptPath);
    std::error_code RemoveError;
    // Removing a file that does not exist is not an error for std::filesystem::remove, so only an
    // existing file that cannot be deleted stops the job.
    std::filesystem::remove(ResultPath, RemoveError);
    if (RemoveError) {
        // An earlier run's result would read as this run's.
        RigJob.State = "error";
        RigJob.Error = "Could not remove the earlier result " + ResultPath + ", so the Control Rig script did not run.";
        EndRigJob();
        return;
    }
    const std::string Runner =
        FillRigRunner({RigJob.ScriptPath, ResultPath, RigJob.TargetJson, RigJob.Sig, RigPublicModulus()});
    // Seconds covers the Python run and the reading of its result.
    const double Start = host::now_seconds();
    if (Python != nullptr && Python->IsPythonInitialized()) {
        host::python::PythonCommandEx Command;
        Command.command = Runner;
        Python->ExecPythonCommandEx(Command);
    }
    bool bTooLarge = false;
    const std::optional<host::Json> Result = ReadRigResult(ResultPath, bTooLarge);
    RigJob.Seconds = host::now_seconds() - Start;
    const host::Json* Ok = Result ? Member(*Result, "ok") : nullptr;
    // Only a JSON true "ok" means done. A missing or non-true "ok", a missing file or invalid JSON
    // all end as an error.
    if (Ok != nullptr && *Ok == true) {
        RigJob.State = "done";
        RigJob.Asset = StringMember(*Result, "asset");
        RigJob.Controls = TruncatedCount(Member(*Result, "controls"));
        for (std::string& Warning : Strings(Member(*Result, "warnings"))) RigJob.Warnings.push_back(std::move(Warning));
        SelectRigInContentBrowser(RigJob.Asset);
    } else {
        RigJob.State = "error";
        // The error text is the result's own "error" string (empty when it has none), else the
        // too-large message, else DidNotRun.
        RigJob.Error = Result ? StringMember(*Result, "error")
                       : bTooLarge
                           ? "The Control Rig script's result is larger than 1 MiB, so the bridge did not read it."
                           : DidNotRun;
    }
    EndRigJob();
}

void FHalvernBridgeServer::EndRigJob() {
    // The result file is removed for every outcome. A successful job's script is removed too, and
    // a failed job's script becomes the kept one, so one failed script is kept at a time.
    ReportRigJobEnd(RigJob);
    // Scripts and results are up to 4 MiB each: none outlives its job, but
    // the last failed script stays for the user to look at.
    std::error_code Ignored;
    std::filesystem::remove(RigResultPath(RigJob.ScriptPath), Ignored);
    if (RigJob.State != "error") {
        std::filesystem::remove(RigJob.ScriptPath, Ignored);
        // A job of the same name wrote over the kept script.
        if (KeptRigScript == RigJob.ScriptPath) KeptRigScript.clear();
        return;
    }
    // Removes the previously kept script unless this job reused its path under the same name, then
    // keeps this one.
    if (!KeptRigScript.empty() && KeptRigScript != RigJob.ScriptPath) std::filesystem::remove(KeptRigScript, Ignored);
    KeptRigScript = RigJob.ScriptPath;
    host::logf(LogHalvernBridge, host::Verbosity::Log, "Control Rig for %s: the script is kept at %s.",
               RigJob.Name.c_str(), KeptRigScript.c_str());
}

// Only a job still waiting on its start timer is ended; a running or finished job is left as it
// is. Stop calls this before the routes are unbound.
void FHalvernBridgeServer::CancelPendingRigJob() {
    if (!RigJob.StartTimer) return;
    host::core_ticker().remove(RigJob.StartTimer);
    RigJob.StartTimer = {};
    RigJob.State = "error";
    RigJob.Error = "The bridge stopped before the Control Rig build started.";
    EndRigJob();
}

#undef LOCTEXT_NAMESPACE
