/*
 * Spawns a program with fork and execv, with one pipe on its standard input and a second that
 * carries both its standard output and its standard error. Every byte read is kept in one growing
 * buffer. All reading goes through read_some, which polls with a timeout and closes the output end
 * at end of file. wait_for_line and wait_for_exit loop over it against a steady-clock deadline,
 * and the destructor kills and reaps a child that wait_for_exit did not collect.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>

namespace test {
namespace {

using Clock = std::chrono::steady_clock;

// The value is negative once the deadline has passed, which ends both waiting loops.
double seconds_left(Clock::time_point deadline) {
    return std::chrono::duration<double>(deadline - Clock::now()).count();
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
    int input[2];
    int output[2];
    // O_CLOEXEC keeps these pipe ends out of the executed program. dup2 makes copies without the
    // flag, so only the three standard descriptors survive execv.
    if (pipe2(input, O_CLOEXEC) != 0) return;
    if (pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        // execv does not search PATH. If it fails, the child exits with 127, which wait_for_exit
        // returns as the exit code.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    // The ends the child uses are closed here, so end of file can reach each side when the other
    // side closes.
    input_fd_ = input[1];
    output_fd_ = output[0];
    // A child that exits early must not kill the test with SIGPIPE on write.
    std::signal(SIGPIPE, SIG_IGN);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (input_fd_ >= 0) ::close(input_fd_);
    if (output_fd_ >= 0) ::close(output_fd_);
}

bool ChildProcess::write_input(const std::string& text) {
    if (input_fd_ < 0) return false;
    return ::write(input_fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ChildProcess::close_input() {
    if (input_fd_ >= 0) ::close(input_fd_);
    input_fd_ = -1;
}

void ChildProcess::signal(int signal_number) {
    if (pid_ > 0) kill(pid_, signal_number);
}

bool ChildProcess::read_some(double timeout_seconds) {
    if (output_fd_ < 0) return false;
    pollfd waiting{output_fd_, POLLIN, 0};
    // The timeout is truncated to whole milliseconds: 0.0005 seconds polls without waiting, and
    // 0.002 waits 2 ms.
    const int ready = poll(&waiting, 1, static_cast<int>(timeout_seconds * 1000));
    if (ready <= 0) return false;
    char buffer[4096];
    const ssize_t count = ::read(output_fd_, buffer, sizeof buffer);
    // Zero bytes means the child closed its output, or the read failed. Closing the end makes
    // later reads return false at once and ends wait_for_exit's draining loop.
    if (count <= 0) {
        ::close(output_fd_);
        output_fd_ = -1;
        return false;
    }
    output_.append(buffer, static_cast<std::size_t>(count));
    return true;
}

bool ChildProcess::wait_for_line(const std::string& text, double timeout_seconds) {
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_seconds));
    while (output_.find(text) == std::string::npos) {
        const double left = seconds_left(deadline);
        if (left <= 0 || !read_some(left)) return output_.find(text) != std::string::npos;
    }
    return true;
}

int ChildProcess::wait_for_exit(double timeout_seconds) {
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_seconds));
    while (output_fd_ >= 0 && seconds_left(deadline) > 0) read_some(seconds_left(deadline));
    int status = 0;
    while (seconds_left(deadline) > 0) {
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            // A child killed by SIGKILL (9) gives 137.
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return 128 + WTERMSIG(status);
        }
        usleep(10000);
    }
    // pid_ stays set here, so the destructor still kills and reaps the child.
    return -1;
}

}  // namespace test
