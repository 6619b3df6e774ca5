/*
 * Keeps console commands in a vector of entries, each stamped with an id from a counter that only
 * grows, so a handle stays tied to one registration. execute splits a line into words, looks up
 * the first word by name without regard to case, and calls a copy of that command with the
 * remaining words. list and find return pointers into the vector, which stay valid only until the
 * next register or unregister call.
 */
#include "Host/Core/Console.h"

#include "Host/Core/Strings.h"

#include <algorithm>

namespace host {
namespace {

// Spaces and tabs; a line end left on a line read from a file counts as one.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

ConsoleCommandHandle ConsoleManager::register_command(const std::string& name, const std::string& help,
                                                      Command command) {
    const std::uint64_t id = next_id_++;
    auto existing = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& entry) { return equals_ignoring_case(entry.name, name); });
    // Replacing keeps the entry's place but gives it the new id, so the handle from the earlier
    // registration no longer removes it.
    if (existing != entries_.end()) {
        *existing = Entry{id, name, help, std::move(command)};
    } else {
        entries_.push_back(Entry{id, name, help, std::move(command)});
    }
    return ConsoleCommandHandle(id);
}

void ConsoleManager::unregister_command(ConsoleCommandHandle handle) {
    std::erase_if(entries_, [&](const Entry& entry) { return entry.id == handle.id(); });
}

bool ConsoleManager::execute(const std::string& line, std::ostream& out) {
    std::vector<std::string> words = split_words(line);
    // A blank or all-separator line does nothing and counts as success.
    if (words.empty()) return true;
    const Entry* entry = find(words.front());
    if (entry == nullptr) {
        out << "Unknown command: " << words.front() << "\n";
        return false;
    }
    // A copy: the command may register or unregister commands, itself too.
    const Command command = entry->command;
    words.erase(words.begin());
    command(words, out);
    return true;
}

std::vector<const ConsoleManager::Entry*> ConsoleManager::list() const {
    std::vector<const Entry*> sorted;
    for (const Entry& entry : entries_) sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(),
              [](const Entry* a, const Entry* b) { return less_ignoring_case(a->name, b->name); });
    return sorted;
}

const ConsoleManager::Entry* ConsoleManager::find(const std::string& name) const {
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&](const Entry& entry) { return equals_ignoring_case(entry.name, name); });
    return found == entries_.end() ? nullptr : &*found;
}

// Quotes only toggle grouping and are dropped: `a"b c"d` gives one word "ab cd", `say "" x` gives
// "say", "", "x", and an unclosed quote runs to the end of the line.
std::vector<std::string> ConsoleManager::split_words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;  // also true for "" so that it gives an empty word
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if (!quoted && is_separator(c)) {
            if (in_word) words.push_back(std::move(word));
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

}  // namespace host
