/*
 * Tests the host file helpers. write_file_atomic puts the bytes in a temporary file next to the
 * target and then replaces the target with it, and read_file and read_text_file read the contents
 * back. make_directories and delete_directory_tree create and remove folder trees. The faults
 * namespace installs host::file_faults plans that fail the nth write, cap the bytes under a folder
 * or pause a write halfway. It also checks that the leftovers of atomic writes are recognised by
 * name and removed.
 */
#include "Host/Core/Files.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

namespace {

TEST(Files, WritesAtomicallyIntoNewFoldersAndReadsEveryByteBack) {
    test::TempDir dir;
    std::vector<std::uint8_t> bytes;
    // 768 bytes cover every byte value three times, zero included.
    for (int i = 0; i < 3 * 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    const auto file = dir / "Content/Deep/Asset.bin";
    // Content/Deep does not exist yet, so the write must create the parent folders.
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
    // The shorter second write must truncate the file, and the empty third write must leave a
    // zero-length file rather than fail.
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
    // None of the failed writes leaves a temporary file behind.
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

namespace faults {

// Clears the plan whatever the test's outcome, so no other test sees it.
struct FaultPlan {
    explicit FaultPlan(host::file_faults::Plan plan) { host::file_faults::set(std::move(plan)); }
    ~FaultPlan() { host::file_faults::clear(); }
};

// If the file cannot be read, records a failure and returns empty text, so the caller's comparison
// fails as well.
std::string text_of(const std::filesystem::path& file) {
    std::string text;
    EXPECT_TRUE(host::read_text_file(file, text)) << file;
    return text;
}

TEST(FileFaults, TheNthWriteFailsAsOnAFullDiskAndLeavesTheTargetAsItWas) {
    test::TempDir dir;
    ASSERT_TRUE(host::write_file_atomic(dir / "kept.txt", std::string_view("before")));
    // Writes are counted from the moment the plan is installed, so first.txt is write 1 and
    // kept.txt is write 2. Only the second write fails, and the third succeeds again.
    FaultPlan plan({.fail_at_write = 2});
    EXPECT_TRUE(host::write_file_atomic(dir / "first.txt", std::string_view("one")));
    EXPECT_FALSE(host::write_file_atomic(dir / "kept.txt", std::string_view("the second write, which fails")));
    EXPECT_TRUE(host::write_file_atomic(dir / "third.txt", std::string_view("three")));

    EXPECT_EQ(text_of(dir / "kept.txt"), "before");
    EXPECT_EQ(test::file_names_in(dir.path()), (std::vector<std::string>{"first.txt", "kept.txt", "third.txt"}));
}

TEST(FileFaults, WritesUnderABudgetFolderFailOnceItsFilesWouldPassTheBudget) {
    test::TempDir dir;
    const auto folder = dir / "Content";
    // The budget counts the bytes of every file under the folder, subfolders included, and a
    // rewrite counts its new size instead of the old one. Trace: a=6 plus b=4 makes 10 and is
    // allowed; adding c=1 would make 11 and is refused; growing a to 7 would make 11 and is
    // refused; shrinking a to 5 makes 9, after which c fits at exactly 10.
    FaultPlan plan({.budget_folder = folder, .budget_bytes = 10});
    EXPECT_TRUE(host::write_file_atomic(folder / "a", std::string_view("123456")));
    EXPECT_TRUE(host::write_file_atomic(folder / "Deep/b", std::string_view("1234")));  // exactly 10
    EXPECT_FALSE(host::write_file_atomic(folder / "c", std::string_view("1")));
    EXPECT_FALSE(host::write_file_atomic(folder / "a", std::string_view("1234567")));  // grows a by one
    EXPECT_TRUE(host::write_file_atomic(folder / "a", std::string_view("12345")));     // shrinks a
    EXPECT_TRUE(host::write_file_atomic(folder / "c", std::string_view("1")));
    EXPECT_TRUE(host::write_file_atomic(dir / "Saved/outside", std::string_view("not counted, not refused")));

    EXPECT_EQ(text_of(folder / "a"), "12345");
    EXPECT_EQ(test::file_names_in(folder), (std::vector<std::string>{"Deep", "a", "c"}));
    EXPECT_EQ(test::file_names_in(folder / "Deep"), std::vector<std::string>{"b"});
}

TEST(FileFaults, AClearedPlanFailsNothing) {
    test::TempDir dir;
    host::file_faults::set({.fail_at_write = 1});
    host::file_faults::clear();
    EXPECT_TRUE(host::write_file_atomic(dir / "file", std::string_view("x")));
}

// The child installs a pause plan and starts a write, and the pause announces itself on stderr.
// The parent reads up to the first newline, kills the child, and then checks that the target kept
// its old text while the half-written temporary file remains.
TEST(FileFaults, APausedWriteStopsHalfWayUntilTheProcessIsKilled) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "Content");
    ASSERT_TRUE(host::write_file_atomic(dir / "Content/Asset.uasset", std::string_view("old")));
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(pipe_ends[1], STDERR_FILENO);
        host::file_faults::set({.pause_path_contains = std::string("Asset.uasset")});
        host::write_file_atomic(dir / "Content/Asset.uasset", std::string_view("0123456789"));
        ::_exit(0);  // never reached while the write is paused
    }
    ::close(pipe_ends[1]);
    std::string said;
    char c = 0;
    while (::read(pipe_ends[0], &c, 1) == 1 && c != '\n') said += c;
    ::close(pipe_ends[0]);
    // SIGKILL stops the child without running any cleanup code, so the paused write's files stay
    // exactly as they were.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(said, "file fault: paused writing " + (dir / "Content/Asset.uasset").string());
    EXPECT_EQ(text_of(dir / "Content/Asset.uasset"), "old");
    const auto names = test::file_names_in(dir / "Content");
    ASSERT_EQ(names.size(), 2u);
    const auto temporary = dir / "Content" / names[1];
    EXPECT_TRUE(host::is_atomic_write_leftover(temporary)) << temporary;
    // The temporary file holds the first five of the ten bytes, which is where the write was
    // paused.
    EXPECT_EQ(text_of(temporary), "01234");
}

TEST(FileFaults, ParsesAPlanAndRefusesAnythingElse) {
    const std::filesystem::path base = "/projects/Demo";
    std::string error;
    // A relative budget folder is resolved against base, while an absolute one is kept as given.
    const auto plan = host::file_faults::parse("fail-at=3,budget=4096@Content,pause=Saved/Autosaves", base, error);
    ASSERT_TRUE(plan) << error;
    EXPECT_EQ(plan->fail_at_write, 3u);
    EXPECT_EQ(plan->budget_folder, base / "Content");
    EXPECT_EQ(plan->budget_bytes, 4096u);
    EXPECT_EQ(plan->pause_path_contains, "Saved/Autosaves");
    const auto absolute = host::file_faults::parse("budget=0@/elsewhere", base, error);
    ASSERT_TRUE(absolute) << error;
    EXPECT_EQ(absolute->budget_folder, std::filesystem::path("/elsewhere"));
    EXPECT_EQ(absolute->budget_bytes, 0u);

    // Refuses a zero fail count, a missing or non-numeric number, a budget lacking its size or
    // folder, a negative size, an empty item, an unknown key and a trailing space. Every refusal's
    // error text contains "not a file fault".
    for (const char* bad : {"fail-at=0", "fail-at=x", "fail-at=", "budget=12", "budget=12@", "budget=@Content",
                            "budget=-1@Content", "pause=", "slow=1", "fail-at=1,,pause=x", "fail-at=2 "}) {
        error.clear();
        EXPECT_FALSE(host::file_faults::parse(bad, base, error)) << bad;
        EXPECT_NE(error.find("not a file fault"), std::string::npos) << bad << ": " << error;
    }
}

TEST(AtomicWriteLeftovers, OnlyTheAtomicWritesTemporaryFilesAreRemoved) {
    struct Case {
        const char* name;
        bool leftover;
    };
    // A leftover is a non-empty target name followed by .tmp and exactly 32 hex digits of either
    // case; anything shorter, longer or non-hex is kept.
    const Case cases[] = {
        {"A_Wave.uasset.tmp0123456789ABCDEF0123456789ABCDEF", true},
        {"Engine.ini.tmp0123456789abcdef0123456789abcdef", true},
        {"A_Wave.uasset", false},
        {".tmp0123456789ABCDEF0123456789ABCDEF", false},  // names no target
        {"A.tmp0123456789ABCDEF0123456789ABCDE", false},   // 31 digits
        {"A.tmp0123456789ABCDEF0123456789ABCDEF0", false}, // 33 digits
        {"A.tmp0123456789ABCDEF0123456789ABCDEG", false},
        {"A.part", false},
        {"A.tmp", false},
    };
    test::TempDir dir;
    std::vector<std::filesystem::path> expected;
    for (const auto& c : cases) {
        EXPECT_EQ(host::is_atomic_write_leftover(c.name), c.leftover) << c.name;
        const auto file = dir / "Deep/Er" / c.name;
        ASSERT_TRUE(host::write_file_atomic(file, std::string_view("x")));
        if (c.leftover) expected.push_back(file);
    }
    std::filesystem::create_directories(dir / "Folder.tmp0123456789ABCDEF0123456789ABCDEF");  // a folder stays

    // Searches subfolders as well, because the files sit in Deep/Er, and returns the paths it
    // removed in no set order, hence the sort.
    auto removed = host::remove_atomic_write_leftovers(dir.path());
    std::sort(removed.begin(), removed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(dir / "Deep/Er" / c.name), !c.leftover) << c.name;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Folder.tmp0123456789ABCDEF0123456789ABCDEF"));
    // A missing root yields an empty list rather than an error.
    EXPECT_TRUE(host::remove_atomic_write_leftovers(dir / "missing").empty());
}

}  // namespace faults
