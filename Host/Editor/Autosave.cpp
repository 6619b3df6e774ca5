/*
 * Writes the dirty packages into time-named folders under the autosave root, finds the complete
 * ones again, and loads them back over the editor's packages or deletes them, with a console
 * command in front. A folder is finished by writing its JSON list last, and every reader goes
 * through read_list. A folder therefore counts only once its list parses and every entry names a
 * package and a file inside the folder. Folder names sort by time, so the sorted subfolders come
 * oldest first for kept_packages and restore. Each entry's fingerprint of the package's Content
 * file is taken at write time and compared at restore time to decide what restore skips.
 */
#include "Host/Editor/Autosave.h"

#include "Host/Assets/PackageFormat.h"
#include "Host/Core/DateTime.h"
#include "Host/Core/Files.h"
#include "Host/Core/Log.h"
#include "Host/Json/Json.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>

namespace host {
namespace {

const LogCategory LogAutosave{"LogAutosave"};
constexpr const char* kListName = "Autosave.json";

// "2026-12-12T17:21:11.123Z" as a folder name: "2026-12-12_17-21-11-123".
std::string folder_name(const DateTime& when) {
    // The fields have fixed widths, so after these replacements the folder names compare in time
    // order as plain strings, which the sort in subfolders relies on.
    std::string name = when.to_iso8601();
    if (!name.empty() && name.back() == 'Z') name.pop_back();
    std::replace(name.begin(), name.end(), 'T', '_');
    std::replace(name.begin(), name.end(), ':', '-');
    std::replace(name.begin(), name.end(), '.', '-');
    return name;
}

std::filesystem::path new_folder(const std::filesystem::path& root) {
    const std::string base = folder_name(DateTime::utc_now());
    std::filesystem::path dir = root / base;
    std::error_code error;
    // A second autosave in the same millisecond gets "_2", then "_3" and so on; a suffixed name
    // sorts right after the plain one because it only extends it.
    for (int suffix = 2; std::filesystem::exists(dir, error); ++suffix)
        dir = root / (base + "_" + std::to_string(suffix));
    return dir;
}

Json list_json(const std::vector<AutosaveEntry>& entries) {
    Json packages = Json::array();
    for (const auto& entry : entries) {
        packages.push_back(
            {{"Package", entry.package_name}, {"File", entry.file}, {"ContentFingerprint", entry.content_fingerprint}});
    }
    return Json{{"Packages", std::move(packages)}};
}

// The list's entries; nothing when the list is missing or not one.
std::optional<std::vector<AutosaveEntry>> read_list(const std::filesystem::path& dir) {
    std::string text;
    if (!read_text_file(dir / kListName, text)) return std::nullopt;
    const auto json = parse_json(text);
    if (!json || !json->is_object()) return std::nullopt;
    const auto packages = json->find("Packages");
    if (packages == json->end() || !packages->is_array()) return std::nullopt;
    std::vector<AutosaveEntry> entries;
    for (const auto& item : *packages) {
        // Gives an empty string for an item that is not an object, or whose key is missing or not
        // a string, so such an entry then fails the checks below.
        const auto text_of = [&item](const char* key) {
            const auto found = item.is_object() ? item.find(key) : item.end();
            return item.is_object() && found != item.end() && found->is_string() ? found->get<std::string>()
                                                                                 : std::string();
        };
        AutosaveEntry entry{text_of("Package"), text_of("File"), text_of("ContentFingerprint")};
        // Normalizing first catches escapes hidden mid-path: "a/../../x" becomes "../x", whose
        // first element is "..". An absolute file fails is_relative.
        const auto relative = std::filesystem::path(entry.file).lexically_normal();
        const bool inside = !entry.file.empty() && relative.is_relative() && *relative.begin() != "..";
        // One bad entry rejects the whole list, so the folder is neither offered nor restored; an
        // empty "Packages" array is still a valid, empty list.
        if (entry.package_name.empty() || !inside) return std::nullopt;
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool write_list(const std::filesystem::path& dir, const std::vector<AutosaveEntry>& entries) {
    // The atomic write means a reader sees either no list or a whole one, and that is what marks a
    // folder complete.
    return write_file_atomic(dir / kListName, write_json_pretty(list_json(entries)));
}

std::vector<std::filesystem::path> subfolders(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    // Stops at the first error, so a missing root yields no folders; only directories are kept,
    // and sorting by path puts them oldest first.
    for (auto it = std::filesystem::directory_iterator(root, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (it->is_directory(error)) folders.push_back(it->path());
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

// Assets before the level, and each asset after those it refers to.
int restore_order(const std::filesystem::path& file) {
    // A file that is not an asset gets 1000 and an asset whose text cannot be read or parsed gets
    // 999, so both sort after every asset whose load order is lower.
    if (file.extension() != ".hasset") return 1000;
    std::string text;
    const auto json = read_text_file(file, text) ? parse_json(text) : std::nullopt;
    return json ? assets::load_order_of(*json) : 999;
}

std::string names_list(const std::vector<std::string>& names) {
    std::string text;
    // Joins with ", ": {"a", "b"} gives "a, b", and no names give an empty string.
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

std::string file_fingerprint(const std::filesystem::path& file) {
    std::vector<std::uint8_t> bytes;
    std::error_code error;
    // A missing, non-regular or unreadable file yields the empty string; an empty but present file
    // still hashes to a non-empty value, so the two cases stay apart.
    if (!std::filesystem::is_regular_file(file, error) || !read_file(file, bytes)) return {};
    // FNV-1a, 64 bits: enough to tell a rewritten file from the one seen.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ULL;
    }
    char text[17];
    // Always sixteen zero-padded hex digits, so equal hashes give equal strings.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

AutosaveResult Autosaves::write() {
    AutosaveResult result;
    // With no dirty package no folder is made and dir stays empty.
    const auto dirty = registry_.dirty_packages();
    if (dirty.empty()) return result;
    const auto dir = new_folder(root());
    // Substitutions are collected once and shared by every package written into this folder.
    const auto substitutions = registry_.collect_substitutions();
    std::vector<AutosaveEntry> entries;
    for (const auto& package : dirty) {
        const auto file = registry_.file_of_package(package, dir);
        if (file.empty()) continue;  // nothing held under that name any more
        if (!registry_.write_package(package, dir, substitutions)) {
            result.failed.push_back(package);
            continue;
        }
        // The fingerprint is of the package's Content file as it is now, so a later restore can
        // tell whether that file was saved over since. The file is stored relative to the folder
        // with '/' separators, as read_list expects.
        const auto in_content = registry_.file_of_package(package, project_.content_dir());
        entries.push_back({package, file.lexically_relative(dir).generic_string(), file_fingerprint(in_content)});
        result.saved.push_back(package);
    }
    // Without a list the folder would be half written, so it is removed and every package counted
    // as saved moves to failed: with three dirty packages of which one failed, a failed list write
    // reports all three as failed.
    if (entries.empty() || !write_list(dir, entries)) {
        delete_directory_tree(dir);
        result.failed.insert(result.failed.end(), result.saved.begin(), result.saved.end());
        result.saved.clear();
        return result;
    }
    result.dir = dir;
    logf(LogAutosave, Verbosity::Log, "Autosaved %zu %s in %s", entries.size(),
         entries.size() == 1 ? "package" : "packages", dir.c_str());
    return result;
}

void Autosaves::remove_incomplete() const {
    std::error_code error;
    for (const auto& dir : subfolders(root())) {
        // Only a missing list marks a folder half written; a list that exists but fails read_list
        // is left in place and logged, so its package files stay on disk.
        if (!std::filesystem::exists(dir / kListName, error)) {
            logf(LogAutosave, Verbosity::Log, "Removed the half-written autosave %s", dir.c_str());
            delete_directory_tree(dir);
        } else if (!read_list(dir)) {
            logf(LogAutosave, Verbosity::Warning, "The autosave list %s cannot be read; the folder is left as it is",
                 (dir / kListName).c_str());
        }
    }
}

std::vector<AutosaveFolder> Autosaves::complete() const {
    std::vector<AutosaveFolder> folders;
    for (const auto& dir : subfolders(root())) {
        if (auto entries = read_list(dir)) folders.push_back({dir, std::move(*entries)});
    }
    return folders;
}

std::vector<std::string> Autosaves::kept_packages() const {
    std::vector<std::string> packages;
    // Names compare ignoring case, so "/Game/A" and "/game/a" count once, keeping the spelling
    // from the oldest folder.
    std::set<std::string, LessIgnoringCase> seen;
    for (const auto& folder : complete()) {
        for (const auto& entry : folder.entries) {
            if (seen.insert(entry.package_name).second) packages.push_back(entry.package_name);
        }
    }
    return packages;
}

RestoreReport Autosaves::restore(bool all) {
    RestoreReport report;
    // Folders come oldest first, so a package kept in several is loaded over again by each newer
    // one and the newest wins.
    for (auto& folder : complete()) {
        // stable_sort keeps the list's own order among files with the same restore order.
        std::stable_sort(folder.entries.begin(), folder.entries.end(), [&](const auto& a, const auto& b) {
            return restore_order(folder.dir / a.file) < restore_order(folder.dir / b.file);
        });
        std::vector<AutosaveEntry> kept;
        for (const auto& entry : folder.entries) {
            const auto in_content = registry_.file_of_package(entry.package_name, project_.content_dir());
            // An empty Content path never counts as changed. An entry saved with an empty
            // fingerprint counts as changed once a Content file has appeared, since that file's
            // digest is not empty.
            const bool changed = !in_content.empty() && file_fingerprint(in_content) != entry.content_fingerprint;
            if (changed && !all) {
                report.changed_on_disk.push_back(entry.package_name);
                kept.push_back(entry);
                continue;
            }
            std::string error;
            if (!registry_.load_package_over(entry.package_name, folder.dir / entry.file, error)) {
                report.failed.push_back(entry.package_name + ": " + error);
                kept.push_back(entry);
                continue;
            }
            report.restored.push_back(entry.package_name);
            // A restored file leaves the folder so a second restore does not load it again;
            // skipped entries stay on disk and in the list.
            std::filesystem::remove(folder.dir / entry.file);
        }
        // With nothing kept the folder goes; when only some entries were restored the list shrinks
        // to the kept ones; when none were, the list is left as it was.
        if (kept.empty()) {
            delete_directory_tree(folder.dir);
        } else if (kept.size() != folder.entries.size()) {
            write_list(folder.dir, kept);
        }
    }
    return report;
}

bool Autosaves::discard() const {
    bool removed = true;
    // delete_directory_tree is called before the &&, so one failure does not stop the remaining
    // folders from being deleted; removed only records that a failure happened.
    for (const auto& dir : subfolders(root())) removed = delete_directory_tree(dir) && removed;
    return removed;
}

void register_autosave_commands(ConsoleManager& console, Autosaves& autosaves) {
    console.register_command(
        "autosave", "Unsaved work kept from an earlier run: autosave [restore [--all]|discard]",
        [&autosaves](const std::vector<std::string>& args, std::ostream& out) {
            if (args.empty()) {
                const auto kept = autosaves.kept_packages();
                if (kept.empty()) out << "No autosave is kept.\n";
                for (const auto& package : kept) out << "  " << package << "\n";
                return;
            }
            // "--all" counts only as the second of exactly two arguments, so "restore --all" takes
            // every package while "restore x" or "restore --all x" falls through to the usage
            // line.
            const bool restore_all = args.size() == 2 && args[1] == "--all";
            if (args[0] == "restore" && (args.size() == 1 || restore_all)) {
                const auto report = autosaves.restore(restore_all);
                for (const auto& package : report.restored) out << "Restored " << package << " (unsaved)\n";
                for (const auto& package : report.changed_on_disk) {
                    out << "Skipped " << package
                        << ": its package changed on disk since the autosave (autosave restore --all takes it)\n";
                }
                for (const auto& failure : report.failed) out << "Could not restore " << failure << "\n";
                // An empty report means no complete autosave was found.
                if (report.restored.empty() && report.changed_on_disk.empty() && report.failed.empty()) {
                    out << "No autosave is kept.\n";
                }
                return;
            }
            if (args.size() == 1 && args[0] == "discard") {
                // The names are gathered before discarding, since afterwards no folder is left to
                // list them.
                const auto kept = autosaves.kept_packages();
                if (!autosaves.discard()) {
                    out << "Could not remove every autosave under " << autosaves.root().string() << "\n";
                    return;
                }
                out << "Discarded " << kept.size() << (kept.size() == 1 ? " autosaved package" : " autosaved packages")
                    << (kept.empty() ? "" : ": " + names_list(kept)) << "\n";
                return;
            }
            out << "Usage: autosave [restore [--all]|discard]\n";
        });
}

}  // namespace host
