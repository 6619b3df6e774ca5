// The asynchronous side of imports: results that finish once, on the game
// thread, after the assets are registered; several imports in flight; an
// editor closing with imports still queued.
#include "ImportFixture.h"

#include "Host/Core/Log.h"

#include <algorithm>
#include <thread>

namespace {

using namespace host::assets;
using test::ImportKind;
using test::ImportTest;

// Four imports are started before the main loop runs, including 64 bytes of junk. Each on_done
// records the imported objects the registry held at that moment, so the paths prove the assets
// were registered before the callback.
TEST_F(ImportTest, SeveralImportsInFlightEachFinishOnceWithTheirOwnAssets) {
    struct Flight {
        std::shared_ptr<host::interchange::ImportResult> result;
        int calls = 0;
        std::vector<std::string> paths_seen{};  // what the registry held when on_done ran
    };
    Flight flights[] = {
        {start(test::fixture("character.glb"), test::pipeline_for(ImportKind::Character, "A"))},
        {start(test::fixture("gear.glb"), test::pipeline_for(ImportKind::Gear, "B", skeleton(test::kMannequin)))},
        {start(test::fixture("animation.glb"), test::pipeline_for(ImportKind::Animation, "C", skeleton(test::kWren)))},
        {start(write("junk.glb", std::vector<std::uint8_t>(64, 1)), test::pipeline_for(ImportKind::Character, "D"))},
    };
    // The test's own thread runs the main loop below, so it stands for the game thread.
    const auto game_thread = std::this_thread::get_id();
    for (auto& flight : flights) {
        // Each flight is captured by reference; the array outlives the loop that waits on it.
        flight.result->on_done([&flight, game_thread] {
            ++flight.calls;
            EXPECT_EQ(std::this_thread::get_id(), game_thread);
            for (const auto& object : flight.result->imported_objects()) {
                // The registry must return this same object, not just one with the same path.
                auto held = object.lock();
                if (held && asset_registry().find(held->object_path()) == held)
                    flight.paths_seen.push_back(held->object_path());
            }
        });
    }
    // The loop runs until every callback has run, giving up after 30 seconds.
    ASSERT_TRUE(host::main_loop().run_until(
        [&] {
            return std::all_of(std::begin(flights), std::end(flights), [](const Flight& f) { return f.calls > 0; });
        },
        30.0));
    // The loop runs a little longer so that a late second call would show in calls.
    host::main_loop().run_until([] { return false; }, 0.05);  // nothing calls twice

    EXPECT_EQ(flights[0].paths_seen,
              (std::vector<std::string>{"/Game/Halvern/M_A_0.M_A_0", "/Game/Halvern/A_Skeleton.A_Skeleton",
                                        "/Game/Halvern/A.A", "/Game/Halvern/A_Bow.A_Bow"}));
    EXPECT_EQ(flights[1].paths_seen, (std::vector<std::string>{"/Game/Halvern/M_B_0.M_B_0", "/Game/Halvern/B.B"}));
    EXPECT_EQ(flights[2].paths_seen, (std::vector<std::string>{"/Game/Halvern/C.C"}));
    // The junk file imports nothing, yet its on_done still runs exactly once.
    EXPECT_TRUE(flights[3].paths_seen.empty());
    for (const auto& flight : flights) {
        EXPECT_EQ(flight.calls, 1);
        EXPECT_TRUE(flight.result->is_done());
    }
}

// on_done registered after the import has finished runs immediately, inside the call.
TEST_F(ImportTest, OnDoneAfterTheImportRunsAtOnceAndOnlyOnce) {
    auto result = start(test::fixture("gear.glb"), test::pipeline_for(ImportKind::Defaults, "Prop"));
    EXPECT_FALSE(result->is_done()) << "nothing finishes before the game thread runs";
    wait(*result);
    int calls = 0;
    result->on_done([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    result->finish({});  // a second finish changes nothing
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result->imported_objects().size(), 2u);
}

// The result's entries are weak: deleting the mesh leaves its entry expired, while the material,
// which was not deleted, stays alive.
TEST_F(ImportTest, TheResultKeepsNoImportedObjectAlive) {
    auto result = start(test::fixture("gear.glb"), test::pipeline_for(ImportKind::Defaults, "Prop"));
    wait(*result);
    ASSERT_EQ(asset_tools().delete_assets({"/Game/Halvern/Prop.Prop"}), 1);
    const auto objects = result->imported_objects();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_FALSE(objects[0].expired()) << "the material is still there";
    EXPECT_TRUE(objects[1].expired()) << "the deleted mesh reads as gone";
}

// The lines LogInterchangeEngine logged about one file, as "error: text".
std::vector<std::string> logged_about(const host::LogCapture& log, const std::string& file) {
    // Lines are matched by category and a substring of the file name; any verbosity other than
    // Error is labelled a warning.
    std::vector<std::string> found;
    for (const auto& line : log.lines()) {
        if (line.category != "LogInterchangeEngine" || line.text.find(file) == std::string::npos) continue;
        found.push_back((line.verbosity == host::Verbosity::Error ? "error: " : "warning: ") + line.text);
    }
    return found;
}

// Formats the result's messages like logged_about, so the two lists compare directly.
std::vector<std::string> told(const host::interchange::ImportResult& result) {
    std::vector<std::string> found;
    for (const auto& message : result.messages()) {
        found.push_back((message.error ? "error: " : "warning: ") + message.text);
    }
    return found;
}

TEST_F(ImportTest, TheResultTellsWhatTheImportLoggedInOrder) {
    auto truncated = test::read_bytes(test::fixture("animation.glb"));
    const std::size_t whole = truncated.size();
    // Halving the file leaves the header's declared length intact, and that length appears in the
    // expected message.
    truncated.resize(whole / 2);
    struct Case {
        const char* what;
        std::filesystem::path file;
        std::shared_ptr<host::interchange::GenericAssetsPipeline> pipeline;
        std::string first_error;  // empty: the import brings something and tells no error
    };
    const Case cases[] = {
        {"a truncated file", write("Cut.glb", truncated), test::pipeline_for(ImportKind::Character, "Cut"),
         "Cut.glb: The file cannot be imported: the file is truncated: its header declares " +
             std::to_string(whole) + " bytes, it holds " +
             std::to_string(truncated.size())},
        {"gear from a file without meshes", test::fixture("animation.glb"),
         test::pipeline_for(ImportKind::Gear, "NoGear", skeleton(test::kWren)),
         "Nothing was imported from " + test::fixture("animation.glb").string()},
        {"a name no package can have", test::fixture("gear.glb"), test::pipeline_for(ImportKind::Gear, "a.b"),
         "Cannot import " + test::fixture("gear.glb").string() +
             " as /Game/Halvern/a.b: not a package name under /Game/"},
        {"a file that imports", test::fixture("gear.glb"), test::pipeline_for(ImportKind::Defaults, "Prop"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture per case, so only this import's lines are collected.
        host::LogCapture log;
        auto result = start(c.file, c.pipeline);
        wait(*result);
        EXPECT_EQ(told(*result), logged_about(log, c.file.filename().string()));
        const auto messages = result->messages();
        const auto first_error = std::find_if(messages.begin(), messages.end(), [](const auto& m) { return m.error; });
        EXPECT_EQ(first_error == messages.end() ? "" : first_error->text, c.first_error);
        // An import that reports an error brings no objects, and one without an error brings some.
        EXPECT_EQ(result->imported_objects().empty(), !c.first_error.empty());
    }
}

// Only nodes whose extras are objects are handed over, in node order: a and d. Node b has no
// extras, and c's extras is a string.
TEST_F(ImportTest, TheResultHandsOverTheExtrasOfTheFilesNodesInNodeOrder) {
    host::Json json = {{"asset", {{"version", "2.0"}}},
                       {"nodes",
                        {{{"name", "a"}, {"extras", {{"halvern", {{"schema", 1}}}, {"tag", "first"}}}},
                         {{"name", "b"}},
                         {{"name", "c"}, {"extras", "not an object"}},
                         {{"name", "d"}, {"extras", {{"halvern", {{"schema", 2}}}}}}}}};
    auto result =
        start(write("Extras.glb", test::make_glb(json, {})), test::pipeline_for(ImportKind::Character, "Extras"));
    wait(*result);
    EXPECT_EQ(result->node_extras(), (std::vector<host::Json>{json["nodes"][0]["extras"], json["nodes"][3]["extras"]}));

    // A file whose JSON cannot be read hands over nothing.
    auto unreadable = start(write("Junk.glb", std::vector<std::uint8_t>(64, 1)),
                            test::pipeline_for(ImportKind::Character, "Junk"));
    wait(*unreadable);
    EXPECT_TRUE(unreadable->node_extras().empty());
}

// Six imports are queued, then the editor restarts. None of them registers its package, and a
// later import still brings its two objects.
TEST_F(ImportTest, AnEditorClosingWithImportsQueuedShutsDownCleanly) {
    for (int i = 0; i < 6; ++i) {
        start(test::fixture("character.glb"), test::pipeline_for(ImportKind::Character, "Queued" + std::to_string(i)));
    }
    restart_editor();  // the worker stops; queued imports are dropped
    EXPECT_FALSE(asset_registry().has_package("/Game/Halvern/Queued0"));
    const auto objects = import(test::fixture("gear.glb"), test::pipeline_for(ImportKind::Defaults, "After"));
    EXPECT_EQ(objects.size(), 2u) << "the new editor imports as usual";
}

}  // namespace
