#pragma once
// File helpers. All report failure as a value.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

bool read_file(const std::filesystem::path& file, std::vector<std::uint8_t>& out);
bool read_text_file(const std::filesystem::path& file, std::string& out);

// How long a written file must last.
enum class Durability {
    // On the disk before the file takes its name: survives a crash of the machine.
    Persistent,
    // Whole for every reader at once, but left to the system to store: for
    // scratch files that are read right away and are worth nothing after a crash.
    Scratch,
};

// Writes to a temporary file beside the target, then renames it over the
// target, so a reader never sees half a file. Creates missing parent folders.
bool write_file_atomic(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                       Durability durability = Durability::Persistent);
bool write_file_atomic(const std::filesystem::path& file, std::string_view text,
                       Durability durability = Durability::Persistent);

// Deletes a folder with everything in it. A missing folder is success.
bool delete_directory_tree(const std::filesystem::path& folder);

bool make_directories(const std::filesystem::path& folder);

}  // namespace host
