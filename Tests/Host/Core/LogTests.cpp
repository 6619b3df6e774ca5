/*
 * Checks the host logging layer: how a line's category, verbosity and text are formatted, how
 * LogCapture objects collect lines, how lines are appended to a log file and echoed to standard
 * output, and that concurrent writers lose nothing. Each test runs with echo switched off by the
 * LogLines fixture, so lines reach captures and files but not the console. The echo test turns
 * echo on only while standard output is redirected to a file. Captures nest, and every live
 * capture receives each line written during its lifetime.
 */
#include "Host/Core/Files.h"
#include "Host/Core/Log.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using host::LogCapture;
using host::Verbosity;

// Two categories let the nesting test use texts(category) to tell apart lines from different
// sources that land in the same captures.
const host::LogCategory LogTest{"LogTest"};
const host::LogCategory LogOther{"LogOther"};

// Keeps the test output free of the lines the tests write.
class LogLines : public ::testing::Test {
protected:
    void SetUp() override { host::set_log_echo(false); }
    // Echo is turned back on whatever a test left it at, so one test's switch does not carry into
    // the next.
    void TearDown() override { host::set_log_echo(true); }
};

TEST_F(LogLines, FormatsEachVerbosityAsTheEditorPrintsIt) {
    // Log is the only verbosity whose word is dropped, leaving just category and message; every
    // other level is spelled between them.
    const std::pair<Verbosity, const char*> cases[] = {
        {Verbosity::Fatal, "LogTest: Fatal: text"},
        {Verbosity::Error, "LogTest: Error: text"},
        {Verbosity::Warning, "LogTest: Warning: text"},
        {Verbosity::Display, "LogTest: Display: text"},
        {Verbosity::Log, "LogTest: text"},
        {Verbosity::Verbose, "LogTest: Verbose: text"},
    };
    LogCapture capture;
    for (const auto& [verbosity, expected] : cases) {
        // formatted() on a hand-built LogLine must match what logging really writes, so contains()
        // can search for the same string.
        EXPECT_EQ((host::LogLine{"LogTest", verbosity, "text"}.formatted()), expected);
        host::log(LogTest, verbosity, "text");
        EXPECT_TRUE(capture.contains(expected)) << expected;
    }
    // The count shows each log call produced exactly one captured line, none doubled.
    EXPECT_EQ(capture.lines().size(), std::size(cases));
}

TEST_F(LogLines, LogfFormatsLikePrintfAtAnyLength) {
    LogCapture capture;
    host::logf(LogTest, Verbosity::Warning, "Could not listen on 127.0.0.1:%d (%s)", 41777, "port in use?");
    // A 10,000-character argument checks that logf keeps the whole formatted result, with the
    // trailing |7 intact, not a cut-off prefix.
    const std::string long_text(10000, 'x');
    host::logf(LogTest, Verbosity::Log, "%s|%d", long_text.c_str(), 7);
    // An empty formatted result still produces a line, whose text is empty.
    host::logf(LogTest, Verbosity::Log, "%s", "");

    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].formatted(), "LogTest: Warning: Could not listen on 127.0.0.1:41777 (port in use?)");
    EXPECT_EQ(lines[0].verbosity, Verbosity::Warning);
    EXPECT_EQ(lines[1].text, long_text + "|7");
    EXPECT_EQ(lines[2].text, "");
}

TEST_F(LogLines, CapturesNestAndEachKeepsOnlyWhatWasWrittenWhileItLived) {
    LogCapture outer;
    host::log(LogTest, Verbosity::Log, "before");
    {
        LogCapture inner;
        host::log(LogOther, Verbosity::Error, "during");
        host::log(LogTest, Verbosity::Log, "during too");
        EXPECT_EQ(inner.texts("LogTest"), std::vector<std::string>{"during too"});
        EXPECT_EQ(inner.texts("LogOther"), std::vector<std::string>{"during"});
        // The inner capture began after "before" was written, so it never saw that line.
        EXPECT_FALSE(inner.contains("LogTest: before"));
        // Clearing empties only the inner capture; the outer one still holds the "during" lines,
        // as the checks below show.
        inner.clear();
        EXPECT_TRUE(inner.lines().empty());
    }
    host::log(LogTest, Verbosity::Log, "after");
    // The outer capture saw all three LogTest lines in order, including the one written while the
    // inner capture lived.
    EXPECT_EQ(outer.texts("LogTest"), (std::vector<std::string>{"before", "during too", "after"}));
    EXPECT_TRUE(outer.contains("LogOther: Error: during"));
    // Error lines keep their verbosity word, so the shorter Log-style text must not match.
    EXPECT_FALSE(outer.contains("LogOther: during"));
}

TEST_F(LogLines, AppendsToTheLogFileUntilItIsClosed) {
    test::TempDir dir;
    const auto file = dir / "Editor.log";
    // Pre-filling the file shows that set_log_file appends instead of truncating.
    ASSERT_TRUE(host::write_file_atomic(file, std::string_view("earlier run\n")));
    host::set_log_file(file);
    host::log(LogTest, Verbosity::Warning, "first");
    host::log(LogTest, Verbosity::Log, "second");
    // An empty path closes the log file, so later lines reach only captures.
    host::set_log_file({});
    host::log(LogTest, Verbosity::Log, "not in the file");

    std::string text;
    ASSERT_TRUE(host::read_text_file(file, text));
    EXPECT_EQ(text, "earlier run\nLogTest: Warning: first\nLogTest: second\n");
}

TEST_F(LogLines, LinesFromManyThreadsAreAllKept) {
    LogCapture capture;
    std::vector<std::thread> threads;
    // Four threads writing 200 lines each give the 800 expected below.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) host::logf(LogTest, Verbosity::Log, "%d-%d", t, i);
        });
    }
    for (auto& thread : threads) thread.join();
    const auto texts = capture.texts("LogTest");
    ASSERT_EQ(texts.size(), 800u);
    // The last line of the last thread being present shows no thread's tail was dropped.
    EXPECT_TRUE(capture.contains("LogTest: 3-199"));
}

TEST_F(LogLines, TakingWhileAnotherThreadLogsLosesNoLine) {
    LogCapture capture;
    std::atomic<bool> written{false};
    std::thread writer([&written] {
        for (int i = 0; i < 2000; ++i) host::logf(LogTest, Verbosity::Log, "%d", i);
        written = true;
    });
    std::vector<std::string> taken;
    // Draining while the writer runs makes take() interleave with appends; the count and order
    // checks below hold only if each line is handed out exactly once.
    const auto take = [&] {
        for (const auto& line : capture.take()) taken.push_back(line.text);
    };
    while (!written) take();
    writer.join();
    // A final take after join collects whatever arrived after the loop's last pass.
    take();
    ASSERT_EQ(taken.size(), 2000u);
    // With a single writer the lines must come out in the order 0 to 1999.
    for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i], std::to_string(i));
    // take() removed everything it returned, so nothing is left.
    EXPECT_TRUE(capture.take().empty());
}

// Points standard output at a file while it lives.
class StdoutToFile {
public:
    // Pending stdio output is flushed first so it reaches the real stdout. Descriptor 1 is saved
    // through dup and then pointed at the file; the FILE can be closed because dup2 leaves
    // descriptor 1 holding its own reference.
    explicit StdoutToFile(const std::filesystem::path& file) {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        std::FILE* target = std::fopen(file.c_str(), "w");
        ::dup2(::fileno(target), STDOUT_FILENO);
        std::fclose(target);
    }
    // Flushes what was written into the file before putting the saved descriptor back and closing
    // the duplicate.
    ~StdoutToFile() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }

private:
    // Duplicate of the original standard output descriptor, put back in the destructor.
    int saved_;
};

TEST_F(LogLines, EchoesEveryVerbosityToStandardOutputWhenOn) {
    test::TempDir dir;
    {
        StdoutToFile redirect(dir / "stdout.txt");
        host::set_log_echo(true);
        host::log(LogTest, Verbosity::Error, "one");
        host::log(LogTest, Verbosity::Log, "two");
        host::set_log_echo(false);
        // Written after echo is off, so it must be absent from the file.
        host::log(LogTest, Verbosity::Log, "not echoed");
    }
    std::string text;
    ASSERT_TRUE(host::read_text_file(dir / "stdout.txt", text));
    // Echo writes the same formatted text as captures, one line each, with Error keeping its word.
    EXPECT_EQ(text, "LogTest: Error: one\nLogTest: two\n");
}

}  // namespace
