#pragma once
// The editor a benchmark program runs in-process: a new default project in a
// temporary folder (deleted at exit), the bridge plug-in registered and
// started on a free loopback port. Made on first use; aborts when it cannot
// be made, as no figure would mean anything.
#include "Host/Editor/Editor.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace bench {

class FBenchEditor {
public:
    static FBenchEditor& Get();
    ~FBenchEditor();
    FBenchEditor(const FBenchEditor&) = delete;
    FBenchEditor& operator=(const FBenchEditor&) = delete;

    host::Editor& Editor() { return *EditorInstance; }
    std::uint16_t Port() const { return BridgePort; }

private:
    FBenchEditor();

    std::filesystem::path ProjectDir;
    std::unique_ptr<host::Editor> EditorInstance;
    std::uint16_t BridgePort = 0;
};

// A loopback port that nothing listened on a moment ago.
std::uint16_t FreeLoopbackPort();

}  // namespace bench
