/*
 * Tests ConfigFile, an ini-style store of sections that hold plain values and arrays, and
 * ConfigCache, which hands out one ConfigFile per ConfigName inside one folder. Setters change
 * memory only and mark the file dirty when a value really changes. flush writes to disk only when
 * the file is dirty, and load or parse read the text back. The tests cover round trips of values
 * the writer must quote, the exact serialized layout, parsing of hand-written text, strict reading
 * of bools and ints, and flushes that fail or are not needed leaving the disk as it was.
 */
#include "Host/Core/Config.h"
#include "Host/Core/Files.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::ConfigFile;

// Everything the writer has to quote or could misread, and some it need not.
const std::vector<std::string> kTrickyValues = {
    "",
    "plain value",
    " leading space",
    "trailing space ",
    "\ttab at the start",
    "tab\tinside",
    "quote \" inside",
    "\"fully quoted\"",
    "back\\slash",
    "\\",
    "line\nbreak",
    "carriage\rreturn",
    "a=b=c",
    "; looks like a comment",
    "# so does this",
    "[Looks.Like.Section]",
    "+Key=Value",
    "!Key=ClearArray",
    "ClearArray",
    "unicode \xC3\xA9\xE2\x82\xAC",
    std::string("nul\0byte", 8),
};

// Writes each tricky value both as its own key and as one array, then reads them into a fresh
// object from disk. Equal serialize output at the end shows that the parsed data would be written
// back the same way.
TEST(ConfigFile, EveryKindOfValueRoundTripsThroughARealFile) {
    test::TempDir dir;
    ConfigFile written(dir / "Saved/Config/Editor.ini");
    for (std::size_t i = 0; i < kTrickyValues.size(); ++i) {
        written.set_string("Strings", "Key" + std::to_string(i), kTrickyValues[i]);
    }
    written.set_array("Arrays", "Tricky", kTrickyValues);
    // An empty array and an array of one empty string must stay distinct after the round trip.
    written.set_array("Arrays", "Empty", {});
    written.set_array("Arrays", "OneEmptyEntry", {""});
    written.set_bool("Values", "On", true);
    written.set_bool("Values", "Off", false);
    // This value needs more than 32 bits, so the test checks 64-bit storage.
    written.set_int("Values", "Big", -9'000'000'000'000);
    ASSERT_TRUE(written.flush());

    ConfigFile read(dir / "Saved/Config/Editor.ini");
    ASSERT_TRUE(read.load());
    for (std::size_t i = 0; i < kTrickyValues.size(); ++i) {
        EXPECT_EQ(read.get_string("Strings", "Key" + std::to_string(i)), kTrickyValues[i]) << "value " << i;
    }
    EXPECT_EQ(read.get_array("Arrays", "Tricky"), kTrickyValues);
    EXPECT_EQ(read.get_array("Arrays", "Empty"), std::vector<std::string>{});
    EXPECT_EQ(read.get_array("Arrays", "OneEmptyEntry"), std::vector<std::string>{""});
    EXPECT_EQ(read.get_array("Arrays", "Missing"), std::nullopt);
    EXPECT_EQ(read.get_bool("Values", "On"), true);
    EXPECT_EQ(read.get_bool("Values", "Off"), false);
    EXPECT_EQ(read.get_int("Values", "Big"), -9'000'000'000'000);
    // Loading from disk does not count as a change.
    EXPECT_FALSE(read.dirty());
    EXPECT_EQ(read.serialize(), written.serialize());
}

TEST(ConfigFile, WritesSectionsAndKeysInTheOrderTheyWereFirstSet) {
    ConfigFile file;
    file.set_string("/Script/B", "Zeta", "1");
    file.set_string("/Script/A", "Alpha", "needs quoting ");
    file.set_string("/Script/B", "Alpha", "2");
    file.set_array("/Script/A", "List", {"x", "y"});
    file.set_array("/Script/A", "None", {});
    // Changing an existing key keeps its first position, which is why Zeta still comes before
    // Alpha in the expected text.
    file.set_string("/Script/B", "Zeta", "changed in place");

    // Sections are separated by a blank line. An array writes one +Key line per entry, an empty
    // array writes !Key=ClearArray, and a value with a trailing space is quoted.
    EXPECT_EQ(file.serialize(),
              "[/Script/B]\n"
              "Zeta=changed in place\n"
              "Alpha=2\n"
              "\n"
              "[/Script/A]\n"
              "Alpha=\"needs quoting \"\n"
              "+List=x\n"
              "+List=y\n"
              "!None=ClearArray\n");
}

TEST(ConfigFile, ParsesHandWrittenText) {
    ConfigFile file;
    file.parse(
        "Orphan=ignored before any section\r\n"
        "; a comment\r\n"
        "[Section]\r\n"
        "  Spaced  =  trimmed value  \r\n"
        "# another comment\r\n"
        "\r\n"
        "Quoted=\"a\\tb\\\\c\\\"d\"\r\n"
        "+Items=first\r\n"
        "+Items=second\r\n"
        "!Cleared=ClearArray\r\n"
        "Plain=alone\r\n"
        "[Other]\r\n"
        "Items=not the same key\r\n");

    EXPECT_EQ(file.get_string("Section", "Orphan"), std::nullopt);
    EXPECT_EQ(file.get_string("Section", "Spaced"), "trimmed value");
    EXPECT_EQ(file.get_string("Section", "Quoted"), "a\tb\\c\"d");
    EXPECT_EQ(file.get_array("Section", "Items"), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(file.get_array("Section", "Cleared"), std::vector<std::string>{});
    // This Items has no + prefix and sits in another section, so it is a plain value apart from
    // Section's array.
    EXPECT_EQ(file.get_string("Other", "Items"), "not the same key");
    // A plain value is an array of one; an array is no plain value.
    EXPECT_EQ(file.get_array("Section", "Plain"), std::vector<std::string>{"alone"});
    EXPECT_EQ(file.get_string("Section", "Items"), std::nullopt);
    EXPECT_EQ(file.get_string("Section", "Cleared"), std::nullopt);
}

TEST(ConfigFile, ReadsBooleansAndIntegersStrictly) {
    struct Case {
        std::string stored;
        std::optional<bool> as_bool;
        std::optional<std::int64_t> as_int;
    };
    // As a bool, only True, true, False, false, 1 and 0 are accepted. As an int, leading spaces,
    // trailing text, decimals and empty text are refused, and one past INT64_MAX is refused rather
    // than clamped.
    const Case cases[] = {
        {"True", true, std::nullopt},
        {"true", true, std::nullopt},
        {"False", false, std::nullopt},
        {"false", false, std::nullopt},
        {"1", true, 1},
        {"0", false, 0},
        {"yes", std::nullopt, std::nullopt},
        {"41777", std::nullopt, 41777},
        {"-12", std::nullopt, -12},
        {"9223372036854775807", std::nullopt, INT64_MAX},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"12abc", std::nullopt, std::nullopt},
        {" 5", std::nullopt, std::nullopt},
        {"1.5", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    ConfigFile file;
    for (const Case& c : cases) {
        // Overwrites the same key in each round, so each case reads only its own stored text.
        file.set_string("S", "K", c.stored);
        EXPECT_EQ(file.get_bool("S", "K"), c.as_bool) << '"' << c.stored << '"';
        EXPECT_EQ(file.get_int("S", "K"), c.as_int) << '"' << c.stored << '"';
    }
    EXPECT_EQ(file.get_bool("S", "Missing"), std::nullopt);
    EXPECT_EQ(file.get_int("Missing", "K"), std::nullopt);
}

TEST(ConfigFile, OnlyARealChangeMakesTheFileDirty) {
    test::TempDir dir;
    ConfigFile file(dir / "Editor.ini");
    file.set_string("S", "Text", "x");
    file.set_array("S", "List", {"a"});
    ASSERT_TRUE(file.flush());

    // Applies one change, notes whether it made the file dirty, then flushes so that the next
    // change starts from a clean file.
    const auto dirty_after = [&](auto change) {
        change();
        const bool dirty = file.dirty();
        EXPECT_TRUE(file.flush());
        return dirty;
    };
    EXPECT_FALSE(dirty_after([&] { file.set_string("S", "Text", "x"); }));
    EXPECT_FALSE(dirty_after([&] { file.set_array("S", "List", {"a"}); }));
    EXPECT_FALSE(dirty_after([&] { file.remove_key("S", "Missing"); }));
    EXPECT_TRUE(dirty_after([&] { file.set_string("S", "Text", "y"); }));
    EXPECT_TRUE(dirty_after([&] { file.set_array("S", "List", {"a", "b"}); }));
    // The same text as a plain value is a different value from an array of it.
    EXPECT_TRUE(dirty_after([&] { file.set_array("S", "Text", {"y"}); }));
    // Going back from an array to a plain value of the same text also counts as a change.
    EXPECT_TRUE(dirty_after([&] { file.set_string("S", "Text", "y"); }));
    EXPECT_TRUE(dirty_after([&] { file.remove_key("S", "Text"); }));
    EXPECT_EQ(file.get_string("S", "Text"), std::nullopt);
}

TEST(ConfigFile, FlushWritesOnlyWhenSomethingChanged) {
    test::TempDir dir;
    const auto path = dir / "Engine.ini";
    ConfigFile file(path);
    ASSERT_TRUE(file.load());  // missing: empty
    file.set_string("S", "Key", "value");
    file.set_string("S", "Key", "value");
    ASSERT_TRUE(file.flush());
    EXPECT_FALSE(file.dirty());

    // Someone else writes the file; an unchanged object leaves it alone.
    ASSERT_TRUE(host::write_file_atomic(path, std::string_view("[S]\nKey=theirs\n")));
    file.set_string("S", "Key", "value");  // the same value: no change
    ASSERT_TRUE(file.flush());
    std::string text;
    ASSERT_TRUE(host::read_text_file(path, text));
    EXPECT_EQ(text, "[S]\nKey=theirs\n");

    file.set_string("S", "Key", "mine");
    ASSERT_TRUE(file.flush());
    ASSERT_TRUE(host::read_text_file(path, text));
    EXPECT_EQ(text, "[S]\nKey=mine\n");
    // Only the target remains in the folder, so no temporary file from the writes is left over.
    EXPECT_EQ(test::file_names_in(dir.path()), std::vector<std::string>{"Engine.ini"});
}

TEST(ConfigFile, AFailedFlushKeepsTheChangesAndLeavesNoTemporaryFile) {
    test::TempDir dir;
    // A folder at the target path makes both load and flush fail.
    std::filesystem::create_directories(dir / "Taken.ini");  // a folder where the file should go
    ConfigFile file(dir / "Taken.ini");
    EXPECT_FALSE(file.load());
    file.set_string("S", "Key", "value");
    EXPECT_FALSE(file.flush());
    // The change stays pending after the failed flush, so a later flush can try again.
    EXPECT_TRUE(file.dirty());
    EXPECT_EQ(test::file_names_in(dir.path()), std::vector<std::string>{"Taken.ini"});
}

TEST(ConfigCache, OpensTheThreeFilesOfAFolderAndFlushesThem) {
    test::TempDir dir;
    ASSERT_TRUE(host::write_file_atomic(dir / "Engine.ini",
                                        std::string_view("[HTTPServer.Listeners]\nDefaultBindAddress=0.0.0.0\n")));
    host::ConfigCache cache;
    cache.open(dir.path());

    // Only Engine.ini exists beforehand; the other names still map to their own paths in the
    // folder without creating files.
    auto& engine = cache.get(host::ConfigName::Engine);
    EXPECT_EQ(engine.file(), dir / "Engine.ini");
    EXPECT_EQ(engine.get_string("HTTPServer.Listeners", "DefaultBindAddress"), "0.0.0.0");
    auto& user = cache.get(host::ConfigName::EditorPerProjectUserSettings);
    EXPECT_EQ(user.file(), dir / "EditorPerProjectUserSettings.ini");
    EXPECT_EQ(cache.get(host::ConfigName::EditorSettings).file(), dir / "EditorSettings.ini");

    user.set_int("/Script/Test.Settings", "Port", 5000);
    cache.flush_all();
    // Only the changed file is written.
    EXPECT_EQ(test::file_names_in(dir.path()),
              (std::vector<std::string>{"EditorPerProjectUserSettings.ini", "Engine.ini"}));
    ConfigFile reread(dir / "EditorPerProjectUserSettings.ini");
    ASSERT_TRUE(reread.load());
    EXPECT_EQ(reread.get_int("/Script/Test.Settings", "Port"), 5000);
}

TEST(ConfigCache, WithoutAFolderServesInMemoryFiles) {
    host::ConfigCache cache;
    auto& engine = cache.get(host::ConfigName::Engine);
    engine.set_string("S", "K", "v");
    // With no folder opened, each file has an empty path, and flush reports success without
    // writing anything.
    EXPECT_TRUE(engine.file().empty());
    EXPECT_EQ(cache.get(host::ConfigName::Engine).get_string("S", "K"), "v");
    EXPECT_TRUE(engine.flush());
}

}  // namespace
