#pragma once
// Control Rig jobs: the one job record the server keeps, the checks a posted
// script passes, and the runner that checks the script's signature in the
// editor's Python before any of it runs.
#include "Host/Core/Ticker.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The latest Control Rig job; the only one that can be polled.
struct FHalvernRigJob {
    std::string Id;
    std::string Name;
    std::string State = "idle";  // "idle", "queued", "running", "done" or "error"
    std::string ScriptPath;
    std::string Sig;
    std::string TargetJson;
    std::string Asset;
    std::string Error;
    std::int32_t Controls = 0;
    double Seconds = 0.0;
    std::vector<std::string> Warnings;
    host::TickerHandle StartTimer;

    bool IsBusy() const;
    // The panel's line for the job; empty while idle.
    std::string StatusLine() const;
};

// Whether the project has Python scripting loaded and able to run.
bool IsPythonAvailable();

// The name a rig's script file and messages use: trimmed, every character
// other than a letter, digit, "_" or "-" made "_", "Character" when nothing is
// left, at most 64 characters.
std::string CleanRigName(std::string_view Name);
// "/Game/..." (in any case) of letters, digits, space, "-", ".", "/" and "_",
// without "..", at most 512 characters.
bool IsRigProjectPath(std::string_view Path);
// 300 to 1400 characters of the URL-safe Base64 alphabet without padding, of
// a length Base64 can decode.
bool IsRigSignatureText(std::string_view Sig);

// What the runner template needs besides the job.
struct FHalvernRigRunnerInputs {
    std::string ScriptPath;
    std::string ResultPath;
    std::string TargetJson;
    std::string Sig;
    std::string ModulusHex;
};
// The runner template with its placeholders filled (ignoring case, in order).
std::string FillRigRunner(const FHalvernRigRunnerInputs& Inputs);
// ScriptPath with ".py" replaced by "result.json".
std::string RigResultPath(const std::string& ScriptPath);

// The public modulus (hex) rig scripts are checked against: the one this
// build carries, or the one a test set. Empty when there is none.
std::string RigPublicModulus();
// Tests sign with keys of their own; nullopt goes back to the build's key.
void SetRigPublicModulusForTesting(std::optional<std::string> ModulusHex);
