#pragma once
// The result of an asynchronous import: done once, with the objects the
// import created or replaced, in import order.
#include "Host/Assets/Object.h"
#include "Host/Interchange/ImportContent.h"
#include "Host/Json/Json.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace host::interchange {

// What an import tells besides the objects it made.
struct ImportReport {
    // Its errors and warnings, each as its LogInterchangeEngine line says it
    // (without category and verbosity), in the order they were logged.
    std::vector<ImportMessage> messages;
    // The "extras" objects of the file's nodes, in node order; nodes without
    // one are left out. Read on the import's worker, so the caller need not
    // parse the file's JSON again.
    std::vector<Json> node_extras;
};

class ImportResult {
public:
    enum class Status { InProgress, Done };

    Status status() const;
    bool is_done() const { return status() == Status::Done; }

    // Calls callback exactly once when the import is done: on the thread that
    // finishes it (the game thread in this host, after the imported objects
    // are in the registry), or at once on the caller's thread when it is
    // done already. Any number of callbacks may wait.
    void on_done(std::function<void()> callback);

    // The imported objects, in import order: textures, materials, skeleton,
    // meshes, animations. Empty until done, and for an import that made
    // nothing. The result never keeps an object alive.
    std::vector<std::weak_ptr<assets::Object>> imported_objects() const;

    // What the import reported; empty until done.
    std::vector<ImportMessage> messages() const;
    std::vector<Json> node_extras() const;

    // Called once by the importer; a second call does nothing.
    void finish(std::vector<std::weak_ptr<assets::Object>> objects, ImportReport report = {});

private:
    mutable std::mutex mutex_;
    Status status_ = Status::InProgress;
    std::vector<std::weak_ptr<assets::Object>> objects_;
    ImportReport report_;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace host::interchange
