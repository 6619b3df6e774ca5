/*
 * Runs an embedded CPython interpreter for the editor. StartupModule marks Python available and,
 * unless the engine config sets bInitializeAtStartup off, starts the interpreter and installs the
 * editor modules. ExecPythonCommandEx compiles and runs each command in a fresh namespace or the
 * shared __main__ one. available_ and initialized_ gate every entry point, and the interpreter is
 * started at most once per process and never finalized.
 */
#include "Host/Python/PythonScript.h"

#include "Host/Core/Config.h"
#include "Host/Core/Log.h"
#include "Host/Python/UnrealModule.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace host::python {
namespace {

const LogCategory LogPython{"LogPython"};

// Owns one reference; Python's own calls hand out new references.
struct PyRef {
    PyObject* object = nullptr;
    explicit PyRef(PyObject* o) : object(o) {}
    ~PyRef() { Py_XDECREF(object); }
    PyRef(const PyRef&) = delete;
    PyRef& operator=(const PyRef&) = delete;
    explicit operator bool() const { return object != nullptr; }
};

bool starts_interpreter() {
    // A process that started Python in an earlier editor run reuses that interpreter as it is.
    if (Py_IsInitialized()) return true;
    PyConfig config;
    // The isolated config ignores PYTHON* environment variables and the user site directory, so
    // the host's settings alone decide how Python starts.
    PyConfig_InitIsolatedConfig(&config);
    config.install_signal_handlers = 0;  // the editor owns SIGINT and SIGTERM
    const PyStatus status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) {
        logf(LogPython, Verbosity::Error, "Python could not start: %s",
             status.err_msg ? status.err_msg : "unknown error");
        return false;
    }
    logf(LogPython, Verbosity::Log, "Python %s is available", Py_GetVersion());
    return true;
}

// A fresh namespace of its own, as a script file gets when it runs.
PyObject* new_private_scope() {
    PyObject* scope = PyDict_New();
    if (scope == nullptr) return nullptr;
    PyObject* name = PyUnicode_FromString("__main__");
    const bool filled = name != nullptr && PyDict_SetItemString(scope, "__name__", name) == 0 &&
                        PyDict_SetItemString(scope, "__builtins__", PyEval_GetBuiltins()) == 0;
    Py_XDECREF(name);
    // On any failed step the half-filled dict is released and nullptr returned, which
    // ExecPythonCommandEx treats like any other failed step.
    if (!filled) Py_CLEAR(scope);
    return scope;
}

PyObject* public_scope() {
    PyObject* main = PyImport_AddModule("__main__");  // borrowed
    if (main == nullptr) return nullptr;
    PyObject* dict = PyModule_GetDict(main);
    // PyModule_GetDict gives a borrowed dict; the extra reference makes it owned, like
    // new_private_scope's result, so the PyRef can release it.
    Py_XINCREF(dict);
    return dict;
}

bool is_evaluation(const PythonCommandEx& command) {
    return command.execution_mode == PythonCommandExecutionMode::EvaluateStatement;
}

}  // namespace

void PythonScriptModule::StartupModule() {
    available_ = true;
    const bool at_startup =
        config().get(ConfigName::Engine).get_bool(kPythonConfigSection, kInitializeAtStartupKey).value_or(true);
    if (at_startup) initialize();
}

void PythonScriptModule::ShutdownModule() {
    // The interpreter stays up for the rest of the process: CPython does not
    // promise a clean start again after Py_FinalizeEx, and a later editor run
    // in the same process (the tests) loads the module again.
    available_ = false;
    initialized_ = false;
}

bool PythonScriptModule::initialize() {
    if (initialized_) return true;
    // A failure to start or install clears available_, so ForceEnablePythonAtRuntime makes no
    // further attempt during this load.
    if (!starts_interpreter() || !install_editor_modules()) {
        available_ = false;
        return false;
    }
    initialized_ = true;
    return true;
}

void PythonScriptModule::ForceEnablePythonAtRuntime(const std::string& source_location) {
    // Does nothing once Python is up, after it failed to start or after ShutdownModule, since
    // those leave initialized_ true or available_ false.
    if (!available_ || initialized_) return;
    logf(LogPython, Verbosity::Log, "Python is started at run time for %s", source_location.c_str());
    initialize();
}

bool PythonScriptModule::ExecPythonCommandEx(PythonCommandEx& command) {
    command.command_result.clear();
    if (!initialized_) {
        log(LogPython, Verbosity::Error, "Python is not running: the command was not run.");
        return false;
    }
    // A NUL would cut the C string Py_CompileString reads, so such text is refused rather than run
    // shortened.
    if (command.command.find('\0') != std::string::npos) {
        command.command_result = "The command holds a null character.";
        log(LogPython, Verbosity::Error, command.command_result);
        return false;
    }
    // Public commands share __main__, so a name one command defines is visible to the next;
    // Private ones see only their own names.
    PyRef scope(command.file_execution_scope == PythonFileExecutionScope::Private ? new_private_scope()
                                                                                  : public_scope());
    // Each step runs only when the one before produced an object; the first nullptr leaves a
    // Python error set that log_python_error reports below.
    PyRef code(scope ? Py_CompileString(command.command.c_str(), "<string>",
                                        is_evaluation(command) ? Py_eval_input : Py_file_input)
                     : nullptr);
    // The same dict serves as globals and locals, as when a module body runs.
    PyRef result(code ? PyEval_EvalCode(code.object, scope.object, scope.object) : nullptr);
    bool succeeded = static_cast<bool>(result);
    // Evaluation mode stores the value's repr, e.g. "1+1" gives "2"; execute mode leaves
    // command_result empty on success.
    if (succeeded && is_evaluation(command)) succeeded = repr_of(result.object, command.command_result);
    if (!succeeded) command.command_result = log_python_error();
    // Flushes partial lines still buffered by the log streams, e.g. from print(end=""), so they
    // reach the log before the call returns.
    flush_log_streams();
    return succeeded;
}

}  // namespace host::python
