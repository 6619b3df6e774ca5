// The embedded interpreter of the PythonScriptPlugin module: running
// commands, their scopes and errors, output in the editor log, a late start,
// and the `unreal` module's asset registry, assets, progress and Control Rigs.
#include "Host/Assets/Assets.h"
#include "Host/Core/Config.h"
#include "Host/Core/Log.h"
#include "Host/Editor/Editor.h"
#include "Host/Python/PythonScript.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using host::python::PythonCommandEx;
using host::python::PythonCommandExecutionMode;
using host::python::PythonFileExecutionScope;
using host::python::PythonScriptModule;

// These are short names for the modes and scopes that run and the case tables pass.
constexpr auto kFile = PythonCommandExecutionMode::ExecuteFile;
constexpr auto kEvaluate = PythonCommandExecutionMode::EvaluateStatement;
constexpr auto kPrivate = PythonFileExecutionScope::Private;
constexpr auto kPublic = PythonFileExecutionScope::Public;

// Each test gets its own editor with the PythonScriptPlugin module loaded. python is set by a
// member initialiser calling load_python, which works because members are built in declaration
// order, so editor exists first.
class PythonScriptTest : public ::testing::Test {
protected:
    PythonScriptModule& load_python() {
        auto* module = dynamic_cast<PythonScriptModule*>(editor.module_manager.load_module("PythonScriptPlugin"));
        EXPECT_NE(module, nullptr);
        return *module;
    }

    // Runs a command; its success and result text.
    std::pair<bool, std::string> run(const std::string& text, PythonCommandExecutionMode mode = kFile,
                                     PythonFileExecutionScope scope = kPrivate) {
        // ExecPythonCommandEx writes the result text back into the command it is given, so the
        // result is read from the same object after the call.
        PythonCommandEx command;
        command.command = text;
        command.execution_mode = mode;
        command.file_execution_scope = scope;
        const bool succeeded = python->ExecPythonCommandEx(command);
        return {succeeded, command.command_result};
    }
    // Failures get a "failed: " prefix, so the case tables can hold success values and error texts
    // in one string column.
    std::string evaluate(const std::string& expression) {
        auto [succeeded, result] = run(expression, kEvaluate);
        return succeeded ? result : "failed: " + result;
    }

    host::Editor editor{{.project_dir = {}, .commandlet = false, .echo_log = false}};
    PythonScriptModule* python = &load_python();
};

// Each row gives a command, its mode, the expected success, the result text and the LogPython
// lines it must log.
struct CommandCase {
    const char* command;
    PythonCommandExecutionMode mode;
    bool succeeds;
    std::string result;
    std::vector<std::string> log;  // formatted LogPython lines, in order
};

// Each case runs under its own LogCapture. print gives one log line per text line, stderr writes
// become Error lines, and unreal.log_warning and unreal.log_error add Warning and Error prefixes.
// Evaluate mode returns the value's repr, while a failing file run returns the exit code or the
// exception name as its result.
TEST_F(PythonScriptTest, CommandsRunAndPrintToTheLog) {
    const CommandCase cases[] = {
        {"print('hello')\nprint('two\\nlines')",
         kFile,
         true,
         "",
         {"LogPython: hello", "LogPython: two", "LogPython: lines"}},
        {"print('no newline', end='')", kFile, true, "", {"LogPython: no newline"}},
        {"import sys\nsys.stderr.write('oops\\n')", kFile, true, "", {"LogPython: Error: oops"}},
        {"import unreal\nunreal.log('a')\nunreal.log_warning('b')\nunreal.log_error('c')",
         kFile,
         true,
         "",
         {"LogPython: a", "LogPython: Warning: b", "LogPython: Error: c"}},
        {"1 + 2", kEvaluate, true, "3", {}},
        {"'caf\\u00e9'", kEvaluate, true, "'caf\xc3\xa9'", {}},
        {"import sys\nsys.exit(4)", kFile, false, "4", {}},
        {"raise ValueError()", kFile, false, "ValueError", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        host::LogCapture log;
        auto [succeeded, result] = run(c.command, c.mode);
        EXPECT_EQ(succeeded, c.succeeds);
        EXPECT_EQ(result, c.result);
        std::vector<std::string> lines;
        // Traceback entries are left out so the cases compare only the lines the command printed;
        // the errors test checks the traceback itself.
        for (const auto& line : log.lines()) {
            if (line.category == "LogPython" && line.text.find("Traceback") == std::string::npos)
                lines.push_back(line.formatted());
        }
        EXPECT_EQ(lines, c.log);
    }
}

// An uncaught exception fails the command and sets the result to the exception's text, which
// KeyError's str quotes as 'missing'. It also logs a single multi-line traceback entry that names
// the failing function.
TEST_F(PythonScriptTest, ErrorsLeaveATracebackAndTheirText) {
    host::LogCapture log;
    auto [succeeded, result] = run("def fail():\n    raise KeyError('missing')\nfail()\n");
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(result, "'missing'");
    const auto texts = log.texts("LogPython");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].starts_with("Traceback (most recent call last):\n")) << texts[0];
    EXPECT_NE(texts[0].find("in fail\n"), std::string::npos) << texts[0];
    EXPECT_TRUE(texts[0].ends_with("KeyError: 'missing'")) << texts[0];

    // A syntax error fails before anything runs and still leaves some result text.
    auto [compiled, syntax] = run("def broken(:\n");
    EXPECT_FALSE(compiled);
    EXPECT_FALSE(syntax.empty());
    PythonCommandEx with_null;
    // The explicit length 11 keeps the embedded null character, which the constructor without a
    // length would stop at; the module refuses such a command with a fixed message.
    with_null.command = std::string("x = 1\0y = 2", 11);
    EXPECT_FALSE(python->ExecPythonCommandEx(with_null));
    EXPECT_EQ(with_null.command_result, "The command holds a null character.");
}

// Private file runs get fresh globals named __main__, so secret is gone by the next command. The
// public scope keeps shared_value between commands without leaking it into private ones, and the
// last line deletes it.
TEST_F(PythonScriptTest, PrivateScopesAreFreshAndThePublicOneIsShared) {
    EXPECT_TRUE(run("secret = 41").first);
    EXPECT_EQ(evaluate("'secret' in globals()"), "False");
    EXPECT_EQ(evaluate("__name__"), "'__main__'");
    EXPECT_TRUE(run("shared_value = 5", kFile, kPublic).first);
    EXPECT_EQ(run("shared_value", kEvaluate, kPublic).second, "5");
    EXPECT_EQ(evaluate("'shared_value' in globals()"), "False");
    EXPECT_TRUE(run("del shared_value", kFile, kPublic).first);
}

// This test stands alone because the config flag must be set before the module loads. Python is
// then available but not initialised, so a command fails with a logged error and runs nothing.
// After ForceEnablePythonAtRuntime, the same command runs.
TEST(PythonStartTest, PythonHeldBackAtStartupRunsNothingUntilForced) {
    host::Editor editor{{.project_dir = {}, .commandlet = false, .echo_log = false}};
    host::config()
        .get(host::ConfigName::Engine)
        .set_bool(host::python::kPythonConfigSection, host::python::kInitializeAtStartupKey, false);
    auto* python = dynamic_cast<PythonScriptModule*>(editor.module_manager.load_module("PythonScriptPlugin"));
    ASSERT_NE(python, nullptr);
    EXPECT_TRUE(python->IsPythonAvailable());
    EXPECT_FALSE(python->IsPythonInitialized());
    PythonCommandEx command;
    command.command = "print('ran')";
    host::LogCapture log;
    EXPECT_FALSE(python->ExecPythonCommandEx(command));
    EXPECT_TRUE(log.contains("LogPython: Error: Python is not running: the command was not run."));
    EXPECT_FALSE(log.contains("LogPython: ran"));

    python->ForceEnablePythonAtRuntime("PythonStartTest");
    EXPECT_TRUE(python->IsPythonInitialized());
    EXPECT_TRUE(python->ExecPythonCommandEx(command));
    EXPECT_TRUE(log.contains("LogPython: ran"));
}

// A mesh class of a game, derived from Skeletal Mesh.
class GameMesh : public host::assets::SkeletalMesh {
public:
    using SkeletalMesh::SkeletalMesh;
    // Overriding class_path gives a class that differs from SkeletalMesh, so registry filters can
    // tell exact class matches from derived ones.
    std::string class_path() const override { return "/Script/Game.GameMesh"; }
};

// The registry holds the skeleton and mesh under /Game/A, the derived mesh under /Game/B/Deep, a
// static mesh under /Game/B and an engine mesh outside /Game; both game meshes use the skeleton.
class UnrealModuleTest : public PythonScriptTest {
protected:
    void SetUp() override {
        auto& registry = editor.asset_registry;
        skeleton = std::make_shared<host::assets::Skeleton>("/Game/A/SK_A", "SK_A");
        skeleton->bones = {{"root", -1, {}}, {"spine", 0, {}}, {"head", 1, {}}};
        registry.add(skeleton);
        auto mesh = std::make_shared<host::assets::SkeletalMesh>("/Game/A/SKM_A", "SKM_A");
        mesh->skeleton = skeleton;
        registry.add(mesh);
        auto derived = std::make_shared<GameMesh>("/Game/B/Deep/SKM_Game", "SKM_Game");
        derived->skeleton = skeleton;
        registry.add(derived);
        registry.add(std::make_shared<host::assets::StaticMesh>("/Game/B/SM_Box", "SM_Box"));
        registry.add(std::make_shared<host::assets::SkeletalMesh>("/Engine/SKM_Engine", "SKM_Engine"));
    }

    std::shared_ptr<host::assets::Skeleton> skeleton;
};

struct EvaluationCase {
    const char* expression;
    const char* repr;
};

// The helper is defined in the public scope so each evaluate-mode case can call it. Without
// recursive_classes, only exact SkeletalMesh matches come back. package_paths without
// recursive_paths matches only that exact folder, so /Game/B gives SM_Box but not the Deep mesh.
// Combined filters must satisfy both, which drops the engine mesh.
TEST_F(UnrealModuleTest, AssetRegistryFindsAssetsByClassPathAndTag) {
    ASSERT_TRUE(run("import unreal\n"
                    "registry = unreal.AssetRegistryHelpers.get_asset_registry()\n"
                    "mesh_class = unreal.TopLevelAssetPath('/Script/Engine', 'SkeletalMesh')\n"
                    "def names(**filter):\n"
                    "    return [a.asset_name for a in registry.get_assets(unreal.ARFilter(**filter))]\n",
                    kFile, kPublic)
                    .first);
    const EvaluationCase cases[] = {
        {"names(class_paths=[mesh_class])", "['SKM_A', 'SKM_Engine']"},
        {"names(class_paths=[mesh_class], recursive_classes=True)", "['SKM_A', 'SKM_Game', 'SKM_Engine']"},
        {"names(class_paths=['/Script/Game.GameMesh'])", "['SKM_Game']"},
        {"names(package_paths=['/Game/B'])", "['SM_Box']"},
        {"names(package_paths=['/Game/B'], recursive_paths=True)", "['SKM_Game', 'SM_Box']"},
        {"names(class_paths=[mesh_class], recursive_classes=True, package_paths=['/Game'], recursive_paths=True)",
         "['SKM_A', 'SKM_Game']"},
        {"[str(a.package_path) for a in registry.get_assets_by_class(mesh_class, True)]",
         "['/Game/A', '/Game/B/Deep', '/Engine']"},
        {"[a.get_tag_value('Skeleton') for a in registry.get_assets_by_class(mesh_class, True)]",
         "['/Game/A/SK_A.SK_A', '/Game/A/SK_A.SK_A', None]"},
        {"str(registry.get_assets_by_path('/Game/A')[0].asset_class_path)", "'/Script/Engine.Skeleton'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.expression, kEvaluate, kPublic).second, c.repr) << c.expression;
    }
    // This removes the public names, so later runs in this editor's public scope start without
    // them.
    EXPECT_TRUE(run("del registry, mesh_class, names, unreal", kFile, kPublic).first);
}

// load_asset takes an object path with or without the .Name suffix and returns None for an unknown
// one. A root bone's parent name is the empty string, and asking for an unknown editor property
// fails with the class name in the message.
TEST_F(UnrealModuleTest, LoadedAssetsShowTheirSkeletonAndBones) {
    const EvaluationCase cases[] = {
        {"__import__('unreal').load_asset('/Game/A/SKM_A')", "<SkeletalMesh /Game/A/SKM_A.SKM_A>"},
        {"__import__('unreal').EditorAssetLibrary.load_asset('/Game/B/Deep/SKM_Game.SKM_Game').skeleton",
         "<Skeleton /Game/A/SK_A.SK_A>"},
        {"__import__('unreal').load_asset('/Game/A/SKM_A').get_editor_property('skeleton').get_path_name()",
         "'/Game/A/SK_A.SK_A'"},
        {"__import__('unreal').load_asset('/Game/Nothing/Here')", "None"},
        {"__import__('unreal').load_asset('/Game/A/SK_A').get_bone_names()", "['root', 'spine', 'head']"},
        {"__import__('unreal').load_asset('/Game/A/SK_A').get_bone_parent_name('head')", "'spine'"},
        {"__import__('unreal').load_asset('/Game/A/SK_A').get_bone_parent_name('root')", "''"},
        {"__import__('unreal').load_asset('/Game/B/SM_Box').get_name()", "'SM_Box'"},
        {"__import__('unreal').load_asset('/Game/A/SKM_A').get_editor_property('_info')",
         "failed: SkeletalMesh has no property '_info'"},
        {"__import__('unreal').EditorAssetLibrary.does_asset_exist('/Game/A/SK_A')", "True"},
    };
    for (const auto& c : cases) EXPECT_EQ(evaluate(c.expression), c.repr) << c.expression;
}

// The visible task logs its start at 0/4, then the running total after each frame: 1, then 1+2=3,
// then 3+5 held at 4, then done. The second task never calls make_dialog and logs nothing.
TEST_F(UnrealModuleTest, SlowTaskPrintsEachStepAsAProgressLine) {
    host::LogCapture log;
    ASSERT_TRUE(run("import unreal\n"
                    "with unreal.ScopedSlowTask(4, 'Working') as task:\n"
                    "    task.make_dialog(False)\n"
                    "    task.enter_progress_frame(1, 'first')\n"
                    "    task.enter_progress_frame(2)\n"
                    "    task.enter_progress_frame(5, 'past the end')\n"
                    "with unreal.ScopedSlowTask(2, 'Hidden') as quiet:\n"
                    "    quiet.enter_progress_frame(1, 'no dialog')\n")
                    .first);
    EXPECT_EQ(log.texts("LogSlowTask"),
              (std::vector<std::string>{"Working (0/4)", "Working (1/4) first", "Working (3/4)",
                                        "Working (4/4) past the end", "Working (done)"}));
}

// Creating the rig stores it in the registry under /Game/Rigs/CR_A, gives it the mesh as a weak
// preview reference and marks the package dirty. Its controls keep their order, parent and shape.
TEST_F(UnrealModuleTest, ControlRigsAreCreatedWithTheirControls) {
    ASSERT_TRUE(run("import unreal\n"
                    "mesh = unreal.load_asset('/Game/A/SKM_A')\n"
                    "rig = unreal.ControlRigBlueprintFactory.create_new_control_rig_asset('/Game/Rigs/CR_A', mesh)\n"
                    "controller = rig.get_hierarchy_controller()\n"
                    "controller.add_control('root_ctrl')\n"
                    "controller.add_control('spine_ctrl', 'root_ctrl', 'Square')\n",
                    kFile, kPublic)
                    .first);
    auto rig = editor.asset_registry.find_as<host::assets::ControlRigBlueprint>("/Game/Rigs/CR_A.CR_A");
    ASSERT_NE(rig, nullptr);
    // preview_mesh is a weak reference, so lock yields a shared pointer that can be compared with
    // the registry's own.
    EXPECT_EQ(rig->preview_mesh.lock(), editor.asset_registry.find("/Game/A/SKM_A.SKM_A"));
    ASSERT_EQ(rig->controls.size(), 2u);
    EXPECT_EQ(rig->controls[1].name, "spine_ctrl");
    EXPECT_EQ(rig->controls[1].parent, "root_ctrl");
    EXPECT_EQ(rig->controls[1].shape, "Square");
    EXPECT_TRUE(editor.asset_registry.is_package_dirty("/Game/Rigs/CR_A"));

    // add_control rejects an empty name, a taken name or a missing parent with one message.
    // Creating a rig under a path outside /Game, with a mesh that is not skeletal, or over an
    // asset of another class fails, while creating one again at CR_A's path returns a rig with no
    // controls.
    const EvaluationCase cases[] = {
        {"rig.get_control_names()", "['root_ctrl', 'spine_ctrl']"},
        {"rig.preview_mesh", "<SkeletalMesh /Game/A/SKM_A.SKM_A>"},
        {"controller.add_control('root_ctrl')",
         "failed: cannot add the control 'root_ctrl': empty, taken, or its parent '' is missing"},
        {"controller.add_control('arm_ctrl', 'no_ctrl')",
         "failed: cannot add the control 'arm_ctrl': empty, taken, or its parent 'no_ctrl' is missing"},
        {"controller.add_control('')", "failed: cannot add the control '': empty, taken, or its parent '' is missing"},
        {"unreal.ControlRigBlueprintFactory.create_new_control_rig_asset('Rigs/CR_B')",
         "failed: Rigs/CR_B is not a package name under /Game"},
        {"unreal.ControlRigBlueprintFactory.create_new_control_rig_asset('/Game/Rigs/CR_B', "
         "unreal.load_asset('/Game/B/SM_Box'))",
         "failed: /Game/B/SM_Box.SM_Box is not a Skeletal Mesh"},
        {"unreal.ControlRigBlueprintFactory.create_new_control_rig_asset('/Game/A/SK_A')",
         "failed: /Game/A/SK_A.SK_A is already an asset of another kind"},
        {"unreal.ControlRigBlueprintFactory.create_new_control_rig_asset('/Game/Rigs/CR_A').get_control_names()", "[]"},
    };
    for (const auto& c : cases) {
        auto [succeeded, result] = run(c.expression, kEvaluate, kPublic);
        EXPECT_EQ(succeeded ? result : "failed: " + result, c.repr) << c.expression;
    }
    // The second create at CR_A's path reused the same registry object and cleared its controls
    // instead of making a new one.
    EXPECT_EQ(editor.asset_registry.find_as<host::assets::ControlRigBlueprint>("/Game/Rigs/CR_A.CR_A"), rig);
    EXPECT_TRUE(rig->controls.empty());
    EXPECT_TRUE(run("del unreal, mesh, rig, controller", kFile, kPublic).first);
}

}  // namespace
