#include "Host/Core/Files.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

namespace {

TEST(Files, WritesAtomicallyIntoNewFoldersAndReadsEveryByteBack) {
    test::TempDir dir;
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 3 * 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    const auto file = dir / "Content/Deep/Asset.bin";
    ASSERT_TRUE(host::write_file_atomic(file, bytes));

    std::vector<std::uint8_t> read_back{1, 2, 3};  // replaced, not appended to
    ASSERT_TRUE(host::read_file(file, read_back));
    EXPECT_EQ(read_back, bytes);
    EXPECT_EQ(test::file_names_in(dir / "Content/Deep"), std::vector<std::string>{"Asset.bin"});
}

class FilesByDurability : public testing::TestWithParam<host::Durability> {};

TEST_P(FilesByDurability, ReplacesAnExistingFileWhole) {
    test::TempDir dir;
    const auto file = dir / "notes.txt";
    ASSERT_TRUE(host::write_file_atomic(file, std::string_view("a much longer first version"), GetParam()));
    ASSERT_TRUE(host::write_file_atomic(file, std::string_view("short"), GetParam()));
    std::string text;
    ASSERT_TRUE(host::read_text_file(file, text));
    EXPECT_EQ(text, "short");
    ASSERT_TRUE(host::write_file_atomic(file, std::string_view(), GetParam()));
    ASSERT_TRUE(host::read_text_file(file, text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(test::file_names_in(dir.path()), std::vector<std::string>{"notes.txt"});
}

TEST_P(FilesByDurability, ReportsFailuresAndLeavesNoTemporaryFiles) {
    test::TempDir dir;
    std::string text;
    EXPECT_FALSE(host::read_text_file(dir / "missing.txt", text));
    EXPECT_FALSE(host::read_text_file(dir.path(), text));  // a folder is not a file

    std::filesystem::create_directories(dir / "Folder");
    EXPECT_FALSE(host::write_file_atomic(dir / "Folder", std::string_view("x"), GetParam()));
    ASSERT_TRUE(host::write_file_atomic(dir / "plain", std::string_view("x"), GetParam()));
    EXPECT_FALSE(host::write_file_atomic(dir / "plain/below", std::string_view("x"), GetParam()));  // parent is a file
    EXPECT_FALSE(host::make_directories(dir / "plain/below"));
    EXPECT_EQ(test::file_names_in(dir.path()), (std::vector<std::string>{"Folder", "plain"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "Folder"));
}

INSTANTIATE_TEST_SUITE_P(Files, FilesByDurability,
                         testing::Values(host::Durability::Persistent, host::Durability::Scratch),
                         [](const testing::TestParamInfo<host::Durability>& case_info) {
                             return case_info.param == host::Durability::Persistent ? "Persistent" : "Scratch";
                         });

TEST(Files, MakesAndDeletesFolderTrees) {
    test::TempDir dir;
    const auto tree = dir / "Saved/Halvern";
    ASSERT_TRUE(host::make_directories(tree / "a/b"));
    EXPECT_TRUE(host::make_directories(tree / "a/b"));  // already there
    ASSERT_TRUE(host::write_file_atomic(tree / "a/b/file", std::string_view("x")));
    ASSERT_TRUE(host::write_file_atomic(tree / "top", std::string_view("x")));

    EXPECT_TRUE(host::delete_directory_tree(tree));
    EXPECT_FALSE(std::filesystem::exists(tree));
    EXPECT_TRUE(std::filesystem::exists(dir / "Saved"));
    EXPECT_TRUE(host::delete_directory_tree(tree));  // missing is success
}

}  // namespace
