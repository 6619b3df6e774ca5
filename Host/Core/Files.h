#pragma once
// File helpers. All report failure as a value.
#include <cstdint>
#include <filesystem>
#include <optional>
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

// Whether file is a temporary file of write_file_atomic: the target's name
// followed by ".tmp" and exactly 32 hex digits.
bool is_atomic_write_leftover(const std::filesystem::path& file);

// Deletes the temporary files of write_file_atomic that a killed process left
// anywhere under folder, and nothing else. Gives the files it deleted.
std::vector<std::filesystem::path> remove_atomic_write_leftovers(const std::filesystem::path& folder);

// Faults injected into every file write of the host, for tests: a failing
// write behaves as on a full disk (half the bytes reach the temporary file,
// the write fails, the temporary file is removed and the target is left as
// it was), a paused write stops half way so a test can kill the process at a
// known point. Writes from any thread go through the one plan.
namespace file_faults {

struct Plan {
    // The Nth file write from now (1-based) fails; the writes before and after it succeed.
    std::optional<std::uint64_t> fail_at_write{};
    // Writes under this folder fail once they would take its files (all of
    // them, counted at write time, the written file at its new size) past budget_bytes.
    std::optional<std::filesystem::path> budget_folder{};
    std::uint64_t budget_bytes = 0;
    // A write whose target path contains this text writes half its bytes to
    // its temporary file, prints "file fault: paused writing PATH" to standard
    // error and blocks forever.
    std::optional<std::string> pause_path_contains{};
};

void set(Plan plan);
void clear();

// Reads a plan written as a comma-separated list of "fail-at=N",
// "budget=BYTES@FOLDER" (FOLDER relative to base, or absolute) and
// "pause=TEXT". Nothing, with the reason in error, for anything else.
std::optional<Plan> parse(std::string_view text, const std::filesystem::path& base, std::string& error);

}  // namespace file_faults

}  // namespace host
