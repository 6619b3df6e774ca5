/*
 * Sends each log line to standard output, to an optional log file opened for appending, and to
 * every LogCapture alive at the time. All of that state sits in one function-local static behind a
 * single mutex. log formats the line before it takes the lock, then writes every destination while
 * holding it. logf expands its printf-style arguments into a string and hands that to log.
 * Captures add themselves to the list when constructed and remove themselves when destroyed. log
 * appends to their lines_ directly through friendship, so every capture accessor takes the same
 * mutex.
 */
#include "Host/Core/Log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

namespace host {
namespace {

// The host's own category, used for the warning when a log file cannot be opened.
const LogCategory LogCore{"LogCore"};

// Everything a log line touches, behind one mutex: the importer's worker
// thread logs too.
struct LogState {
    // Guards every field here and also every capture's lines_, which is why the LogCapture methods
    // lock this same mutex.
    std::mutex mutex;
    bool echo = true;
    std::FILE* file = nullptr;
    // Pointers to the live captures; each capture adds itself in its constructor and removes
    // itself in its destructor, so a listed pointer always refers to a live capture.
    std::vector<LogCapture*> captures;
};

// A function-local static, so it is built on first use and its initialisation is thread-safe under
// C++11 rules.
LogState& state() {
    static LogState instance;
    return instance;
}

void write_line(std::FILE* stream, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    // Readers of a piped standard output and of the file see each line at once.
    std::fflush(stream);
}

}  // namespace

std::string_view verbosity_name(Verbosity verbosity) {
    switch (verbosity) {
        case Verbosity::Fatal: return "Fatal";
        case Verbosity::Error: return "Error";
        case Verbosity::Warning: return "Warning";
        case Verbosity::Display: return "Display";
        case Verbosity::Log: return "Log";
        case Verbosity::Verbose: return "Verbose";
    }
    // Reached only for a value outside the enumerators.
    return "Log";
}

std::string LogLine::formatted() const {
    std::string line = category + ": ";
    // Log verbosity leaves out the verbosity word: {"LogCore", Warning, "x"} gives "LogCore:
    // Warning: x", while {"LogCore", Log, "x"} gives "LogCore: x".
    if (verbosity != Verbosity::Log) {
        line += verbosity_name(verbosity);
        line += ": ";
    }
    return line + text;
}

void log(const LogCategory& category, Verbosity verbosity, std::string_view text) {
    LogLine line{category.name, verbosity, std::string(text)};
    // Formatting happens before the lock is taken, so the lock is held only while writing.
    const std::string formatted = line.formatted();
    LogState& log_state = state();
    std::lock_guard lock(log_state.mutex);
    // One stream for every verbosity keeps errors in order with the rest.
    if (log_state.echo) write_line(stdout, formatted);
    if (log_state.file != nullptr) write_line(log_state.file, formatted);
    // Every listed capture gets its own copy, so nested captures all see the line.
    for (LogCapture* capture : log_state.captures) capture->lines_.push_back(line);
}

void logf(const LogCategory& category, Verbosity verbosity, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf uses up a va_list, so the measuring pass works on a copy and the original stays
    // usable for the second pass.
    va_list measuring;
    va_copy(measuring, arguments);
    // With a null buffer and size 0, vsnprintf returns the length needed without the terminator,
    // or a negative value on error.
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string text;
    // A length of zero or a failed measurement leaves text empty, and the empty line is still
    // logged.
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        // Passing size + 1 lets the terminating null land in the slot std::string keeps after its
        // characters.
        std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    }
    va_end(arguments);
    log(category, verbosity, text);
}

void set_log_echo(bool echo) {
    LogState& log_state = state();
    std::lock_guard lock(log_state.mutex);
    log_state.echo = echo;
}

void set_log_file(const std::filesystem::path& file) {
    LogState& log_state = state();
    {
        std::lock_guard lock(log_state.mutex);
        // Any previous file is closed first, so each call replaces the file; an empty path only
        // stops file output.
        if (log_state.file != nullptr) std::fclose(log_state.file);
        log_state.file = file.empty() ? nullptr : std::fopen(file.c_str(), "a");
        // Returning inside the locked block matters because the warning below goes through log,
        // which takes this same non-recursive mutex.
        if (file.empty() || log_state.file != nullptr) return;
    }
    // The file is null at this point, so the warning reaches only standard output and captures.
    logf(LogCore, Verbosity::Warning, "Could not open the log file %s", file.c_str());
}

LogCapture::LogCapture() {
    LogState& log_state = state();
    std::lock_guard lock(log_state.mutex);
    log_state.captures.push_back(this);
}

LogCapture::~LogCapture() {
    LogState& log_state = state();
    std::lock_guard lock(log_state.mutex);
    // Removes every entry equal to this capture.
    std::erase(log_state.captures, this);
}

std::vector<LogLine> LogCapture::lines() const {
    std::lock_guard lock(state().mutex);
    // Copies under the lock so that a line logged on another thread cannot change the vector
    // mid-copy.
    return lines_;
}

std::vector<std::string> LogCapture::texts(std::string_view category) const {
    std::lock_guard lock(state().mutex);
    std::vector<std::string> result;
    for (const LogLine& line : lines_) {
        if (line.category == category) result.push_back(line.text);
    }
    return result;
}

// Compares whole formatted lines, so the argument must include the category and verbosity prefix
// exactly as printed.
bool LogCapture::contains(std::string_view formatted_line) const {
    std::lock_guard lock(state().mutex);
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const LogLine& line) { return line.formatted() == formatted_line; });
}

std::vector<LogLine> LogCapture::take() {
    std::lock_guard lock(state().mutex);
    return std::exchange(lines_, {});
}

void LogCapture::clear() {
    std::lock_guard lock(state().mutex);
    lines_.clear();
}

}  // namespace host
