// "/controlrig" as the web app sees it: the checks of a posted script in
// their order, the job record, polling, and a stop before the job starts.
#include "RigTestSupport.h"

#include "Host/Core/Log.h"
#include "Host/Core/Project.h"
#include "Host/Core/Ticker.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using test::PostRig;
using test::TempDir;
using test::TestEditor;

// Twenty-five bytes of script, above the sixteen-byte minimum the rule cases show, for tests where
// only acceptance matters and the script never has to run.
constexpr const char* kScript = "REPORT = {'controls': 0}\n";
// Every signature refusal must produce this exact text, whichever rule the signature breaks, so
// one constant serves all the signature cases.
constexpr const char* kSigMessage =
    "That signature is not a URL-safe Base64 text of 300 to 1400 characters (a length of 4k+1 is never valid).";
constexpr const char* kBodyMessage = "That is not a Control Rig script.";
constexpr const char* kTargetMessage = "Say which Skeletal Mesh or skeleton under /Game to rig.";
// This is 4 × 1024 × 1024, the largest body the rule cases accept. kMaxBody + 1 is refused with
// kBodyMessage.
constexpr std::size_t kMaxBody = 4194304;

// 'A' is in the URL-safe Base64 alphabet, so only the length decides whether the format check
// passes. For example, 301 = 4·75+1 is refused, while 300, 302, 304 and 1400 pass.
std::string Sig(std::size_t Characters) { return std::string(Characters, 'A'); }

// The file is read in binary so the bytes can be compared exactly with the posted body.
std::string ReadFile(const std::filesystem::path& File) {
    std::ifstream Stream(File, std::ios::binary);
    std::stringstream Text;
    Text << Stream.rdbuf();
    return Text.str();
}

// Accepted scripts are written into this folder. A refused post must leave it absent, and the rule
// cases check that.
std::filesystem::path RigFolder() { return host::project().saved_dir() / "HalvernBridge" / "ControlRig"; }

// Runs a queued job now instead of 0.4 s later; its script is refused (the
// build carries no key), which ends the job.
void RunQueuedJob() { host::core_ticker().tick(0.4); }

// Each case describes one posted request and its expected reply. bRigs sets the project's Control
// Rig switch, bPython sets whether the test editor has Python, and Error is the exact text
// expected in the JSON error member.
struct RuleCase {
    const char* What;
    bool bRigs;
    bool bPython;
    std::string Sig;
    std::size_t BodyBytes;
    std::string Mesh;      // sent only when not empty
    std::string Skeleton;  // sent only when not empty
    int Status;
    const char* Error;  // nullptr for an accepted script
};

// Cases named "X before Y" send a request that breaks both rules, to show which check reports
// first. For example, rigs off with no signature, body or target still gives 403. The boundary
// cases pair a refused value with an accepted one: 299/300 and 1400/1401 characters, 15/16 bytes,
// and a mesh of 513/512 characters. "/gAME/" is accepted, so the /Game prefix is matched
// regardless of letter case.
TEST(RigRouteTest, PostChecksRunInOrderAtTheirBoundaries) {
    const std::string Mesh = "/Game/Characters/SK_Hero";
    const std::string Skeleton = "/Game/Characters/SK_Hero_Skeleton.SK_Hero_Skeleton";
    const RuleCase Cases[] = {
        {"rigs off before every other check", false, false, "", 0, "", "", 403,
         "Building Control Rigs is turned off in this project (Editor Preferences > Plugins > Halvern Bridge)."},
        {"python off before the signature", true, false, "", 0, "", "", 503,
         "Unreal's Python Editor Script Plugin is off: turn it on in Edit > Plugins, restart the editor, then try "
         "again."},
        {"no signature", true, true, "", 16, Mesh, "", 400, kSigMessage},
        {"299 characters", true, true, Sig(299), 16, Mesh, "", 400, kSigMessage},
        {"1401 characters", true, true, Sig(1401), 16, Mesh, "", 400, kSigMessage},
        {"a trailing =", true, true, Sig(299) + "=", 16, Mesh, "", 400, kSigMessage},
        {"the standard alphabet's +", true, true, Sig(299) + "+", 16, Mesh, "", 400, kSigMessage},
        {"a length Base64 cannot decode", true, true, Sig(301), 16, Mesh, "", 400, kSigMessage},
        {"signature before body", true, true, Sig(10), 0, "", "", 400, kSigMessage},
        {"15 bytes", true, true, Sig(300), 15, Mesh, "", 400, kBodyMessage},
        {"4 MiB and one byte", true, true, Sig(300), kMaxBody + 1, Mesh, "", 400, kBodyMessage},
        {"body before target", true, true, Sig(300), 15, "", "", 400, kBodyMessage},
        {"neither mesh nor skeleton", true, true, Sig(300), 16, "", "", 400, kTargetMessage},
        {"a mesh with ..", true, true, Sig(300), 16, "/Game/../Engine/SK_Hero", "", 400, kTargetMessage},
        {"a good mesh with a skeleton outside /Game", true, true, Sig(300), 16, Mesh, "/Engine/SK_Hero", 400,
         kTargetMessage},
        {"a mesh with a quote", true, true, Sig(300), 16, "/Game/SK_\"Hero", "", 400, kTargetMessage},
        {"a skeleton with a newline", true, true, Sig(300), 16, "", "/Game/SK\nHero", 400, kTargetMessage},
        {"a mesh of 513 characters", true, true, Sig(300), 16, "/Game/" + std::string(507, 'a'), "", 400,
         kTargetMessage},
        {"300 characters, 16 bytes, a mesh", true, true, Sig(300), 16, Mesh, "", 202, nullptr},
        {"1400 characters, 4 MiB, a skeleton", true, true, Sig(1400), kMaxBody, "", Skeleton, 202, nullptr},
        {"a mesh of 512 characters in any case", true, true, Sig(302), 16, "/gAME/" + std::string(506, 'a'), "", 202,
         nullptr},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.What);
        // Each case gets a fresh project and editor, so no job or rig folder left by an earlier
        // case can change the result.
        TempDir Project;
        TestEditor Editor(Project.path(), {.python = Case.bPython, .configure = [&](UHalvernBridgeSettings& S) {
                                               S.bAllowControlRigs = Case.bRigs;
                                           }});
        // The signature goes in raw. Mesh and skeleton are percent-encoded so quotes and newlines
        // reach the server intact and are refused by the target check, not mangled by the query
        // parser.
        std::string Query = "sig=" + Case.Sig;
        if (!Case.Mesh.empty()) Query += "&mesh=" + test::PercentEncode(Case.Mesh);
        if (!Case.Skeleton.empty()) Query += "&skeleton=" + test::PercentEncode(Case.Skeleton);
        // Only the body's size matters to these checks, so it is filled with '#'.
        const std::string Body(Case.BodyBytes, '#');
        auto Reply = PostRig(Editor, Query, Body);
        ASSERT_TRUE(Reply);
        EXPECT_EQ(Reply->status, Case.Status) << Reply->body;
        const FHalvernRigJob& Job = Editor.server().GetRigJob();
        // A refused post must leave no trace: the error body has the exact CRLF-and-tab layout,
        // the job keeps no id and stays idle, and nothing is written to disk.
        if (Case.Error != nullptr) {
            EXPECT_EQ(Reply->body, "{\r\n\t\"ok\": false,\r\n\t\"error\": " + host::Json(Case.Error).dump() + "\r\n}");
            EXPECT_TRUE(Job.Id.empty());
            EXPECT_EQ(Job.State, "idle");
            EXPECT_FALSE(std::filesystem::exists(RigFolder()));
            continue;
        }
        // An accepted post queues the job, writes the body byte for byte, and keeps the signature
        // verbatim. Its target JSON carries both mesh and skeleton, even when one is empty, plus
        // the name "Character", because no name was sent.
        EXPECT_EQ(Job.State, "queued");
        EXPECT_EQ(ReadFile(Job.ScriptPath), Body);
        EXPECT_EQ(Job.Sig, Case.Sig);
        EXPECT_EQ(Job.TargetJson, host::write_json_condensed(host::Json{
                                      {"mesh", Case.Mesh}, {"skeleton", Case.Skeleton}, {"name", "Character"}}));
    }
}

// Query is sent percent-encoded exactly as written. Name is the cleaned job name expected back.
struct NameCase {
    const char* Query;  // the "name" parameter as sent, or nullptr for none
    const char* Name;
};

// Spaces are trimmed and every other character outside letters, digits, '-' and '_' becomes '_'.
// For example, "  Hero: Big! " trims to "Hero: Big!" and becomes "Hero__Big_". The two-byte é is
// expected as a single '_'. A name that is empty after trimming, or no name at all, falls back to
// "Character".
TEST(RigRouteTest, NameIsCleanedAndNamesTheScriptFile) {
    const NameCase Cases[] = {
        {"%20%20Hero%3A%20Big!%20", "Hero__Big_"},
        {"%20%20%20", "Character"},
        {nullptr, "Character"},
        {"Caf%C3%A9-Hero_2", "Caf_-Hero_2"},
    };
    // One editor serves every case. Each case ends its job with RunQueuedJob, so the next post is
    // not refused as a second job.
    TempDir Project;
    TestEditor Editor(Project.path(), {.python = true});
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // The capture is made per case, so the log check sees only this case's "queued" line.
        host::LogCapture Log;
        const std::string Query = std::string("sig=") + Sig(300) + "&skeleton=/Game/Rigs/SK_Hero.SK_Hero" +
                                  (Case.Query ? std::string("&name=") + Case.Query : "");
        auto Reply = PostRig(Editor, Query, kScript);
        ASSERT_TRUE(Reply);
        ASSERT_EQ(Reply->status, 202) << Reply->body;
        const FHalvernRigJob& Job = Editor.server().GetRigJob();
        EXPECT_EQ(Job.Name, Case.Name);
        EXPECT_EQ(test::MemberText(Reply->body, "name"), Case.Name);
        // The script is stored as CR_<cleaned name>.py under the rig folder, and the job records
        // the absolute path.
        const auto Expected = std::filesystem::absolute(RigFolder() / (std::string("CR_") + Case.Name + ".py"));
        EXPECT_EQ(Job.ScriptPath, Expected.string());
        EXPECT_EQ(ReadFile(Expected), kScript);
        EXPECT_TRUE(Log.contains(std::string("LogHalvernBridge: Control Rig for ") + Case.Name +
                                 " queued (/Game/Rigs/SK_Hero.SK_Hero)"));
        RunQueuedJob();
    }
}

TEST(RigRouteTest, NameIsCutToSixtyFourCharacters) {
    TempDir Project;
    TestEditor Editor(Project.path(), {.python = true});
    // Seventy 'n' characters are sent and only the stored name is checked: it is cut to the first
    // 64.
    auto Reply = PostRig(Editor, "sig=" + Sig(300) + "&mesh=/Game/SK&name=" + std::string(70, 'n'), kScript);
    ASSERT_TRUE(Reply);
    EXPECT_EQ(Editor.server().GetRigJob().Name, std::string(64, 'n'));
}

// A queued job's reply and a poll of it return the same body. Before the run, asset and error are
// empty, and controls, seconds and warnings are zero or empty.
TEST(RigRouteTest, QueuedReplyAndPollCarryTheJobStatus) {
    TempDir Project;
    TestEditor Editor(Project.path(), {.python = true});
    auto Reply = PostRig(Editor, "sig=" + Sig(300) + "&mesh=/Game/SK_Hero&name=Hero", kScript);
    ASSERT_TRUE(Reply);
    ASSERT_EQ(Reply->status, 202);
    const std::string Id = Editor.server().GetRigJob().Id;
    // Ids are 32 upper-case hexadecimal characters.
    ASSERT_EQ(Id.size(), 32u);
    EXPECT_EQ(Id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << Id;
    const std::string Queued =
        "{\r\n\t\"ok\": true,\r\n\t\"id\": \"" + Id +
        "\",\r\n\t\"state\": \"queued\",\r\n\t\"name\": \"Hero\",\r\n\t\"asset\": \"\",\r\n"
        "\t\"controls\": 0,\r\n\t\"seconds\": 0,\r\n\t\"error\": \"\",\r\n\t\"warnings\": []\r\n}";
    EXPECT_EQ(Reply->body, Queued);
    EXPECT_EQ(Reply->header("Access-Control-Allow-Origin"), test::kAllowedOrigin);

    // The poll sends the id in lower case and still gets 200, so id matching ignores letter case.
    std::string Lower = Id;
    for (char& C : Lower) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    auto Poll = Editor.call("GET", "/controlrig?id=" + Lower);
    ASSERT_TRUE(Poll);
    EXPECT_EQ(Poll->status, 200);
    EXPECT_EQ(Poll->body, Queued);
}

// Only the current job can be polled. An empty id before any job, a missing id, the id of a job
// that a newer post replaced, and an id with an extra character all give the same 404 body.
TEST(RigRouteTest, PollForAnUnknownJobIsNotFound) {
    TempDir Project;
    TestEditor Editor(Project.path(), {.python = true});
    const std::string NotFound = "{\r\n\t\"ok\": false,\r\n\t\"error\": \"Unreal has no such Control Rig build.\"\r\n}";
    auto BeforeAnyJob = Editor.call("GET", "/controlrig?id=");
    ASSERT_TRUE(BeforeAnyJob);
    EXPECT_EQ(BeforeAnyJob->status, 404);
    EXPECT_EQ(BeforeAnyJob->body, NotFound);

    ASSERT_EQ(PostRig(Editor, "sig=" + Sig(300) + "&mesh=/Game/SK_Hero", kScript)->status, 202);
    const std::string FirstId = Editor.server().GetRigJob().Id;
    // The first job must end before the second post, or that post would be refused with 409.
    RunQueuedJob();
    ASSERT_EQ(PostRig(Editor, "sig=" + Sig(300) + "&mesh=/Game/SK_Hero", kScript)->status, 202);
    for (const std::string& Target :
         std::vector<std::string>{"/controlrig", "/controlrig?id=" + FirstId, "/controlrig?id=" + FirstId + "0"}) {
        SCOPED_TRACE(Target);
        auto Reply = Editor.call("GET", Target);
        ASSERT_TRUE(Reply);
        EXPECT_EQ(Reply->status, 404);
        EXPECT_EQ(Reply->body, NotFound);
    }
}

// The second signature, Sig(304), is well formed, so the 409 comes only from the queued first job.
// The first job's id, name, signature, target and script file all stay unchanged.
TEST(RigRouteTest, SecondPostWhileQueuedIsRefusedAndLeavesTheFirstJob) {
    TempDir Project;
    TestEditor Editor(Project.path(), {.python = true});
    ASSERT_EQ(PostRig(Editor, "sig=" + Sig(300) + "&mesh=/Game/SK_Hero&name=First", kScript)->status, 202);
    const FHalvernRigJob First = Editor.server().GetRigJob();
    auto Second = PostRig(Editor, "sig=" + Sig(304) + "&mesh=/Game/SK_Other&name=Second", "REPORT = {'controls': 9}\n");
    ASSERT_TRUE(Second);
    EXPECT_EQ(Second->status, 409);
    EXPECT_EQ(test::MemberText(Second->body, "error"),
              "Unreal is already building a Control Rig: wait for it to finish.");
    const FHalvernRigJob& Now = Editor.server().GetRigJob();
    EXPECT_EQ(Now.Id, First.Id);
    EXPECT_EQ(Now.Name, "First");
    EXPECT_EQ(Now.State, "queued");
    EXPECT_EQ(Now.Sig, First.Sig);
    EXPECT_EQ(Now.TargetJson, First.TargetJson);
    EXPECT_EQ(ReadFile(Now.ScriptPath), kScript);
    // The refused post writes no script file of its own.
    EXPECT_FALSE(std::filesystem::exists(RigFolder() / "CR_Second.py"));
}

TEST(RigRouteTest, StopBeforeTheStartEndsTheJobSoAPollReachesAnEnd) {
    TempDir Project;
    TestEditor Editor(Project.path(), {.python = true});
    ASSERT_EQ(PostRig(Editor, "sig=" + Sig(300) + "&mesh=/Game/SK_Hero&name=Hero", kScript)->status, 202);
    // The queued job holds a ticker handle that starts it later.
    const host::TickerHandle Timer = Editor.server().GetRigJob().StartTimer;
    ASSERT_TRUE(host::core_ticker().contains(Timer));
    host::LogCapture Log;
    // Stopping the server before that timer fires removes the timer and ends the job as an error
    // with zero seconds.
    Editor.server().Stop(false);
    EXPECT_FALSE(host::core_ticker().contains(Timer));
    const std::string Stopped = "The bridge stopped before the Control Rig build started.";
    EXPECT_EQ(Editor.server().GetRigJob().State, "error");
    EXPECT_EQ(Editor.server().GetRigJob().Error, Stopped);
    EXPECT_TRUE(Log.contains("LogHalvernBridge: Control Rig for Hero: error " + Stopped + " (0 s)"));
    // A later tick finds no timer, so the ended job stays an error.
    RunQueuedJob();
    EXPECT_EQ(Editor.server().GetRigJob().State, "error");

    // After a restart, a poll still reports the stopped job's error. Because an ended job no
    // longer blocks, a new post is accepted.
    ASSERT_TRUE(Editor.server().Start());
    auto Poll = Editor.call("GET", "/controlrig?id=" + Editor.server().GetRigJob().Id);
    ASSERT_TRUE(Poll);
    EXPECT_EQ(test::MemberText(Poll->body, "state"), "error");
    EXPECT_EQ(test::MemberText(Poll->body, "error"), Stopped);
    auto Next = PostRig(Editor, "sig=" + Sig(300) + "&mesh=/Game/SK_Hero", kScript);
    ASSERT_TRUE(Next);
    EXPECT_EQ(Next->status, 202);
}

// A preflight is answered with 204 and the allowed methods. A POST from an origin that is not
// allowed is refused with 403 before any job is made, so the job id stays empty.
TEST(RigRouteTest, PreflightAndForeignOriginsNeverReachTheJob) {
    TempDir Project;
    TestEditor Editor(Project.path(), {.python = true});
    auto Preflight = Editor.call("OPTIONS", "/controlrig?sig=" + Sig(300) + "&mesh=/Game/SK_Hero", kScript);
    ASSERT_TRUE(Preflight);
    EXPECT_EQ(Preflight->status, 204);
    EXPECT_EQ(Preflight->header("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
    auto Foreign =
        Editor.call("POST", "/controlrig?sig=" + Sig(300) + "&mesh=/Game/SK_Hero", kScript, "https://evil.test");
    ASSERT_TRUE(Foreign);
    EXPECT_EQ(Foreign->status, 403);
    EXPECT_TRUE(Editor.server().GetRigJob().Id.empty());
}

struct StatusLineCase {
    const char* State;
    const char* Line;
};

TEST(RigRouteTest, StatusLineFollowsTheState) {
    FHalvernRigJob Job;
    Job.Name = "Hero";
    Job.Asset = "/Game/Rigs/CR_Hero";
    Job.Controls = 12;
    Job.Seconds = 3.46;
    Job.Error = "No key.";
    const StatusLineCase Cases[] = {
        {"idle", ""},
        {"queued", "Building Hero..."},
        {"running", "Building Hero..."},
        {"done", "Last Control Rig: CR_Hero, 12 controls, 3.5 s"},
        {"error", "Last Control Rig failed: No key."},
    };
    for (const auto& Case : Cases) {
        Job.State = Case.State;
        EXPECT_EQ(Job.StatusLine(), Case.Line) << Case.State;
    }
}

}  // namespace
