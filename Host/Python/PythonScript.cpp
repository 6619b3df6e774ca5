#include "Host/Python/PythonScript.h"

#include "Host/Core/Log.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace host::python {
namespace {
const LogCategory LogPython{"LogPython"};
}

void PythonScriptModule::StartupModule() {
    if (Py_IsInitialized()) {
        available_ = true;
        return;
    }
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    config.install_signal_handlers = 0;  // the editor owns SIGINT and SIGTERM
    const PyStatus status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) {
        logf(LogPython, Verbosity::Error, "Python could not start: %s", status.err_msg ? status.err_msg : "unknown error");
        return;
    }
    available_ = true;
    logf(LogPython, Verbosity::Log, "Python %s is available", Py_GetVersion());
}

void PythonScriptModule::ShutdownModule() {
    // The interpreter stays up for the rest of the process: CPython does not
    // promise a clean start again after Py_FinalizeEx, and a later editor run
    // in the same process (the tests) loads the module again.
    available_ = false;
}

}  // namespace host::python
