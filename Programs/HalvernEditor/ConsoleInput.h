#pragma once
// Console lines read from a file (standard input) on a thread of their own,
// each handed to the game thread; end of input asks the loop to exit.
// Destroying the reader stops and joins its thread, so once the destructor
// returns nothing more is posted to the loop, even while a line is arriving.
#include "Host/Core/MainLoop.h"

#include <functional>
#include <string>
#include <thread>

namespace halvern_editor {

class ConsoleInput {
public:
    using LineHandler = std::function<void(const std::string&)>;

    // Reads from fd (left open) until end of input or destruction; on_line
    // runs on the game thread.
    ConsoleInput(host::MainLoop& loop, LineHandler on_line, int fd);
    ~ConsoleInput();
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

private:
    enum class Wait { Readable, Stopped };
    void read_lines();
    Wait wait_for_input() const;
    void post_line(std::string line);

    host::MainLoop& loop_;
    LineHandler on_line_;
    int fd_;
    int stop_read_ = -1;  // the thread watches this end of a pipe
    int stop_write_ = -1;
    std::thread thread_;
};

}  // namespace halvern_editor
