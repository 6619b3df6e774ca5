/*
 * A reader thread waits on the input descriptor and on the read end of a private pipe, cuts what
 * it reads into lines at each '\n', and puts every line in the shared Lines queue before posting a
 * loop task that hands the oldest queued line to on_line. take_line on the game thread can remove
 * queued lines first, so a posted task may find the queue empty and do nothing. The destructor
 * writes one byte into the pipe, which makes the wait report Stopped, and joins the thread before
 * it closes both pipe ends.
 */
#include "ConsoleInput.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <system_error>

namespace halvern_editor {

ConsoleInput::ConsoleInput(host::MainLoop& loop, LineHandler on_line, int fd)
    : loop_(loop), on_line_(std::move(on_line)), fd_(fd) {
    int ends[2];
    // The pipe exists before the thread starts; if pipe fails, the constructor throws and no
    // thread is ever started.
    if (::pipe(ends) != 0) throw std::system_error(errno, std::generic_category(), "console input pipe");
    stop_read_ = ends[0];
    stop_write_ = ends[1];
    thread_ = std::thread([this] { read_lines(); });
}

ConsoleInput::~ConsoleInput() {
    const char stop = 's';
    // The write is retried on EINTR because without the byte the thread stays in poll on an open
    // input and join would block.
    while (::write(stop_write_, &stop, 1) < 0 && errno == EINTR) {}
    thread_.join();
    ::close(stop_read_);
    ::close(stop_write_);
}

ConsoleInput::Wait ConsoleInput::wait_for_input() const {
    std::array<pollfd, 2> watched{
        {{.fd = stop_read_, .events = POLLIN, .revents = 0}, {.fd = fd_, .events = POLLIN, .revents = 0}}};
    // A timeout of -1 waits without limit; EINTR restarts the poll, while any other poll error
    // ends reading as Stopped, without end_of_input.
    while (::poll(watched.data(), watched.size(), -1) < 0) {
        if (errno != EINTR) return Wait::Stopped;
    }
    // The stop end is checked first, so when the pipe and the input are both ready the reader
    // stops without reading.
    return watched[0].revents != 0 ? Wait::Stopped : Wait::Readable;
}

// The posted task runs the oldest waiting line, which need not be this one:
// a dialog may have taken lines meanwhile, and then the task has none to run.
void ConsoleInput::post_line(std::string line) {
    {
        std::lock_guard lock(lines_->mutex);
        lines_->waiting.push_back(std::move(line));
    }
    lines_->arrived.notify_all();
    // The task captures copies of on_line_ and the shared_ptr, so it stays usable after the reader
    // is destroyed.
    loop_.post([on_line = on_line_, lines = lines_] {
        std::optional<std::string> next;
        {
            std::lock_guard lock(lines->mutex);
            if (lines->waiting.empty()) return;
            next = std::move(lines->waiting.front());
            lines->waiting.pop_front();
        }
        on_line(*next);
    });
}

void ConsoleInput::end_of_input() {
    {
        std::lock_guard lock(lines_->mutex);
        lines_->ended = true;
    }
    lines_->arrived.notify_all();
    loop_.post([&loop = loop_] { loop.request_exit(); });
}

std::optional<std::string> ConsoleInput::take_line() {
    std::unique_lock lock(lines_->mutex);
    lines_->arrived.wait(lock, [this] { return !lines_->waiting.empty() || lines_->ended; });
    // After the wait, an empty queue can only mean input ended.
    if (lines_->waiting.empty()) return std::nullopt;
    std::string line = std::move(lines_->waiting.front());
    lines_->waiting.pop_front();
    return line;
}

void ConsoleInput::read_lines() {
    std::string pending;
    std::array<char, 4096> buffer{};
    while (wait_for_input() == Wait::Readable) {
        const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // End of input (or a read error): the last unfinished line still
            // counts, then the editor quits.
            if (!pending.empty()) post_line(std::move(pending));
            end_of_input();
            return;
        }
        pending.append(buffer.data(), static_cast<std::size_t>(got));
        // Example: pending "bridge\nquit" posts "bridge" and keeps "quit" for the next read;
        // "\n\n" posts two empty lines.
        for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            post_line(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
}

}  // namespace halvern_editor
