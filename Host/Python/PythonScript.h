#pragma once
// The Python scripting plug-in's module, "PythonScriptPlugin": embeds Debian's
// CPython while loaded.
#include "Host/Core/Modules.h"

#include <string>

namespace host::python {

class PythonScriptModule : public ModuleInterface {
public:
    void StartupModule() override;
    void ShutdownModule() override;

    // True once the interpreter is up.
    bool IsPythonAvailable() const { return available_; }

private:
    bool available_ = false;
};

// Whether the project's Python module is loaded and its interpreter is up.
bool python_available();

}  // namespace host::python
