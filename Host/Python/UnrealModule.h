#pragma once
// The editor's modules inside the embedded interpreter: `unreal` (the editor
// API scripts call) over `_halvern_host` (the host's services as Python
// functions), and standard output and error sent to the editor log. Used by
// the PythonScriptPlugin module only; every function needs the interpreter
// up and runs on the game thread.
#include <string>

typedef struct _object PyObject;

namespace host::python {

// Installs the modules and the log streams once per process; later calls
// find them in place. False (with the reason in the log) when they failed.
bool install_editor_modules();

// repr() of object as UTF-8; false with a Python error set when it fails.
bool repr_of(PyObject* object, std::string& text);

// Takes the pending Python error, writes its traceback to the log as an
// error, and returns its text (or its type's name when the text is empty).
// A SystemExit is reported the same way and never ends the editor.
std::string log_python_error();

// Writes out what Python printed without an ending newline.
void flush_log_streams();

}  // namespace host::python
