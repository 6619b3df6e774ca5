#pragma once
// The importer: imports .glb files asynchronously on one worker thread.
//
// An import runs in two halves. On the worker, the file is read and turned
// into plain data (GlbTranslator.h); nothing there touches the registry.
// Then the game thread makes the assets (ImportCommit.h), and only after that
// is the result done. So on_done callbacks run on the game thread in this
// host, with every imported object already registered. A file that cannot be
// imported logs why (LogInterchangeEngine, Error) and its result is done with
// no objects. Every message logged about an import is kept in its result,
// with the extras of the file's nodes (ImportResult.h).
#include "Host/Assets/AssetRegistry.h"
#include "Host/Core/MainLoop.h"
#include "Host/Interchange/ImportResult.h"
#include "Host/Interchange/Pipeline.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace host::interchange {

class InterchangeManager {
public:
    InterchangeManager(MainLoop& loop, assets::AssetRegistry& registry) : loop_(loop), registry_(registry) {}
    // Imports still waiting are dropped (their results never finish); the one
    // being read finishes reading first.
    ~InterchangeManager();
    InterchangeManager(const InterchangeManager&) = delete;
    InterchangeManager& operator=(const InterchangeManager&) = delete;

    static SourceData create_source_data(const std::filesystem::path& file) { return {file, nullptr}; }
    // A source read from bytes in memory, named after file.
    static SourceData create_source_data(const std::filesystem::path& file,
                                         std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
        return {file, std::move(bytes)};
    }

    // Starts importing source into the content folder content_path
    // ("/Game/..."), with the parameters' pipeline (read now, on the game
    // thread), and returns at once. Imports run one after another, in the
    // order they were started. Call on the game thread.
    std::shared_ptr<ImportResult> import_asset_async(const std::string& content_path, const SourceData& source,
                                                     const ImportAssetParameters& parameters);

private:
    struct Job;
    void run_worker();
    void run_job(const Job& job);

    MainLoop& loop_;
    assets::AssetRegistry& registry_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool stopping_ = false;
    std::thread worker_;  // started by the first import
};

InterchangeManager& interchange_manager();

}  // namespace host::interchange
