#pragma once
// Console commands: a name, a help text, and a function of the arguments.
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace host {

class ConsoleCommandHandle {
public:
    ConsoleCommandHandle() = default;
    explicit ConsoleCommandHandle(std::uint64_t id) : id_(id) {}
    explicit operator bool() const { return id_ != 0; }
    std::uint64_t id() const { return id_; }

private:
    std::uint64_t id_ = 0;
};

class ConsoleManager {
public:
    using Command = std::function<void(const std::vector<std::string>& args, std::ostream& out)>;

    // Names compare without regard to case. An existing name is replaced.
    ConsoleCommandHandle register_command(const std::string& name, const std::string& help, Command command);
    void unregister_command(ConsoleCommandHandle handle);

    // Splits the line into words (double quotes group words), runs the named
    // command and returns true; false with a message in out for an unknown one.
    bool execute(const std::string& line, std::ostream& out);

    struct Entry {
        std::uint64_t id;
        std::string name;
        std::string help;
        Command command;
    };
    // Sorted by name.
    std::vector<const Entry*> list() const;
    const Entry* find(const std::string& name) const;

    static std::vector<std::string> split_words(const std::string& line);

private:
    std::vector<Entry> entries_;
    std::uint64_t next_id_ = 1;
};

ConsoleManager& console();

}  // namespace host
