#pragma once
// A child process with pipes on its standard input and output, for tests that
// run the editor program as a user would.
#include <sys/types.h>
#include <string>
#include <vector>

namespace test {

class ChildProcess {
public:
    // Starts program with args; standard error goes to standard output.
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    ~ChildProcess();  // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    bool write_input(const std::string& text);
    void close_input();
    void signal(int signal_number);

    // Reads output until a line containing text arrives; false on timeout or
    // end of output. The output read so far stays in output().
    bool wait_for_line(const std::string& text, double timeout_seconds);
    // Waits for the child to exit and reads the rest of its output. The exit
    // code, or -1 on timeout (the child is then killed), or 128+N for signal N.
    int wait_for_exit(double timeout_seconds);
    const std::string& output() const { return output_; }

private:
    bool read_some(double timeout_seconds);

    pid_t pid_ = -1;
    int input_fd_ = -1;
    int output_fd_ = -1;
    std::string output_;
};

}  // namespace test
