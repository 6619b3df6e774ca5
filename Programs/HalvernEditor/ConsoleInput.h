#pragma once
// Console lines read from a file (standard input) on a thread of their own,
// each handed to the game thread; end of input asks the loop to exit.
// Destroying the reader stops and joins its thread, so once the destructor
// returns nothing more is posted to the loop, even while a line is arriving.
//
// A modal dialog on the game thread can take the next line as its answer
// instead (take_line): lines wait in a queue of the reader's until the game
// thread runs them, so a line typed (or piped) after the question answers it
// even when it arrived before the question was asked.
#include "Host/Core/MainLoop.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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

    // On the game thread: the next line not yet run, waiting for one when
    // there is none; nothing once input has ended.
    std::optional<std::string> take_line();

private:
    // Shared with the tasks posted to the loop, which may outlive the reader.
    struct Lines {
        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<std::string> waiting;
        bool ended = false;
    };

    enum class Wait { Readable, Stopped };
    void read_lines();
    Wait wait_for_input() const;
    void post_line(std::string line);
    void end_of_input();

    host::MainLoop& loop_;
    LineHandler on_line_;
    std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
    int fd_;
    int stop_read_ = -1;  // the thread watches this end of a pipe
    int stop_write_ = -1;
    std::thread thread_;
};

}  // namespace halvern_editor
