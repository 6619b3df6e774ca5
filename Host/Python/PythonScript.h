#pragma once
// The Python scripting plug-in's module, "PythonScriptPlugin": embeds Debian's
// CPython while loaded, with the editor's `unreal` module, and runs commands
// in it. Python's output goes to the editor log (LogPython).
#include "Host/Core/Modules.h"

#include <string>

namespace host::python {

// How a command's text is run.
enum class PythonCommandExecutionMode {
    ExecuteFile,        // the text is a whole program, run as a file would be
    EvaluateStatement,  // the text is one expression; its repr() is the command's result
};

// Where a command's names live.
enum class PythonFileExecutionScope {
    Private,  // a fresh namespace for this command alone
    Public,   // the shared "__main__" namespace
};

struct PythonCommandEx {
    std::string command;
    PythonCommandExecutionMode execution_mode = PythonCommandExecutionMode::ExecuteFile;
    PythonFileExecutionScope file_execution_scope = PythonFileExecutionScope::Private;
    // After the run: the expression's repr() when evaluating, or the error's
    // text when the command raised.
    std::string command_result;
};

// The project's engine configuration may keep Python down until someone asks
// for it: [Python] bInitializeAtStartup=False.
inline constexpr const char* kPythonConfigSection = "Python";
inline constexpr const char* kInitializeAtStartupKey = "bInitializeAtStartup";

class PythonScriptModule : public ModuleInterface {
public:
    void StartupModule() override;
    void ShutdownModule() override;

    // True while the module is loaded and the interpreter can run (it is up,
    // or can be brought up on demand).
    bool IsPythonAvailable() const { return available_; }
    // True once the interpreter is up for this editor run.
    bool IsPythonInitialized() const { return initialized_; }
    // Brings the interpreter up now, when it is available but not yet up.
    // source_location names the caller in the log.
    void ForceEnablePythonAtRuntime(const std::string& source_location);
    // Runs a command on the calling (game) thread; false when Python is not
    // initialised, the text does not compile, or it raised. A traceback goes
    // to the log as errors.
    bool ExecPythonCommandEx(PythonCommandEx& command);

private:
    bool initialize();

    bool available_ = false;
    bool initialized_ = false;
};

// Whether the project's Python module is loaded and its interpreter is up.
bool python_available();

}  // namespace host::python
