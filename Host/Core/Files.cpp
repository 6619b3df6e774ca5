#include "Host/Core/Files.h"

#include "Host/Core/Guid.h"
#include "Host/Core/Memory.h"

#include <unistd.h>
#include <cstdio>
#include <memory>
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

bool write_atomic(const std::filesystem::path& file, const void* data, std::size_t size, Durability durability) {
    if (file.has_parent_path() && !make_directories(file.parent_path())) return false;
    std::filesystem::path temporary = file;
    temporary += ".tmp" + Guid::create().to_string();
    std::error_code error;
    if (write_whole(temporary, data, size, durability)) {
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

}  // namespace host
