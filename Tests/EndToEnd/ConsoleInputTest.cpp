// The program's console input: lines read on a thread of their own reach the
// game thread in order, end of input quits, and once the reader is gone
// nothing more reaches the loop.
#include "ConsoleInput.h"

#include "Host/Core/Ticker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

constexpr double kWaitSeconds = 10.0;

// Both ends of a pipe standing in for standard input.
class InputPipe {
public:
    InputPipe() { EXPECT_EQ(::pipe(ends_), 0); }
    ~InputPipe() {
        close_write();
        ::close(ends_[0]);
    }
    int read_end() const { return ends_[0]; }
    bool write(const std::string& text) const {
        return ::write(ends_[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    void close_write() {
        if (ends_[1] >= 0) ::close(ends_[1]);
        ends_[1] = -1;
    }

private:
    int ends_[2] = {-1, -1};
};

class ConsoleInputTest : public ::testing::Test {
protected:
    host::CoreTicker ticker;
    host::MainLoop loop{ticker};
    InputPipe input;
    std::vector<std::string> lines;
    halvern_editor::ConsoleInput::LineHandler record = [this](const std::string& line) { lines.push_back(line); };
};

TEST_F(ConsoleInputTest, LinesArriveInOrderAndEndOfInputQuitsAfterTheLastUnfinishedLine) {
    halvern_editor::ConsoleInput reader(loop, record, input.read_end());
    ASSERT_TRUE(input.write("settings show\nbridge"));
    ASSERT_TRUE(input.write(" status\n\nquit"));
    input.close_write();
    ASSERT_TRUE(loop.run_until([&] { return loop.exit_requested(); }, kWaitSeconds));
    EXPECT_EQ(lines, (std::vector<std::string>{"settings show", "bridge status", "", "quit"}));
}

TEST_F(ConsoleInputTest, ALineArrivingAfterTheReaderIsGoneNeverReachesTheLoop) {
    {
        halvern_editor::ConsoleInput reader(loop, record, input.read_end());
        ASSERT_TRUE(input.write("first\n"));
        ASSERT_TRUE(loop.run_until([&] { return !lines.empty(); }, kWaitSeconds));
    }  // the reader stops while its input is still open
    ASSERT_TRUE(input.write("second\n"));
    input.close_write();
    for (int frame = 0; frame < 3; ++frame) loop.run_frame();
    EXPECT_EQ(lines, std::vector<std::string>{"first"});
    EXPECT_FALSE(loop.exit_requested());
    char left = 0;
    EXPECT_EQ(::read(input.read_end(), &left, 1), 1);  // the line is still unread
    EXPECT_EQ(left, 's');
}

}  // namespace
