#pragma once
// Log categories and verbosities. A line prints as "Category: Verbosity: text"
// ("Category: text" at Log verbosity), goes to the project's log file under
// Saved/Logs, and is kept for any LogCapture alive at the time. Thread-safe.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace host {

enum class Verbosity { Fatal, Error, Warning, Display, Log, Verbose };

struct LogCategory {
    const char* name;
};

struct LogLine {
    std::string category;
    Verbosity verbosity;
    std::string text;

    // As printed: "LogX: Warning: text", or "LogX: text" at Log verbosity.
    std::string formatted() const;
};

std::string_view verbosity_name(Verbosity verbosity);

void log(const LogCategory& category, Verbosity verbosity, std::string_view text);
void logf(const LogCategory& category, Verbosity verbosity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Where lines go besides captures: standard output (on by default) and a log
// file (appended; none until set).
void set_log_echo(bool echo);
void set_log_file(const std::filesystem::path& file);

// Collects every line written while it lives; captures may nest.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const;
    // The texts of one category, in order.
    std::vector<std::string> texts(std::string_view category) const;
    bool contains(std::string_view formatted_line) const;
    void clear();
    // The lines collected so far, leaving none: a line logged meanwhile on
    // another thread is either in the result or kept for the next call.
    std::vector<LogLine> take();

private:
    friend void log(const LogCategory&, Verbosity, std::string_view);
    std::vector<LogLine> lines_;
};

}  // namespace host
