#pragma once
// The result of an asynchronous import: done once, with the objects the
// import created or replaced, in import order.
#include "Host/Assets/Object.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace host::interchange {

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

    // Called once by the importer; a second call does nothing.
    void finish(std::vector<std::weak_ptr<assets::Object>> objects);

private:
    mutable std::mutex mutex_;
    Status status_ = Status::InProgress;
    std::vector<std::weak_ptr<assets::Object>> objects_;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace host::interchange
