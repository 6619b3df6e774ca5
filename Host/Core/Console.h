#pragma once
// Console commands: a name, a help text, and a function of the arguments.
#include "Host/Core/IdHandle.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace host {

using ConsoleCommandHandle = IdHandle<struct ConsoleCommandTag>;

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
