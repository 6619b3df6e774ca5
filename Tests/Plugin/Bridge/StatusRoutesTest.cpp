// "/ping" and "/skeletons" as the web app sees them.
#include "Support/TestEditor.h"

#include "Host/Core/Project.h"

#include <gtest/gtest.h>

namespace {

using test::TempDir;
using test::TestEditor;

// One row of the ping table: the three switches given to the test editor and the features array
// expected for them.
struct PingCase {
    bool bLiveLink;
    bool bPython;
    bool bRigs;
    const char* Features;  // the exact "features" array as the reply writes it
};

TEST(StatusRoutesTest, PingReportsFeaturesFromTheProjectAndSettings) {
    // Read across the rows, "controlrig" appears only when Python and allowed rigs are both on and
    // "livelink" only with Live Link, while "outbox" and "theme" are listed in every row.
    const PingCase Cases[] = {
        {true, true, true, "[\r\n\t\t\"controlrig\",\r\n\t\t\"outbox\",\r\n\t\t\"livelink\",\r\n\t\t\"theme\"\r\n\t]"},
        {true, false, true, "[\r\n\t\t\"outbox\",\r\n\t\t\"livelink\",\r\n\t\t\"theme\"\r\n\t]"},
        {false, true, false, "[\r\n\t\t\"outbox\",\r\n\t\t\"theme\"\r\n\t]"},
        {false, false, false, "[\r\n\t\t\"outbox\",\r\n\t\t\"theme\"\r\n\t]"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(::testing::Message()
                     << "livelink " << Case.bLiveLink << " python " << Case.bPython << " rigs " << Case.bRigs);
        TempDir Project;
        // Each row gets a fresh project and editor so that no switch leaks into the next case.
        TestEditor Editor(Project.path(),
                          {.live_link = Case.bLiveLink,
                           .python = Case.bPython,
                           .configure = [&](UHalvernBridgeSettings& S) { S.bAllowControlRigs = Case.bRigs; }});
        auto Reply = Editor.call("GET", "/ping");
        ASSERT_TRUE(Reply);
        ASSERT_EQ(Reply->status, 200);
        // The reply is indented JSON with CRLF line ends and tab indents, compared byte for byte,
        // so member order and spacing are part of what is tested. "theme" is empty because the
        // built-in theme's key is empty, and "outbox" counts zero queued items.
        const std::string Expected =
            std::string("{\r\n\t\"ok\": true,\r\n\t\"app\": \"halvern-bridge\",\r\n\t\"version\": \"1.2.0\",\r\n") +
            "\t\"features\": " + Case.Features + ",\r\n\t\"theme\": \"\",\r\n" +
            "\t\"python\": " + (Case.bPython ? "true" : "false") + ",\r\n" +
            "\t\"rigsAllowed\": " + (Case.bRigs ? "true" : "false") + ",\r\n" + "\t\"outbox\": 0,\r\n\t\"engine\": \"" +
            host::engine_version().to_string() + "\",\r\n" +
            "\t\"project\": \"HalvernDemo\",\r\n\t\"folder\": \"/Game/Halvern\",\r\n" +
            "\t\"skeleton\": \"/Game/Characters/Mannequins/Rigs/SK_Mannequin.SK_Mannequin\"\r\n}";
        EXPECT_EQ(Reply->body, Expected);
        EXPECT_EQ(Reply->header("Content-Type"), "application/json");
        EXPECT_EQ(Reply->header("Access-Control-Allow-Origin"), test::kAllowedOrigin);
    }
}

TEST(StatusRoutesTest, PingReadsSettingsAtTheMomentOfTheRequest) {
    TempDir Project;
    TestEditor Editor(Project.path());
    // Changed after the editor is up, so these values can only show in the reply if ping reads the
    // settings on each request.
    auto* Settings = GetMutableDefault<UHalvernBridgeSettings>();
    Settings->TargetFolder.Path = "/Game/Elsewhere";
    // An empty skeleton path gives an empty string in the reply, not a missing member.
    Settings->TargetSkeleton.path.clear();
    auto Reply = Editor.call("GET", "/ping");
    ASSERT_TRUE(Reply);
    EXPECT_NE(Reply->body.find("\t\"folder\": \"/Game/Elsewhere\",\r\n"), std::string::npos) << Reply->body;
    EXPECT_NE(Reply->body.find("\t\"skeleton\": \"\"\r\n}"), std::string::npos) << Reply->body;
}

TEST(StatusRoutesTest, SkeletonsListsTheProjectsSkeletonAssets) {
    TempDir Project;
    TestEditor Editor(Project.path());
    // Registered under a package path; the reply gives the object path, with the name repeated
    // after a dot.
    auto Extra = std::make_shared<host::assets::Skeleton>("/Game/Heroes/SK_Hero", "SK_Hero");
    host::assets::asset_registry().add(Extra);
    auto Reply = Editor.call("GET", "/skeletons");
    ASSERT_TRUE(Reply);
    ASSERT_EQ(Reply->status, 200);
    // The default project's mannequin skeleton is listed first, then the added one.
    EXPECT_EQ(Reply->body,
              "{\r\n\t\"ok\": true,\r\n\t\"skeletons\": [\r\n"
              "\t\t{\r\n\t\t\t\"name\": \"SK_Mannequin\",\r\n"
              "\t\t\t\"path\": \"/Game/Characters/Mannequins/Rigs/SK_Mannequin.SK_Mannequin\"\r\n\t\t},\r\n"
              "\t\t{\r\n\t\t\t\"name\": \"SK_Hero\",\r\n\t\t\t\"path\": \"/Game/Heroes/SK_Hero.SK_Hero\"\r\n\t\t}\r\n"
              "\t]\r\n}");
}

TEST(StatusRoutesTest, SkeletonsInAProjectWithoutSkeletonsIsAnEmptyList) {
    TempDir Project;
    {
        // The first editor creates the project files; leaving its scope closes it before the
        // skeleton folder is removed.
        TestEditor First(Project.path());  // makes the project
    }
    // Removing the folder that holds the mannequin leaves the project with no skeleton assets when
    // the next editor starts.
    std::filesystem::remove_all(Project.path() / "Content" / "Characters");
    TestEditor Editor(Project.path());
    auto Reply = Editor.call("GET", "/skeletons");
    ASSERT_TRUE(Reply);
    // A project without skeletons still answers "ok": true, with an empty array rather than an
    // error.
    EXPECT_EQ(Reply->body, "{\r\n\t\"ok\": true,\r\n\t\"skeletons\": []\r\n}");
}

}  // namespace
