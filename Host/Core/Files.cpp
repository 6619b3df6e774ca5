#include "Host/Core/Files.h"

#include "Host/Core/Guid.h"
#include "Host/Core/Memory.h"

#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <system_error>

namespace host {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Reads the whole stream; std::FILE reports a read error (a folder, say)
// where a stream buffer would only see the end of the file.
template <class Buffer>
bool read_all(const std::filesystem::path& file, Buffer& out) {
    FilePtr stream(std::fopen(file.c_str(), "rb"));
    if (!stream) return false;
    out.clear();
    // Sized once from the file's length, so a large file is never copied as
    // the buffer grows; reading still goes on to the end if the file grew.
    std::error_code ignored;
    const auto size = std::filesystem::file_size(file, ignored);
    if (!ignored) {
        out.reserve(size);
        advise_huge_pages(out.data(), size);
    }
    // Of the buffer's own element type, so that inserting it is a plain copy
    // of bytes rather than a conversion of each one.
    typename Buffer::value_type chunk[64 * 1024];
    std::size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, stream.get())) > 0) {
        out.insert(out.end(), chunk, chunk + count);
    }
    return std::ferror(stream.get()) == 0;
}

bool write_whole(const std::filesystem::path& file, const void* data, std::size_t size, Durability durability) {
    std::FILE* stream = std::fopen(file.c_str(), "wb");
    if (stream == nullptr) return false;
    // An empty write may come with no buffer at all, which fwrite must not see.
    bool written = (size == 0 || std::fwrite(data, 1, size, stream) == size) && std::fflush(stream) == 0;
    if (durability == Durability::Persistent) written = written && ::fsync(::fileno(stream)) == 0;
    return std::fclose(stream) == 0 && written;
}

enum class WriteFault { None, Fail, Pause };

struct FaultState {
    std::mutex mutex;
    std::optional<file_faults::Plan> plan;
    std::uint64_t writes = 0;
};

FaultState& fault_state() {
    static FaultState state;
    return state;
}

std::filesystem::path absolute_normal(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::absolute(path, ignored).lexically_normal();
}

bool is_under(const std::filesystem::path& file, const std::filesystem::path& folder) {
    const auto inside = absolute_normal(file).lexically_relative(absolute_normal(folder));
    return !inside.empty() && *inside.begin() != "..";
}

// The bytes of every file under folder, with file (about to be replaced) at its new size.
std::uint64_t usage_after_write(const std::filesystem::path& folder, const std::filesystem::path& file,
                                std::uint64_t size) {
    std::uint64_t total = size;
    std::error_code error;
    const auto target = absolute_normal(file);
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code ignored;
        if (!it->is_regular_file(ignored) || absolute_normal(it->path()) == target) continue;
        const auto bytes = it->file_size(ignored);
        if (!ignored) total += bytes;
    }
    return total;
}

WriteFault take_fault(const std::filesystem::path& file, std::uint64_t size) {
    auto& state = fault_state();
    std::lock_guard lock(state.mutex);
    if (!state.plan) return WriteFault::None;
    const auto& plan = *state.plan;
    ++state.writes;
    if (plan.pause_path_contains && file.string().find(*plan.pause_path_contains) != std::string::npos) {
        return WriteFault::Pause;
    }
    if (plan.fail_at_write && state.writes == *plan.fail_at_write) return WriteFault::Fail;
    if (plan.budget_folder && is_under(file, *plan.budget_folder) &&
        usage_after_write(*plan.budget_folder, file, size) > plan.budget_bytes) {
        return WriteFault::Fail;
    }
    return WriteFault::None;
}

// Leaves half the bytes in the temporary file, says where it stopped and
// waits to be killed.
[[noreturn]] void pause_half_way(const std::filesystem::path& file, const std::filesystem::path& temporary,
                                 const void* data, std::size_t size) {
    write_whole(temporary, data, size / 2, Durability::Persistent);
    std::cerr << "file fault: paused writing " << file.string() << std::endl;
    for (;;) ::pause();
}

bool write_atomic(const std::filesystem::path& file, const void* data, std::size_t size, Durability durability) {
    const WriteFault fault = take_fault(file, size);
    if (file.has_parent_path() && !make_directories(file.parent_path())) return false;
    std::filesystem::path temporary = file;
    temporary += ".tmp" + Guid::create().to_string();
    if (fault == WriteFault::Pause) pause_half_way(file, temporary, data, size);
    std::error_code error;
    if (fault == WriteFault::Fail) {
        // As a full disk does: the temporary file takes what fits, then the write fails.
        write_whole(temporary, data, size / 2, Durability::Scratch);
    } else if (write_whole(temporary, data, size, durability)) {
        // Renaming over an existing file makes the file system write the new
        // one out at once (the guard for writers that never sync): a scratch
        // file gives way first, and is briefly missing instead of half there.
        // (unlink, unlike remove, leaves a folder of that name alone.)
        if (durability == Durability::Scratch) ::unlink(file.c_str());
        std::filesystem::rename(temporary, file, error);
        if (!error) return true;
    }
    std::filesystem::remove(temporary, error);
    return false;
}

bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool parse_count(std::string_view text, std::uint64_t& out) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, out);
    return !text.empty() && error == std::errc{} && stop == end;
}

bool parse_fault(std::string_view entry, const std::filesystem::path& base, file_faults::Plan& plan,
                 std::string& error) {
    const auto equals = entry.find('=');
    const std::string_view name = entry.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view{} : entry.substr(equals + 1);
    if (name == "fail-at") {
        std::uint64_t count = 0;
        if (parse_count(value, count) && count > 0) {
            plan.fail_at_write = count;
            return true;
        }
    } else if (name == "budget") {
        const auto at = value.find('@');
        std::uint64_t bytes = 0;
        if (at != std::string_view::npos && at + 1 < value.size() && parse_count(value.substr(0, at), bytes)) {
            plan.budget_bytes = bytes;
            plan.budget_folder = base / std::filesystem::path(value.substr(at + 1));
            return true;
        }
    } else if (name == "pause") {
        if (!value.empty()) {
            plan.pause_path_contains = std::string(value);
            return true;
        }
    }
    error = "not a file fault: \"" + std::string(entry) +
            "\" (use fail-at=N, budget=BYTES@FOLDER or pause=TEXT, separated by commas)";
    return false;
}

}  // namespace

bool read_file(const std::filesystem::path& file, std::vector<std::uint8_t>& out) { return read_all(file, out); }

bool read_text_file(const std::filesystem::path& file, std::string& out) { return read_all(file, out); }

bool write_file_atomic(const std::filesystem::path& file, std::span<const std::uint8_t> bytes, Durability durability) {
    return write_atomic(file, bytes.data(), bytes.size(), durability);
}

bool write_file_atomic(const std::filesystem::path& file, std::string_view text, Durability durability) {
    return write_atomic(file, text.data(), text.size(), durability);
}

bool delete_directory_tree(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return !error;
}

bool make_directories(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return !error && std::filesystem::is_directory(folder, error);
}

bool is_atomic_write_leftover(const std::filesystem::path& file) {
    constexpr std::string_view kMark = ".tmp";
    constexpr std::size_t kDigits = 32;
    const std::string name = file.filename().string();
    if (name.size() <= kMark.size() + kDigits) return false;
    const std::string_view tail = std::string_view(name).substr(name.size() - kMark.size() - kDigits);
    return tail.substr(0, kMark.size()) == kMark && std::all_of(tail.begin() + kMark.size(), tail.end(), is_hex_digit);
}

std::vector<std::filesystem::path> remove_atomic_write_leftovers(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> leftovers;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code ignored;
        if (it->is_regular_file(ignored) && !it->is_symlink(ignored) && is_atomic_write_leftover(it->path())) {
            leftovers.push_back(it->path());
        }
    }
    std::vector<std::filesystem::path> removed;
    for (const auto& file : leftovers) {
        if (std::filesystem::remove(file, error)) removed.push_back(file);
    }
    return removed;
}

namespace file_faults {

void set(Plan plan) {
    auto& state = fault_state();
    std::lock_guard lock(state.mutex);
    state.plan = std::move(plan);
    state.writes = 0;
}

void clear() {
    auto& state = fault_state();
    std::lock_guard lock(state.mutex);
    state.plan.reset();
    state.writes = 0;
}

std::optional<Plan> parse(std::string_view text, const std::filesystem::path& base, std::string& error) {
    Plan plan;
    while (!text.empty()) {
        const auto comma = text.find(',');
        if (!parse_fault(text.substr(0, comma), base, plan, error)) return std::nullopt;
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
    return plan;
}

}  // namespace file_faults

}  // namespace host
