#pragma once
// Autosaves: where unsaved work goes when the editor is stopped with nobody
// to answer its quit question (end of input, a signal), and how it comes back.
//
// An autosave is a folder Saved/Autosaves/<date-time>/ holding each dirty
// package's file as Content would hold it (the level and Level Sequences
// included; Content itself is never written), then, last, its list
// "Autosave.json":
//
//   {"Packages": [{"Package": "/Game/Halvern/A_Wave", "File": "Halvern/A_Wave.hasset",
//                  "ContentFingerprint": "9c1f...", "Saved": "2026-12-12T17:21:11.123Z"}]}
//
// "ContentFingerprint" is a digest of the package's file in Content when the
// autosave was written (empty when it had none): a restore skips a package
// whose Content file has changed since, unless told to take every package.
// A folder without its list is half written: it is never offered, and the
// next start removes it.
#include "Host/Assets/AssetRegistry.h"
#include "Host/Core/Console.h"
#include "Host/Core/Project.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct AutosaveEntry {
    std::string package_name;
    std::string file;  // relative to the autosave folder, '/'-separated
    std::string content_fingerprint;
};

struct AutosaveFolder {
    std::filesystem::path dir;
    std::vector<AutosaveEntry> entries;
};

struct AutosaveResult {
    std::filesystem::path dir;        // empty when nothing was written
    std::vector<std::string> saved;   // package names
    std::vector<std::string> failed;  // package names that could not be written
};

struct RestoreReport {
    std::vector<std::string> restored;
    std::vector<std::string> changed_on_disk;  // skipped: Content's file changed since the autosave
    std::vector<std::string> failed;           // skipped: unreadable, with the reason after ": "
};

class Autosaves {
public:
    Autosaves(const Project& project, assets::AssetRegistry& registry) : project_(project), registry_(registry) {}

    std::filesystem::path root() const { return project_.saved_dir() / "Autosaves"; }

    // Writes every dirty package into a new folder, then its list; the
    // packages stay dirty. A folder where any write failed gets no list
    // (it is removed at the next start) unless something was written.
    AutosaveResult write();
    // Removes the folders without a list (half written by a run that was
    // killed); a folder whose list cannot be read is left alone and logged.
    void remove_incomplete() const;
    // The complete autosaves, oldest first.
    std::vector<AutosaveFolder> complete() const;
    // The packages the complete autosaves hold, each once.
    std::vector<std::string> kept_packages() const;
    // Loads the kept packages into the editor as unsaved changes (oldest
    // autosave first, so that a later one wins). A package whose Content
    // file changed since is skipped unless all. What was restored leaves its
    // folder; what was skipped stays, with its list; an emptied folder goes.
    RestoreReport restore(bool all);
    // Removes every autosave folder; false when one could not be removed.
    bool discard() const;

private:
    const Project& project_;
    assets::AssetRegistry& registry_;
};

// A digest of a file's bytes; empty when there is no such file.
std::string file_fingerprint(const std::filesystem::path& file);

// "autosave", "autosave restore [--all]", "autosave discard".
void register_autosave_commands(ConsoleManager& console, Autosaves& autosaves);

}  // namespace host
