// Running a queued Control Rig job: the runner checks the script's signature
// (keys and signatures made by openssl) in the embedded Python before any of
// the script runs, finds the mesh, runs the script and reports back.
#include "RigTestSupport.h"

#include "Host/Assets/Base64.h"
#include "Host/Core/Config.h"
#include "Host/Core/Files.h"
#include "Host/Core/Log.h"
#include "Host/Core/Modules.h"
#include "Host/Core/Project.h"
#include "Host/Core/Ticker.h"
#include "Host/Editor/DefaultProject.h"
#include "Host/Python/PythonScript.h"
#include "Host/Ui/Notifications.h"
#include "Host/World/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using host::assets::SkeletalMesh;
using host::assets::Skeleton;
using test::RigKey;
using test::TempDir;
using test::TestEditor;

// A static 3072-bit key, so every test and case signs and checks against the same modulus.
const RigKey& Key() {
    static const RigKey Key(3072);
    return Key;
}

// A 2040-bit key, below the 2048-bit minimum the runner demands.
const RigKey& ShortKey() {
    static const RigKey Key(2040);
    return Key;
}

constexpr const char* kMannyPath = "/Game/Characters/Mannequins/Meshes/SKM_Manny.SKM_Manny";
constexpr const char* kSkeletonPath = "/Game/Characters/Mannequins/Rigs/SK_Mannequin.SK_Mannequin";
// The generic error expected when the runner's result file cannot be read as JSON.
constexpr const char* kDidNotRun = "The Control Rig script did not run: see the Output Log.";

// A rig script as the web app writes one: a control for every bone of the
// mesh's skeleton, parented like the bones.
constexpr const char* kRigScript = R"PY(import unreal
HALVERN_STEP("loading the mesh")
mesh = unreal.load_asset(HALVERN_MESH)
skeleton = mesh.get_editor_property("skeleton")
HALVERN_STEP("making the rig")
rig = unreal.ControlRigBlueprintFactory.create_new_control_rig_asset("/Game/Rigs/CR_Hero", mesh)
controller = rig.get_hierarchy_controller()
for bone in skeleton.get_bone_names():
    parent = skeleton.get_bone_parent_name(bone)
    controller.add_control(bone + "_ctrl", parent + "_ctrl" if parent else "", "Circle")
HALVERN_STEP("done")
REPORT = {"asset": rig.get_package_name(), "controls": len(rig.get_control_names()), "seconds": 0.5,
          "errors": ["no IK for " + HALVERN_MESH.rsplit(".", 1)[-1]] if __name__ == "__halvern_rig__" and HALVERN_BRIDGE else []}
)PY";

// The rig script adds one control per bone of this skeleton, so the bone count is the expected
// number of controls.
std::size_t MannequinBones() { return host::assets::asset_registry().find_as<Skeleton>(kSkeletonPath)->bones.size(); }

// SetUp installs the shared key's modulus for the runner to check against. TearDown clears it with
// nullopt so no later test inherits it. Editor is declared after Project, so it is built after the
// temporary folder and destroyed before it.
class RigRunnerTest : public ::testing::Test {
protected:
    void SetUp() override { SetRigPublicModulusForTesting(Key().ModulusHex()); }
    void TearDown() override { SetRigPublicModulusForTesting(std::nullopt); }

    // Posts a script, runs its job at once and returns the job as a poll reads it.
    const FHalvernRigJob& Build(const std::string& Script, const std::string& Sig,
                                const std::string& Target = std::string("mesh=") + kMannyPath + "&name=Hero") {
        // The post must be accepted. Ticking 0.4 s fires the start timer, and the job has ended
        // once the tick returns. The poll must then agree with the stored job's state and error.
        // The returned reference is the server's single job record, so the next post replaces what
        // it refers to.
        auto Reply = test::PostRig(*Editor, "sig=" + Sig + "&" + Target, Script);
        EXPECT_TRUE(Reply && Reply->status == 202) << (Reply ? Reply->body : "no reply");
        host::core_ticker().tick(0.4);
        const FHalvernRigJob& Job = Editor->server().GetRigJob();
        auto Poll = Editor->call("GET", "/controlrig?id=" + Job.Id);
        EXPECT_TRUE(Poll && Poll->status == 200);
        if (Poll) {
            EXPECT_EQ(test::MemberText(Poll->body, "state"), Job.State);
            EXPECT_EQ(test::MemberText(Poll->body, "error"), Job.Error);
        }
        return Job;
    }
    // The target's signature is made from the same script text that is posted, so the check passes
    // unless the case changes something else.
    const FHalvernRigJob& BuildSigned(const std::string& Script,
                                      const std::string& Target = std::string("mesh=") + kMannyPath + "&name=Hero") {
        return Build(Script, Key().Sign(Script), Target);
    }

    TempDir Project;
    std::unique_ptr<TestEditor> Editor =
        std::make_unique<TestEditor>(Project.path(), test::TestEditorOptions{.python = true});
};

// Modulus and Sig are functions called inside the loop, so each case sets its key and makes its
// signature in order.
struct SignatureCase {
    const char* What;
    std::function<std::string()> Modulus;
    std::function<std::string(const std::string& Script)> Sig;
    const char* Error;  // nullptr: the script runs
};

// The raw signature is changed and then re-encoded, so the text stays well-formed URL-safe Base64
// of an allowed length and reaches the runner's real check. For example, the 384 bytes of a
// 3072-bit signature give 512 characters, and dropping one byte gives 383 bytes and 511
// characters: not 4k+1, so still accepted by the route.
std::string Altered(const std::string& Script, const std::function<void(std::vector<std::uint8_t>&)>& Change) {
    std::vector<std::uint8_t> Bytes = Key().SignBytes(Script);
    Change(Bytes);
    return test::UrlSafeBase64(Bytes);
}

// A failed check must leave no trace of the script running: no progress lines, no CR_Hero asset,
// no content-browser sync. It leaves one failure notification lasting 10 s and log lines that
// carry the error with "(0 s)". A signature equal to the modulus, a signature from a freshly made
// key, a too-short key and an empty modulus are all refused.
TEST_F(RigRunnerTest, OnlyAScriptSignedWithTheKeyRuns) {
    const char* Mismatch =
        "The Control Rig script's signature does not check out against Halvern's key: it was not signed "
        "by Halvern, or it was changed on the way, so none of it ran.";
    const SignatureCase Cases[] = {
        {"signed with the key", [] { return Key().ModulusHex(); }, [](const std::string& S) { return Key().Sign(S); },
         nullptr},
        {"one bit changed", [] { return Key().ModulusHex(); },
         [](const std::string& S) { return Altered(S, [](auto& B) { B[100] ^= 0x10; }); }, Mismatch},
        {"one byte short", [] { return Key().ModulusHex(); },
         [](const std::string& S) { return Altered(S, [](auto& B) { B.pop_back(); }); }, Mismatch},
        {"equal to the modulus", [] { return Key().ModulusHex(); },
         [](const std::string&) { return test::UrlSafeBase64(test::BytesOfHex(Key().ModulusHex())); }, Mismatch},
        {"signed with another key", [] { return Key().ModulusHex(); },
         [](const std::string& S) { return test::UrlSafeBase64(RigKey(3072).SignBytes(S)); }, Mismatch},
        {"a 2040-bit key", [] { return ShortKey().ModulusHex(); },
         [](const std::string& S) { return ShortKey().Sign(S); },
         "The bridge's key is shorter than 2048 bits, too weak to trust: it runs no Control Rig script."},
        {"a build without a key", [] { return std::string(); }, [](const std::string& S) { return Key().Sign(S); },
         "This build of the bridge has no key to check Control Rig scripts with, so it runs none."},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.What);
        // The asset, notifications and sync requests are reset before each case, so each case's
        // checks see only what its own job left.
        host::assets::asset_registry().remove("/Game/Rigs/CR_Hero.CR_Hero");
        host::ui::notifications().clear();
        host::world::world().content_browser.sync_requests.clear();
        SetRigPublicModulusForTesting(Case.Modulus());
        const std::string Sig = Case.Sig(kRigScript);
        host::LogCapture Log;
        const FHalvernRigJob& Job = Build(kRigScript, Sig);
        const auto Rig =
            host::assets::asset_registry().find_as<host::assets::ControlRigBlueprint>("/Game/Rigs/CR_Hero.CR_Hero");
        const auto& Shown = host::ui::notifications().all();
        // Every job, successful or not, shows exactly one notification.
        ASSERT_EQ(Shown.size(), 1u);
        if (Case.Error != nullptr) {
            EXPECT_EQ(Job.State, "error");
            EXPECT_EQ(Job.Error, Case.Error);
            EXPECT_EQ(Rig, nullptr) << "the script ran";
            EXPECT_TRUE(Log.texts("LogSlowTask").empty());
            EXPECT_TRUE(Log.contains(std::string("LogPython: Warning: Halvern Bridge: ") + Case.Error));
            EXPECT_TRUE(
                Log.contains(std::string("LogHalvernBridge: Control Rig for Hero: error ") + Case.Error + " (0 s)"));
            EXPECT_EQ(Shown[0].info.text.to_string(), std::string("Halvern: no Control Rig. ") + Case.Error);
            EXPECT_EQ(Shown[0].info.state, host::ui::CompletionState::Fail);
            EXPECT_EQ(Shown[0].info.expire_duration, 10.0);
            EXPECT_TRUE(host::world::world().content_browser.sync_requests.empty());
            continue;
        }
        const int Controls = static_cast<int>(MannequinBones());
        EXPECT_EQ(Job.State, "done");
        EXPECT_EQ(Job.Asset, "/Game/Rigs/CR_Hero");
        EXPECT_EQ(Job.Controls, Controls);
        // The script fills "errors" only when __name__ is "__halvern_rig__" and HALVERN_BRIDGE is
        // set, so this warning shows that the runner sets both. The name "SKM_Manny" comes from
        // splitting HALVERN_MESH at its last dot.
        EXPECT_EQ(Job.Warnings, std::vector<std::string>{"no IK for SKM_Manny"});
        ASSERT_NE(Rig, nullptr);
        EXPECT_EQ(Rig->controls.size(), MannequinBones());
        // The new rig's preview mesh is the mesh given in the target, and the rig is selected in
        // the content browser.
        EXPECT_EQ(Rig->preview_mesh.lock()->object_path(), kMannyPath);
        EXPECT_EQ(host::world::world().content_browser.selected_paths,
                  std::vector<std::string>{"/Game/Rigs/CR_Hero.CR_Hero"});
        EXPECT_EQ(Shown[0].info.text.to_string(),
                  "Halvern: CR_Hero is ready (" + std::to_string(Controls) + " controls)");
        EXPECT_EQ(Shown[0].info.state, host::ui::CompletionState::Success);
        EXPECT_EQ(Shown[0].info.expire_duration, 5.0);
        // Each HALVERN_STEP call adds one progress line with its label, counted from 0, and the
        // task closes with "(done)".
        EXPECT_EQ(Log.texts("LogSlowTask"),
                  (std::vector<std::string>{
                      "Halvern: building the Control Rig for Hero (0/8)",
                      "Halvern: building the Control Rig for Hero (1/8) Halvern Control Rig: loading the mesh",
                      "Halvern: building the Control Rig for Hero (2/8) Halvern Control Rig: making the rig",
                      "Halvern: building the Control Rig for Hero (3/8) Halvern Control Rig: done",
                      "Halvern: building the Control Rig for Hero (done)"}));
    }
}

struct OutcomeCase {
    const char* What;
    std::string Script;
    const char* State;
    std::string Error;
};

// A script with no REPORT still ends as done with no error. An exception without text is reported
// by its class name, and sys.exit reports its message. Bytes that are not UTF-8, a REPORT that is
// not a dictionary, or one holding an object are refused with fixed texts. The last two cases swap
// json.dumps for one call only, restoring it first, so the runner's own write of the result is
// broken: once as invalid JSON, once as 1,048,576 'x' characters over the 1 MiB limit.
TEST_F(RigRunnerTest, ScriptOutcomesBecomeTheJobsResult) {
    const OutcomeCase Cases[] = {
        {"no REPORT", "x = 1  # builds nothing\n", "done", ""},
        {"an exception", "raise RuntimeError('the rig broke')\n", "error", "the rig broke"},
        {"an exception without text", "raise ValueError()  # quietly\n", "error", "ValueError"},
        {"an exit", "import sys\nsys.exit('leaving early')\n", "error", "leaving early"},
        {"not UTF-8", "REPORT = {'asset': '\xff\xfe'}\n", "error",
         "The Control Rig script is not UTF-8 text, so none of it ran."},
        {"a REPORT that is no dictionary", "REPORT = ['/Game/Rigs/CR_Hero']\n", "error",
         "The Control Rig script's REPORT is not a dictionary."},
        {"a REPORT with an object",
         "import unreal\nREPORT = {'asset': unreal.load_asset('" + std::string(kMannyPath) + "')}\n", "error",
         "The Control Rig script's REPORT holds values that are not plain text, numbers or lists."},
        {"a result file that is not JSON",
         "import json\n_dumps = json.dumps\ndef _broken(*a, **k):\n    json.dumps = _dumps\n    return '{\"ok\": tru'\n"
         "json.dumps = _broken\nREPORT = {}\n",
         "error", kDidNotRun},
        {"a result file over 1 MiB",
         "import json\n_dumps = json.dumps\ndef _huge(*a, **k):\n    json.dumps = _dumps\n"
         "    return '{\"ok\": true, \"asset\": \"' + 'x' * 1048576 + '\"}'\njson.dumps = _huge\nREPORT = {}\n",
         "error", "The Control Rig script's result is larger than 1 MiB, so the bridge did not read it."},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.What);
        host::world::world().content_browser.sync_requests.clear();
        host::LogCapture Log;
        const FHalvernRigJob& Job = BuildSigned(Case.Script);
        EXPECT_EQ(Job.State, Case.State);
        EXPECT_EQ(Job.Error, Case.Error);
        // None of these outcomes asks the content browser to sync, not even the done case, which
        // has no asset.
        EXPECT_TRUE(host::world::world().content_browser.sync_requests.empty());
        // For a raised exception, the full traceback is logged under LogPython at Error verbosity,
        // prefixed "Halvern Bridge: ".
        if (Case.Error.starts_with("the rig broke")) {
            bool bTraceback = false;
            for (const auto& Line : Log.lines()) {
                bTraceback |= Line.category == "LogPython" && Line.verbosity == host::Verbosity::Error &&
                              Line.text.starts_with("Halvern Bridge: Traceback (most recent call last):") &&
                              Line.text.find("RuntimeError: the rig broke") != std::string::npos;
            }
            EXPECT_TRUE(bTraceback);
        }
    }
}

struct ReportCase {
    const char* Report;
    const char* Asset;
    int Controls;
    std::vector<std::string> Warnings;
};

// Wrong types do not fail the job. A non-text asset reads as empty, and a non-number controls
// reads as 0. Numbers are cut toward zero (7.9 becomes 7, -3.5 becomes -3), and 10**12 is clamped
// to 2147483647. Only text entries of a list of errors are kept, and "errors" that is not a list
// gives none.
TEST_F(RigRunnerTest, ReportValuesAreReadAsTheirTypesAllow) {
    const ReportCase Cases[] = {
        {"{'asset': '/Game/Nowhere/CR_X', 'controls': 'many', 'errors': ['one', 2, None, 'three']}",
         "/Game/Nowhere/CR_X",
         0,
         {"one", "three"}},
        {"{'controls': 7.9, 'errors': 'not a list'}", "", 7, {}},
        {"{'controls': -3.5}", "", -3, {}},
        {"{'controls': 10 ** 12}", "", 2147483647, {}},
        {"{'asset': 5}", "", 0, {}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Report);
        const FHalvernRigJob& Job = BuildSigned(std::string("REPORT = ") + Case.Report + "\n");
        EXPECT_EQ(Job.State, "done");
        EXPECT_EQ(Job.Asset, Case.Asset);
        EXPECT_EQ(Job.Controls, Case.Controls);
        EXPECT_EQ(Job.Warnings, Case.Warnings);
    }
}

// An old result file, claiming an asset and 99 controls, is written first. The script reports
// "stale" if that file still exists when it runs. The expected empty warnings, asset and count
// show that the file was removed before the run and never read afterwards.
TEST_F(RigRunnerTest, StaleResultIsDeletedBeforeTheRun) {
    const auto ResultPath =
        std::filesystem::absolute(host::project().saved_dir() / "HalvernBridge" / "ControlRig" / "CR_Hero.result.json");
    ASSERT_TRUE(host::write_file_atomic(ResultPath, R"({"ok": true, "asset": "/Game/Stale/CR_Old", "controls": 99})"));
    const std::string Script = "import os\nREPORT = {'errors': ['stale'] if os.path.exists(" +
                               host::Json(ResultPath.string()).dump() + ") else []}\n";
    const FHalvernRigJob& Job = BuildSigned(Script);
    EXPECT_EQ(Job.State, "done");
    EXPECT_EQ(Job.Asset, "");
    EXPECT_EQ(Job.Controls, 0);
    EXPECT_TRUE(Job.Warnings.empty());
}

TEST_F(RigRunnerTest, ResultThatCannotBeRemovedStopsTheRun) {
    const auto ResultPath =
        std::filesystem::absolute(host::project().saved_dir() / "HalvernBridge" / "ControlRig" / "CR_Hero.result.json");
    // Writing keeps.txt inside the result path makes that path a non-empty folder, which the
    // runner cannot remove.
    ASSERT_TRUE(host::write_file_atomic(ResultPath / "keeps.txt", "a folder in the result's place"));
    const FHalvernRigJob& Job = BuildSigned(kRigScript);
    EXPECT_EQ(Job.State, "error");
    EXPECT_EQ(Job.Error, "Could not remove the earlier result " + ResultPath.string() +
                             ", so the Control Rig script did not run.");
    // The removal failure stops the job before the script runs, so no rig asset is made.
    EXPECT_EQ(host::assets::asset_registry().find("/Game/Rigs/CR_Hero.CR_Hero"), nullptr);
}

// The files in the rig jobs' folder, by name.
std::vector<std::string> RigFiles() {
    std::vector<std::string> Names;
    const auto Folder = host::project().saved_dir() / "HalvernBridge" / "ControlRig";
    std::error_code Error;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder, Error)) {
        Names.push_back(Entry.path().filename().string());
    }
    std::sort(Names.begin(), Names.end());
    return Names;
}

struct CleanUpCase {
    const char* Name;
    bool bSigned;
    const char* State;
    std::vector<std::string> FilesAfter;
};

// The cases run in order on one editor, and each builds on the files left by the one before. An
// unsigned case signs other text, giving a well-formed signature that does not match. A failed job
// keeps its script, and its "kept" log line follows right after the end line. A later failure
// removes the earlier kept script, and a success removes only its own.
TEST_F(RigRunnerTest, EndedJobsLeaveOnlyTheLastFailedScript) {
    const std::string Script = "REPORT = {'controls': 1}\n";
    const CleanUpCase Cases[] = {
        {"Hero", true, "done", {}},
        {"Villain", false, "error", {"CR_Villain.py"}},
        {"Ghost", false, "error", {"CR_Ghost.py"}},  // the earlier failed script goes
        {"Hero", true, "done", {"CR_Ghost.py"}},     // a success keeps the last failed script
        {"Ghost", true, "done", {}},                 // its own name's success wrote over it
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        host::LogCapture Log;
        const FHalvernRigJob& Job = Build(Script, Key().Sign(Case.bSigned ? Script : "another script"),
                                          std::string("mesh=") + kMannyPath + "&name=" + Case.Name);
        EXPECT_EQ(Job.State, Case.State);
        EXPECT_EQ(RigFiles(), Case.FilesAfter);
        const auto Lines = Log.texts("LogHalvernBridge");
        // The job's end line starts "Control Rig for <name>: <state> ", with the duration after.
        const std::string EndLine = "Control Rig for " + std::string(Case.Name) + ": " + Case.State + " ";
        const auto End = std::find_if(Lines.begin(), Lines.end(),
                                      [&](const std::string& Line) { return Line.starts_with(EndLine); });
        ASSERT_NE(End, Lines.end());
        const std::string Kept =
            "Control Rig for " + std::string(Case.Name) + ": the script is kept at " + Job.ScriptPath + ".";
        if (Job.State == "error") {
            // For a failed job, the kept-script line must come directly after the end line.
            ASSERT_NE(End + 1, Lines.end());
            EXPECT_EQ(*(End + 1), Kept);
        } else {
            EXPECT_EQ(std::find(Lines.begin(), Lines.end(), Kept), Lines.end());
        }
    }
}

// A mesh class of a game, derived from Skeletal Mesh, whose assets carry no
// registry tags.
class HeroMesh : public SkeletalMesh {
public:
    using SkeletalMesh::SkeletalMesh;
    // A class path other than the skeletal mesh's, and no registry tags, so the lookup must find
    // meshes of a derived class that carry no tags.
    std::string class_path() const override { return "/Script/Game.HeroMesh"; }
    std::vector<host::assets::AssetTag> tags() const override { return {}; }
};

struct MeshChoiceCase {
    const char* Name;
    const char* Skeleton;
    std::string Mesh;  // empty: no mesh found
};

// Six meshes share skeletons in set folders. For a skeleton-only target, the expected mesh is:
// Hero_RIGGED for the name "Hero" and for "hero_rigged", SKM_Villain for its own name, and
// SKM_Hero when the name matches none. For "Quiet", the untagged mesh in the skeleton's folder is
// expected over the one elsewhere. SK_Lonely has no mesh, so that job fails with an error naming
// the skeleton by its asset name.
TEST_F(RigRunnerTest, SkeletonOnlyJobsRigTheCharactersOwnMesh) {
    auto& Registry = host::assets::asset_registry();
    auto Hero = std::make_shared<Skeleton>("/Game/Chars/SK_Hero", "SK_Hero");
    Registry.add(Hero);
    for (const char* Name : {"SKM_Hero", "Hero_RIGGED", "SKM_Villain"}) {
        auto Mesh = std::make_shared<SkeletalMesh>(std::string("/Game/Chars/") + Name, Name);
        Mesh->skeleton = Hero;
        Registry.add(Mesh);
    }
    auto Untagged = std::make_shared<Skeleton>("/Game/Untagged/SK_Quiet", "SK_Quiet");
    Registry.add(Untagged);
    auto Quiet = std::make_shared<HeroMesh>("/Game/Untagged/Quiet_Body", "Quiet_Body");
    Quiet->skeleton = Untagged;
    Registry.add(Quiet);
    auto Far = std::make_shared<HeroMesh>("/Game/Elsewhere/Quiet_Far", "Quiet_Far");
    Far->skeleton = Untagged;
    Registry.add(Far);
    Registry.add(std::make_shared<Skeleton>("/Game/Lonely/SK_Lonely", "SK_Lonely"));

    const MeshChoiceCase Cases[] = {
        {"Hero", "/Game/Chars/SK_Hero.SK_Hero", "/Game/Chars/Hero_RIGGED.Hero_RIGGED"},
        {"hero_rigged", "/Game/Chars/SK_Hero.SK_Hero", "/Game/Chars/Hero_RIGGED.Hero_RIGGED"},
        {"SKM_Villain", "/Game/Chars/SK_Hero.SK_Hero", "/Game/Chars/SKM_Villain.SKM_Villain"},
        {"Nobody", "/Game/Chars/SK_Hero.SK_Hero", "/Game/Chars/SKM_Hero.SKM_Hero"},
        {"Quiet", "/Game/Untagged/SK_Quiet.SK_Quiet", "/Game/Untagged/Quiet_Body.Quiet_Body"},
        {"Lonely", "/Game/Lonely/SK_Lonely.SK_Lonely", ""},
    };
    // The script reports HALVERN_MESH as its only warning, so the chosen mesh's path can be read
    // from the job.
    const std::string Script = "REPORT = {'errors': [HALVERN_MESH]}\n";
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const FHalvernRigJob& Job =
            BuildSigned(Script, std::string("skeleton=") + Case.Skeleton + "&name=" + Case.Name);
        if (Case.Mesh.empty()) {
            EXPECT_EQ(Job.State, "error");
            EXPECT_EQ(Job.Error,
                      "No Skeletal Mesh in this project uses SK_Lonely: send the character to Unreal first.");
            continue;
        }
        EXPECT_EQ(Job.State, "done") << Job.Error;
        EXPECT_EQ(Job.Warnings, std::vector<std::string>{Case.Mesh});
    }
}

// When both are sent, the given mesh is used as HALVERN_MESH even though it is not in the
// registry, since the script only echoes it.
TEST_F(RigRunnerTest, MeshGivenWithTheSkeletonWins) {
    const FHalvernRigJob& Job =
        BuildSigned("REPORT = {'errors': [HALVERN_MESH]}\n",
                    std::string("mesh=/Game/Any/SKM_Given.SKM_Given&skeleton=") + kSkeletonPath);
    EXPECT_EQ(Job.Warnings, std::vector<std::string>{"/Game/Any/SKM_Given.SKM_Given"});
}

// The project folder's name holds quotes, a newline, triple quotes and a backslash, and a job
// there still ends done. FillRigRunner must not place the raw path or name JSON in the Python
// text. The path appears only as Base64 inside _text("..."), and the signature and modulus are put
// in as plain quoted strings.
TEST(RigRunnerPathsTest, PathsWithQuotesAndNewlinesReachPythonOnlyAsBase64) {
    TempDir Parent;
    const auto ProjectDir = Parent / "A \"quoted\" project\nwith ''' and \\ in it";
    SetRigPublicModulusForTesting(Key().ModulusHex());
    {
        TestEditor Editor(ProjectDir, {.python = true});
        const std::string Script = "REPORT = {'asset': '/Game/Rigs/CR_Odd', 'controls': 1}\n";
        auto Reply = test::PostRig(Editor, "sig=" + Key().Sign(Script) + "&mesh=/Game/A/SK_B&name=Odd", Script);
        ASSERT_TRUE(Reply);
        ASSERT_EQ(Reply->status, 202);
        host::core_ticker().tick(0.4);
        EXPECT_EQ(Editor.server().GetRigJob().State, "done") << Editor.server().GetRigJob().Error;
        EXPECT_EQ(Editor.server().GetRigJob().Controls, 1);
    }
    SetRigPublicModulusForTesting(std::nullopt);
    const std::string OddPath = "/p/\"x\"\n.py";
    const std::string Runner =
        FillRigRunner({OddPath, "/p/\"x\"\n.result.json", R"({"name": "a\"b"})", "SIGsig", "ABCDEF"});
    EXPECT_EQ(Runner.find("\"x\""), std::string::npos);
    EXPECT_EQ(Runner.find("a\\\"b"), std::string::npos);
    EXPECT_NE(Runner.find("_text(\"" +
                          host::assets::base64_encode(
                              std::span(reinterpret_cast<const std::uint8_t*>(OddPath.data()), OddPath.size())) +
                          "\")"),
              std::string::npos);
    EXPECT_NE(Runner.find("\"SIGsig\", \"ABCDEF\", int(\"65537\")"), std::string::npos);
}

// Python is present, but its start-up initialisation is turned off in the engine config. Running
// the job must initialise it, and the job must still end done with the script's two controls.
TEST(RigRunnerPythonTest, PythonStartedLateIsForcedOnForTheJob) {
    TempDir Project;
    SetRigPublicModulusForTesting(Key().ModulusHex());
    TestEditor Editor(Project.path(), {.python = true, .configure = [](UHalvernBridgeSettings&) {
                                           host::config()
                                               .get(host::ConfigName::Engine)
                                               .set_bool(host::python::kPythonConfigSection,
                                                         host::python::kInitializeAtStartupKey, false);
                                       }});
    auto* Python = host::modules().get_module_as<host::python::PythonScriptModule>("PythonScriptPlugin");
    ASSERT_NE(Python, nullptr);
    EXPECT_TRUE(Python->IsPythonAvailable());
    EXPECT_FALSE(Python->IsPythonInitialized());
    const std::string Script = "REPORT = {'controls': 2, 'asset': ''}\n";
    auto Reply = test::PostRig(Editor, "sig=" + Key().Sign(Script) + "&mesh=/Game/A/SK_B", Script);
    ASSERT_TRUE(Reply);
    ASSERT_EQ(Reply->status, 202);
    host::core_ticker().tick(0.4);
    EXPECT_TRUE(Python->IsPythonInitialized());
    EXPECT_EQ(Editor.server().GetRigJob().State, "done");
    EXPECT_EQ(Editor.server().GetRigJob().Controls, 2);
    // This test has no fixture, so it clears the modulus itself.
    SetRigPublicModulusForTesting(std::nullopt);
}

}  // namespace
