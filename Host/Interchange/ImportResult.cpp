/*
 * Keeps an import's outcome behind one mutex. finish moves in the objects and the report once and
 * marks the result done. on_done either queues a callback or, when the import is already done,
 * runs it at once.
 */
#include "Host/Interchange/ImportResult.h"

namespace host::interchange {

ImportResult::Status ImportResult::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void ImportResult::on_done(std::function<void()> callback) {
    {
        std::lock_guard lock(mutex_);
        // The status is checked and the callback queued under the same lock that finish holds
        // while it swaps out the queue. So each callback is either taken by finish or sees Done,
        // and none is lost.
        if (status_ != Status::Done) {
            waiting_.push_back(std::move(callback));
            return;
        }
    }
    callback();
}

std::vector<std::weak_ptr<assets::Object>> ImportResult::imported_objects() const {
    std::lock_guard lock(mutex_);
    return objects_;
}

std::vector<ImportMessage> ImportResult::messages() const {
    std::lock_guard lock(mutex_);
    return report_.messages;
}

std::vector<Json> ImportResult::node_extras() const {
    std::lock_guard lock(mutex_);
    return report_.node_extras;
}

void ImportResult::finish(std::vector<std::weak_ptr<assets::Object>> objects, ImportReport report) {
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(mutex_);
        // A repeat call returns here and keeps the first objects and report.
        if (status_ == Status::Done) return;
        status_ = Status::Done;
        objects_ = std::move(objects);
        report_ = std::move(report);
        callbacks.swap(waiting_);
    }
    // Outside the lock: a callback may ask the result for its objects.
    for (auto& callback : callbacks) callback();
}

}  // namespace host::interchange
