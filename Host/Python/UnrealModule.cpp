/*
 * Builds the editor's Python API. A C extension module, _halvern_host, exposes logging, progress
 * lines, asset listing, asset facts and Control Rig editing over the host's asset registry, and a
 * Python module, unreal, built from kUnrealSource, wraps those calls in the classes scripts use.
 * kStreamsSource then sends sys.stdout and sys.stderr to the log. install_editor_modules installs
 * all of this once per interpreter, while repr_of, log_python_error and flush_log_streams serve
 * PythonScriptModule when it runs commands. Host functions report failure by returning nullptr
 * with a Python error set.
 */
#include "Host/Python/UnrealModule.h"

#include "Host/Assets/Assets.h"
#include "Host/Core/Log.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string_view>

namespace host::python {
namespace {

// Declared in this file's anonymous namespace, so it is a separate object from PythonScript.cpp's
// that carries the same category name.
const LogCategory LogPython{"LogPython"};
// The category for ScopedSlowTask's progress lines, logged at Display.
const LogCategory LogSlowTask{"LogSlowTask"};

using assets::ControlRigBlueprint;
using assets::SkeletalMesh;

// The `unreal` module's Python half: the editor API as scripts see it, over
// the host functions of `_halvern_host` below.
constexpr const char* kUnrealSource = R"PY(
"""The editor's API for Python scripts."""
import _halvern_host as _host

_ERROR, _WARNING, _LOG = 1, 2, 4


def log(message):
    _host.log(_LOG, str(message))


def log_warning(message):
    _host.log(_WARNING, str(message))


def log_error(message):
    _host.log(_ERROR, str(message))


class _LogStream:
    """sys.stdout or sys.stderr: every whole line becomes a log line."""

    encoding = "utf-8"

    def __init__(self, verbosity):
        self._verbosity = verbosity
        self._pending = ""

    def write(self, text):
        lines = (self._pending + str(text)).split("\n")
        self._pending = lines.pop()
        for line in lines:
            _host.log(self._verbosity, line)
        return len(text)

    def flush(self):
        if self._pending:
            _host.log(self._verbosity, self._pending)
            self._pending = ""

    def isatty(self):
        return False


class TopLevelAssetPath:
    """A class's path: the package of its module and its name."""

    def __init__(self, package_name="", asset_name=""):
        package_name = str(package_name)
        if not asset_name and "." in package_name:
            package_name, asset_name = package_name.split(".", 1)
        self.package_name = package_name
        self.asset_name = str(asset_name)

    def __str__(self):
        return self.package_name + "." + self.asset_name if self.asset_name else self.package_name

    def __repr__(self):
        return "TopLevelAssetPath(%r)" % str(self)

    def __eq__(self, other):
        return str(self) == str(other)

    def __hash__(self):
        return hash(str(self))


class ARFilter:
    """Which assets an asset registry query returns."""

    def __init__(self, package_names=None, package_paths=None, class_paths=None,
                 recursive_paths=False, recursive_classes=False):
        self.package_names = list(package_names or [])
        self.package_paths = list(package_paths or [])
        self.class_paths = list(class_paths or [])
        self.recursive_paths = recursive_paths
        self.recursive_classes = recursive_classes


class AssetData:
    """What the asset registry knows of an asset without loading it."""

    def __init__(self, package_name, asset_name, asset_class_path, tags):
        self.package_name = package_name
        self.package_path = package_name.rsplit("/", 1)[0]
        self.asset_name = asset_name
        self.asset_class_path = TopLevelAssetPath(asset_class_path)
        self._tags = dict(tags)

    def get_tag_value(self, tag_name):
        """The tag's text, or None when the asset has no such tag."""
        return self._tags.get(str(tag_name))

    def get_object_path_string(self):
        return self.package_name + "." + self.asset_name

    def get_asset(self):
        return load_asset(self.get_object_path_string())

    def is_valid(self):
        return bool(self.package_name and self.asset_name)

    def __repr__(self):
        return "AssetData(%r)" % self.get_object_path_string()


def _in_paths(package_name, paths, recursive):
    folder = package_name.rsplit("/", 1)[0]
    for path in paths:
        path = str(path).rstrip("/")
        if folder == path or (recursive and folder.startswith(path + "/")):
            return True
    return False


class AssetRegistry:
    def get_assets(self, filter):
        classes = [str(path) for path in filter.class_paths] or [""]
        found, seen = [], set()
        for class_path in classes:
            for package_name, asset_name, class_name, tags in _host.assets(class_path, bool(filter.recursive_classes)):
                if package_name in seen:
                    continue
                if filter.package_names and package_name not in [str(n) for n in filter.package_names]:
                    continue
                if filter.package_paths and not _in_paths(package_name, filter.package_paths, filter.recursive_paths):
                    continue
                seen.add(package_name)
                found.append(AssetData(package_name, asset_name, class_name, tags))
        return found

    def get_assets_by_class(self, class_path_name, search_sub_classes=False):
        return self.get_assets(ARFilter(class_paths=[class_path_name], recursive_classes=search_sub_classes))

    def get_assets_by_path(self, package_path, recursive=False):
        return self.get_assets(ARFilter(package_paths=[package_path], recursive_paths=recursive))


_REGISTRY = AssetRegistry()


class AssetRegistryHelpers:
    @staticmethod
    def get_asset_registry():
        return _REGISTRY


class Object:
    """A loaded asset, known by its object path."""

    def __init__(self, object_path):
        self._path = object_path

    def get_name(self):
        return self._path.rsplit(".", 1)[-1]

    def get_path_name(self):
        return self._path

    def get_package_name(self):
        return self._path.split(".", 1)[0]

    def get_editor_property(self, name):
        if name.startswith("_") or not isinstance(getattr(type(self), name, None), property):
            raise AttributeError("%s has no property %r" % (type(self).__name__, name))
        return getattr(self, name)

    def _info(self):
        info = _host.asset_info(self._path)
        if info is None:
            raise RuntimeError("%s is gone" % self._path)
        return info

    def __eq__(self, other):
        return isinstance(other, Object) and other._path == self._path

    def __hash__(self):
        return hash(self._path)

    def __repr__(self):
        return "<%s %s>" % (type(self).__name__, self._path)


class Skeleton(Object):
    def get_bone_names(self):
        return [name for name, _ in self._info()["bones"]]

    def get_bone_parent_name(self, bone_name):
        for name, parent in self._info()["bones"]:
            if name == bone_name:
                return parent
        raise ValueError("%s has no bone %r" % (self._path, bone_name))


class SkeletalMesh(Object):
    @property
    def skeleton(self):
        path = self._info().get("skeleton", "")
        return Skeleton(path) if path else None


class StaticMesh(Object):
    pass


class AnimSequence(Object):
    pass


class RigHierarchyController:
    """Adds controls to a Control Rig."""

    def __init__(self, rig):
        self._rig = rig

    def add_control(self, name, parent="", shape="Circle"):
        _host.add_control(self._rig.get_path_name(), str(name), str(parent or ""), str(shape))
        return str(name)


class ControlRigBlueprint(Object):
    def get_hierarchy_controller(self):
        return RigHierarchyController(self)

    def get_control_names(self):
        return [name for name, _, _ in self._info()["controls"]]

    @property
    def preview_mesh(self):
        path = self._info().get("preview_mesh", "")
        return SkeletalMesh(path) if path else None


class ControlRigBlueprintFactory:
    @staticmethod
    def create_new_control_rig_asset(desired_package_path, preview_mesh=None):
        """A new Control Rig at that package path, for the mesh; a rig already
        there is replaced by an empty one."""
        mesh_path = preview_mesh.get_path_name() if preview_mesh is not None else ""
        return ControlRigBlueprint(_host.create_control_rig(str(desired_package_path), mesh_path))


_CLASSES = {
    "/Script/Engine.Skeleton": Skeleton,
    "/Script/Engine.SkeletalMesh": SkeletalMesh,
    "/Script/Engine.StaticMesh": StaticMesh,
    "/Script/Engine.AnimSequence": AnimSequence,
    "/Script/ControlRigDeveloper.ControlRigBlueprint": ControlRigBlueprint,
}


def load_asset(name):
    """The asset at an object path ("/Game/A/B.B") or package name ("/Game/A/B"); None when there is none."""
    path = str(name)
    if "." not in path.rsplit("/", 1)[-1]:
        path = path + "." + path.rsplit("/", 1)[-1]
    info = _host.asset_info(path)
    if info is None:
        return None
    return _CLASSES.get(info["kind"], Object)(info["path"])


class EditorAssetLibrary:
    load_asset = staticmethod(load_asset)

    @staticmethod
    def does_asset_exist(asset_path):
        return load_asset(asset_path) is not None


class ScopedSlowTask:
    """Long work the user watches advance: each step is a progress line."""

    def __init__(self, work, desc="", enabled=True):
        self.total_work = float(work)
        self.completed_work = 0.0
        self.default_message = str(desc)
        self._shown = False
        self._enabled = enabled

    def make_dialog(self, can_cancel=False, allow_in_pie=False):
        self._shown = self._enabled
        self._line("")

    def enter_progress_frame(self, work=1.0, desc=""):
        self.completed_work = min(self.total_work, self.completed_work + float(work))
        self._line(str(desc))

    def should_cancel(self):
        return False

    def _line(self, desc):
        if not self._shown:
            return
        text = "%s (%d/%d)" % (self.default_message, int(self.completed_work), int(self.total_work))
        _host.progress(text + (" " + desc if desc else ""))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self._shown:
            _host.progress(self.default_message + " (done)")
            self._shown = False
        return False
)PY";

constexpr const char* kStreamsSource = R"PY(
import sys, unreal
sys.stdout = unreal._LogStream(unreal._LOG)
sys.stderr = unreal._LogStream(unreal._ERROR)
)PY";

// UTF-8 of a str (lone surrogates escaped); nullopt with a Python error set
// for anything that is not a str.
std::optional<std::string> utf8_of(PyObject* text) {
    // Non-str input raises TypeError here, so callers can return nullptr at once.
    if (!PyUnicode_Check(text)) {
        PyErr_SetString(PyExc_TypeError, "a str is needed");
        return std::nullopt;
    }
    // backslashreplace writes a lone surrogate as escaped text instead of failing the encoding.
    PyObject* bytes = PyUnicode_AsEncodedString(text, "utf-8", "backslashreplace");
    if (bytes == nullptr) return std::nullopt;
    // The length comes from the bytes object, so embedded NUL characters are kept in the
    // std::string.
    std::string result(PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)));
    Py_DECREF(bytes);
    return result;
}

PyObject* str_of(std::string_view text) {
    // "replace" turns bytes that are not valid UTF-8 into U+FFFD, so host text with bad bytes
    // still yields a str.
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

// Parses a call's arguments as str objects; false with a Python error set.
template <std::size_t N>
bool texts_of(PyObject* args, const char* name, std::array<std::string, N>& out) {
    // Exactly N positional arguments: asset_info("a", "b") raises "asset_info() takes 1
    // arguments".
    if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) != static_cast<Py_ssize_t>(N)) {
        PyErr_Format(PyExc_TypeError, "%s() takes %d arguments", name, static_cast<int>(N));
        return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
        // The first non-str argument stops parsing with utf8_of's TypeError, leaving later entries
        // of out unset.
        auto text = utf8_of(PyTuple_GET_ITEM(args, static_cast<Py_ssize_t>(i)));
        if (!text) return false;
        out[i] = std::move(*text);
    }
    return true;
}

Verbosity verbosity_of(long value) {
    // Verbosity values from scripts are clamped into the range from Error to Verbose, so any
    // integer maps to some Verbosity.
    return static_cast<Verbosity>(
        std::clamp<long>(value, static_cast<long>(Verbosity::Error), static_cast<long>(Verbosity::Verbose)));
}

PyObject* host_log(PyObject*, PyObject* args) {
    long verbosity = 0;
    PyObject* text = nullptr;
    // "l" needs an integer and "U" a str, so other types fail here before utf8_of; text is
    // borrowed and not released.
    if (!PyArg_ParseTuple(args, "lU", &verbosity, &text)) return nullptr;
    auto line = utf8_of(text);
    if (!line) return nullptr;
    log(LogPython, verbosity_of(verbosity), *line);
    Py_RETURN_NONE;
}

PyObject* host_progress(PyObject*, PyObject* args) {
    std::array<std::string, 1> text;
    if (!texts_of(args, "progress", text)) return nullptr;
    // The script's text is logged as one line, with no further formatting.
    log(LogSlowTask, Verbosity::Display, text[0]);
    Py_RETURN_NONE;
}

template <class T>
bool is_a(const assets::Object& object) {
    // A dynamic_cast to a pointer yields null for unrelated classes, so the test also accepts
    // classes derived from T.
    return dynamic_cast<const T*>(&object) != nullptr;
}

using IsA = bool (*)(const assets::Object&);

// The classes scripts know, each with its test for an object of it or of a
// class derived from it.
const std::map<std::string_view, IsA>& known_classes() {
    // A function-local static, built on first use; std::map orders the entries by class path text,
    // the order known_class_of tries them in.
    static const std::map<std::string_view, IsA> kClasses = {
        {assets::Skeleton::kClassPath, &is_a<assets::Skeleton>},
        {assets::SkeletalMesh::kClassPath, &is_a<assets::SkeletalMesh>},
        {assets::StaticMesh::kClassPath, &is_a<assets::StaticMesh>},
        {assets::AnimSequence::kClassPath, &is_a<assets::AnimSequence>},
        {assets::ControlRigBlueprint::kClassPath, &is_a<assets::ControlRigBlueprint>},
    };
    return kClasses;
}

// The known class an object is, or derives from; empty for none.
std::string known_class_of(const assets::Object& object) {
    // When more than one test passes, the class path that sorts first is returned.
    for (const auto& [class_path, test] : known_classes()) {
        if (test(object)) return std::string(class_path);
    }
    return {};
}

// Whether an asset is of the class, or (recursive) of a class derived from it.
bool is_of_class(const assets::AssetData& data, const std::string& class_path, bool recursive) {
    // An empty class path matches every asset, which is how get_assets lists all assets when its
    // filter names no classes; an exact path match needs no object.
    if (class_path.empty() || data.asset_class_path == class_path) return true;
    const auto known = known_classes().find(class_path);
    // Derived-class matching covers only the known classes and needs the object the registry finds
    // for the asset; no object means no match.
    if (!recursive || known == known_classes().end()) return false;
    const auto object = assets::asset_registry().find(data.object_path());
    return object != nullptr && known->second(*object);
}

PyObject* tags_dict(const std::vector<assets::AssetTag>& tags) {
    // Each key and value reference is released after the store, as PyDict_SetItem takes its own; a
    // null dict or failed store releases everything and returns nullptr.
    PyObject* dict = PyDict_New();
    for (const auto& tag : tags) {
        PyObject* key = str_of(tag.key);
        PyObject* value = str_of(tag.value);
        const bool stored =
            dict != nullptr && key != nullptr && value != nullptr && PyDict_SetItem(dict, key, value) == 0;
        Py_XDECREF(key);
        Py_XDECREF(value);
        if (!stored) {
            Py_XDECREF(dict);
            return nullptr;
        }
    }
    return dict;
}

// assets(class_path, recursive): (package, name, class, tags) of every
// matching asset, in the order the registry holds them.
PyObject* host_assets(PyObject*, PyObject* args) {
    PyObject* class_text = nullptr;
    int recursive = 0;
    // "p" accepts any object and takes its truth value, so recursive is 0 or 1.
    if (!PyArg_ParseTuple(args, "Up", &class_text, &recursive)) return nullptr;
    const auto class_path = utf8_of(class_text);
    if (!class_path) return nullptr;
    PyObject* list = PyList_New(0);
    for (const auto& data : assets::asset_registry().all_assets()) {
        // The null check sits inside the loop so a list cleared after a failed append ends the
        // walk at the next asset.
        if (list == nullptr) return nullptr;
        if (!is_of_class(data, *class_path, recursive != 0)) continue;
        // "N" hands each new string and the tags dict to the tuple without adding a reference, so
        // none is released here.
        PyObject* entry = Py_BuildValue("(NNNN)", str_of(data.package_name), str_of(data.asset_name),
                                        str_of(data.asset_class_path), tags_dict(data.tags));
        // A failed build or append drops the list with the error still set; the entry is released
        // either way, as PyList_Append keeps its own reference.
        if (entry == nullptr || PyList_Append(list, entry) != 0) Py_CLEAR(list);
        Py_XDECREF(entry);
    }
    return list;
}

// Takes ownership of value: it is released whether or not the store works, and nullptr from a
// failed str_of or list build counts as failure, so callers pass new references straight in.
bool set_item(PyObject* dict, const char* key, PyObject* value) {
    const bool stored = value != nullptr && PyDict_SetItemString(dict, key, value) == 0;
    Py_XDECREF(value);
    return stored;
}

std::string path_of(const std::shared_ptr<assets::Object>& object) {
    return object ? object->object_path() : std::string();
}

PyObject* bones_list(const assets::Skeleton& skeleton) {
    PyObject* list = PyList_New(0);
    for (const auto& bone : skeleton.bones) {
        if (list == nullptr) return nullptr;
        // A negative parent marks a root, reported as an empty name: bones pelvis (-1) and spine
        // (0) give ("pelvis", "") and ("spine", "pelvis").
        const std::string parent =
            bone.parent >= 0 ? skeleton.bones[static_cast<std::size_t>(bone.parent)].name : std::string();
        PyObject* entry = Py_BuildValue("(NN)", str_of(bone.name), str_of(parent));
        if (entry == nullptr || PyList_Append(list, entry) != 0) Py_CLEAR(list);
        Py_XDECREF(entry);
    }
    return list;
}

PyObject* controls_list(const ControlRigBlueprint& rig) {
    PyObject* list = PyList_New(0);
    for (const auto& control : rig.controls) {
        if (list == nullptr) return nullptr;
        // One (name, parent, shape) triple per control; the Python side unpacks each as name, _,
        // _.
        PyObject* entry = Py_BuildValue("(NNN)", str_of(control.name), str_of(control.parent), str_of(control.shape));
        if (entry == nullptr || PyList_Append(list, entry) != 0) Py_CLEAR(list);
        Py_XDECREF(entry);
    }
    return list;
}

// The class-specific facts asset_info reports; false with a Python error set.
bool add_class_facts(PyObject* info, const std::shared_ptr<assets::Object>& object) {
    // The casts are tried in this order and the first match decides; other objects get only path,
    // class and kind.
    if (auto mesh = std::dynamic_pointer_cast<SkeletalMesh>(object)) {
        return set_item(info, "skeleton", str_of(path_of(mesh->skeleton)));
    }
    if (auto skeleton = std::dynamic_pointer_cast<assets::Skeleton>(object)) {
        return set_item(info, "bones", bones_list(*skeleton));
    }
    if (auto rig = std::dynamic_pointer_cast<ControlRigBlueprint>(object)) {
        // preview_mesh is held weakly; a mesh that is gone reports "", which the Python
        // preview_mesh property turns into None.
        return set_item(info, "preview_mesh", str_of(path_of(rig->preview_mesh.lock()))) &&
               set_item(info, "controls", controls_list(*rig));
    }
    return true;
}

// asset_info(object_path): a dict of what a loaded asset holds, or None.
PyObject* host_asset_info(PyObject*, PyObject* args) {
    std::array<std::string, 1> path;
    if (!texts_of(args, "asset_info", path)) return nullptr;
    const auto object = assets::asset_registry().find(path[0]);
    // An unknown path gives None, which load_asset reports as no asset and Object._info raises on.
    if (!object) Py_RETURN_NONE;
    PyObject* info = PyDict_New();
    const bool filled = info != nullptr && set_item(info, "path", str_of(object->object_path())) &&
                        set_item(info, "class", str_of(object->class_path())) &&
                        set_item(info, "kind", str_of(known_class_of(*object))) && add_class_facts(info, object);
    // Any failed item drops the half-built dict and returns nullptr with the error set.
    if (!filled) Py_CLEAR(info);
    return info;
}

// create_control_rig(package_name, mesh_object_path): the new rig's object path.
PyObject* host_create_control_rig(PyObject*, PyObject* args) {
    std::array<std::string, 2> texts;
    if (!texts_of(args, "create_control_rig", texts)) return nullptr;
    const auto& [package_name, mesh_path] = texts;
    if (!assets::is_valid_package_name(package_name)) {
        PyErr_Format(PyExc_ValueError, "%s is not a package name under /Game", package_name.c_str());
        return nullptr;
    }
    std::shared_ptr<SkeletalMesh> mesh;
    // An empty mesh path makes a rig with no preview mesh; a path that is not a skeletal mesh
    // fails before anything is created.
    if (!mesh_path.empty() && !(mesh = assets::asset_registry().find_as<SkeletalMesh>(mesh_path))) {
        PyErr_Format(PyExc_ValueError, "%s is not a Skeletal Mesh", mesh_path.c_str());
        return nullptr;
    }
    // The asset name is the package's last segment: "/Game/Rigs/CR_Hand" names the rig "CR_Hand".
    // Without a '/', rfind gives npos, npos + 1 wraps to 0, and the whole name is used.
    auto rig = std::make_shared<ControlRigBlueprint>(package_name, package_name.substr(package_name.rfind('/') + 1));
    rig->preview_mesh = mesh;
    // nullptr means another kind of asset holds the path; from here on the stored object is added,
    // not rig.
    const auto added = assets::asset_registry().add(rig);
    if (!added) {
        PyErr_Format(PyExc_ValueError, "%s is already an asset of another kind", rig->object_path().c_str());
        return nullptr;
    }
    // Marks the package dirty, so the new rig counts as an unsaved change.
    assets::asset_registry().mark_package_dirty(*added);
    log(LogPython, Verbosity::Log, "Created the Control Rig " + added->object_path());
    return str_of(added->object_path());
}

// add_control(rig_object_path, name, parent, shape)
PyObject* host_add_control(PyObject*, PyObject* args) {
    std::array<std::string, 4> texts;
    if (!texts_of(args, "add_control", texts)) return nullptr;
    // A structured binding by reference names the four parsed texts in argument order.
    auto& [rig_path, name, parent, shape] = texts;
    const auto rig = assets::asset_registry().find_as<ControlRigBlueprint>(rig_path);
    if (!rig) {
        PyErr_Format(PyExc_ValueError, "%s is not a Control Rig", rig_path.c_str());
        return nullptr;
    }
    // add_control refuses an empty name, a taken name or a missing parent, all reported by the one
    // message below.
    if (!rig->add_control({name, parent, shape})) {
        // %R prints the original argument objects with repr, e.g. "cannot add the control 'Ctrl'
        // ...", items 1 and 2 being name and parent.
        PyErr_Format(PyExc_ValueError, "cannot add the control %R: empty, taken, or its parent %R is missing",
                     PyTuple_GET_ITEM(args, 1), PyTuple_GET_ITEM(args, 2));
        return nullptr;
    }
    assets::asset_registry().mark_package_dirty(*rig);
    Py_RETURN_NONE;
}

// The all-null entry ends the table, as Python requires.
PyMethodDef kHostMethods[] = {
    {"log", host_log, METH_VARARGS, "log(verbosity, text): one line of the editor log"},
    {"progress", host_progress, METH_VARARGS, "progress(text): one progress line"},
    {"assets", host_assets, METH_VARARGS, "assets(class_path, recursive): the registry's assets"},
    {"asset_info", host_asset_info, METH_VARARGS, "asset_info(object_path): a loaded asset's facts, or None"},
    {"create_control_rig", host_create_control_rig, METH_VARARGS, "create_control_rig(package_name, mesh_path)"},
    {"add_control", host_add_control, METH_VARARGS, "add_control(rig_path, name, parent, shape)"},
    {nullptr, nullptr, 0, nullptr},
};

// An m_size of -1 gives the module no per-module state, which Python takes to mean it does not
// support sub-interpreters; the remaining slots are unused.
PyModuleDef kHostModule = {PyModuleDef_HEAD_INIT,
                           "_halvern_host",
                           "The editor host's services.",
                           -1,
                           kHostMethods,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr};

bool add_to_sys_modules(const char* name, PyObject* module) {
    // The module goes straight into sys.modules rather than through an import, so a later import
    // finds it; the dict adds its own reference, so callers release theirs afterwards.
    PyObject* modules = PyImport_GetModuleDict();  // borrowed
    return module != nullptr && PyDict_SetItemString(modules, name, module) == 0;
}

bool run_in_module(PyObject* module, const char* source) {
    PyObject* dict = PyModule_GetDict(module);  // borrowed
    // A module from PyModule_New has no __builtins__, so it is set before running source that uses
    // import and the built-in functions.
    if (PyDict_SetItemString(dict, "__builtins__", PyEval_GetBuiltins()) != 0) return false;
    PyObject* result = PyRun_String(source, Py_file_input, dict, dict);
    Py_XDECREF(result);
    return result != nullptr;
}

bool install_modules() {
    // _halvern_host must be in sys.modules first, because kUnrealSource imports it on its first
    // line.
    PyObject* host_module = PyModule_Create(&kHostModule);
    const bool host_added = add_to_sys_modules("_halvern_host", host_module);
    Py_XDECREF(host_module);
    if (!host_added) return false;
    // kUnrealSource fills this module with log helpers, an asset registry whose queries skip a
    // package already found, object wrappers that read asset_info, Control Rig creation and
    // ScopedSlowTask; its load_asset turns "/Game/A/B" into "/Game/A/B.B".
    PyObject* unreal = PyModule_New("unreal");
    const bool unreal_added =
        unreal != nullptr && run_in_module(unreal, kUnrealSource) && add_to_sys_modules("unreal", unreal);
    Py_XDECREF(unreal);
    if (!unreal_added) return false;
    // kStreamsSource runs last, in a throwaway dict, since it imports unreal from sys.modules;
    // only its changes to sys remain.
    PyObject* scope = PyDict_New();
    PyObject* result = scope != nullptr && PyDict_SetItemString(scope, "__builtins__", PyEval_GetBuiltins()) == 0
                           ? PyRun_String(kStreamsSource, Py_file_input, scope, scope)
                           : nullptr;
    Py_XDECREF(result);
    Py_XDECREF(scope);
    return result != nullptr;
}

}  // namespace

bool install_editor_modules() {
    // A later call in the same interpreter, as when the module loads again in one process, finds
    // unreal and installs nothing, since the interpreter is never finalized.
    if (PyDict_GetItemString(PyImport_GetModuleDict(), "unreal") != nullptr) return true;
    if (install_modules()) return true;
    const std::string error = log_python_error();
    // Removes a half-built unreal so the next call does not take it as installed; deleting an
    // absent key raises KeyError, hence the PyErr_Clear.
    PyDict_DelItemString(PyImport_GetModuleDict(), "unreal");
    PyErr_Clear();
    logf(LogPython, Verbosity::Error, "The editor's Python modules could not be installed: %s", error.c_str());
    return false;
}

bool repr_of(PyObject* object, std::string& text) {
    // On failure it returns false with the Python error set and leaves text unchanged, for the
    // caller to report through log_python_error.
    PyObject* repr = PyObject_Repr(object);
    if (repr == nullptr) return false;
    auto utf8 = utf8_of(repr);
    Py_DECREF(repr);
    if (!utf8) return false;
    text = std::move(*utf8);
    return true;
}

namespace {

std::string text_of_object(PyObject* object) {
    // Any failure, including a null object, gives "" and clears the error, so the caller never
    // inherits one from here.
    PyObject* str = object != nullptr ? PyObject_Str(object) : nullptr;
    auto text = str != nullptr ? utf8_of(str) : std::nullopt;
    Py_XDECREF(str);
    PyErr_Clear();
    return text.value_or(std::string());
}

std::string traceback_of(PyObject* type, PyObject* value, PyObject* traceback) {
    PyObject* module = PyImport_ImportModule("traceback");
    PyObject* lines = module != nullptr ? PyObject_CallMethod(module, "format_exception", "OOO", type, value,
                                                              traceback != nullptr ? traceback : Py_None)
                                        : nullptr;
    PyObject* empty = PyUnicode_FromString("");
    PyObject* joined = lines != nullptr && empty != nullptr ? PyUnicode_Join(empty, lines) : nullptr;
    std::string text = joined != nullptr ? text_of_object(joined) : std::string();
    Py_XDECREF(joined);
    Py_XDECREF(empty);
    Py_XDECREF(lines);
    Py_XDECREF(module);
    // Errors while formatting are cleared so log_python_error can still fall back to the message
    // text.
    PyErr_Clear();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

std::string log_python_error() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    // A call that returned nullptr without setting an error reads as "unknown error".
    if (type == nullptr) return "unknown error";
    // Normalizing turns a lazily stored type and value into an exception instance; attaching the
    // traceback lets format_exception show the frames.
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value != nullptr && traceback != nullptr) PyException_SetTraceback(value, traceback);
    std::string text = text_of_object(value);
    // An exception with an empty str() is named by its type: raise ValueError() gives
    // "ValueError".
    if (text.empty()) text = reinterpret_cast<PyTypeObject*>(type)->tp_name;
    const std::string trace = traceback_of(type, value, traceback);
    // The whole traceback goes to the log, while only the short message is returned, which
    // ExecPythonCommandEx stores as command_result.
    log(LogPython, Verbosity::Error, trace.empty() ? text : trace);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return text;
}

void flush_log_streams() {
    // Flushes each _LogStream, so a last line without "\n" reaches the log.
    for (const char* name : {"stdout", "stderr"}) {
        PyObject* stream = PySys_GetObject(name);  // borrowed
        PyObject* result = stream != nullptr ? PyObject_CallMethod(stream, "flush", nullptr) : nullptr;
        Py_XDECREF(result);
    }
    // Errors from a missing stream or a failing flush are cleared, so no Python error outlives the
    // call.
    PyErr_Clear();
}

}  // namespace host::python
