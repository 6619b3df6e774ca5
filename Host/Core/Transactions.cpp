/*
 * Keeps undo and redo stacks of transactions. begin and end nest by a depth count, so only the
 * outermost pair opens and files a transaction. While one is open, modify records an object's
 * restore state once per identity, and created records remove and put-back actions. undo and redo
 * move a whole transaction between the stacks, running its records backward or forward. Each
 * record swaps in a fresh capture, so the opposite step returns to the state just left, and every
 * change or step first reports its package to the dirty callback.
 */
#include "Host/Core/Transactions.h"

#include "Host/Core/Console.h"

#include <algorithm>
#include <utility>

namespace host {

void TransactionBuffer::begin(std::string title) {
    // Only the outermost begin opens a transaction; nested begins keep the first title and only
    // raise the depth.
    if (depth_++ == 0) {
        open_ = Transaction{std::move(title), {}};
        cancelled_ = false;
    }
}

void TransactionBuffer::end() {
    // An end without a matching begin is ignored, so the depth never wraps below zero.
    if (depth_ == 0) return;
    if (--depth_ > 0) return;
    // An empty transaction, including a cancelled one, is dropped. Filing one clears the redo
    // stack, since the undone steps no longer follow from the current state.
    if (!open_.records.empty()) {
        done_.push_back(std::move(open_));
        undone_.clear();
    }
    open_ = {};
}

void TransactionBuffer::cancel() {
    if (depth_ == 0) return;
    // Cancel rolls the open records back at once but leaves the depth, so the matching ends still
    // close the transaction, which then files nothing.
    undo_records(open_);
    open_.records.clear();
    cancelled_ = true;
}

void TransactionBuffer::mark_dirty(const std::string& package) const {
    // Packages are reported even when nothing is recording; an empty package name is skipped.
    if (mark_dirty_ && !package.empty()) mark_dirty_(package);
}

bool TransactionBuffer::modify(const void* identity, const CaptureState& capture, const std::string& package) {
    mark_dirty(package);
    if (!is_recording()) return false;
    // Only the first modify of an identity in a transaction captures its state, so undo returns to
    // the state from before the transaction.
    const bool already = std::any_of(open_.records.begin(), open_.records.end(),
                                     [identity](const Record& record) { return record.identity == identity; });
    if (!already) open_.records.push_back(Record{identity, capture, capture(), {}, {}, package});
    return true;
}

bool TransactionBuffer::created(std::function<void()> remove, std::function<void()> put_back,
                                const std::string& package) {
    mark_dirty(package);
    if (!is_recording()) return false;
    open_.records.push_back(Record{nullptr, {}, {}, std::move(remove), std::move(put_back), package});
    return true;
}

// Each modified object's state is captured again before it is put back, so
// that redo can return to it.
void TransactionBuffer::undo_records(Transaction& transaction) {
    // Records are undone newest first, so later changes roll back before earlier ones.
    for (auto record = transaction.records.rbegin(); record != transaction.records.rend(); ++record) {
        mark_dirty(record->package);
        if (record->remove) {
            record->remove();
            continue;
        }
        // Example: an object changed from A to B holds A. Undo captures B, restores A and keeps B;
        // redo then captures A, restores B and keeps A.
        RestoreState after = record->capture();
        record->restore();
        record->restore = std::move(after);
    }
}

void TransactionBuffer::redo_records(Transaction& transaction) {
    for (auto& record : transaction.records) {
        mark_dirty(record.package);
        if (record.put_back) {
            record.put_back();
            continue;
        }
        RestoreState before = record.capture();
        record.restore();
        record.restore = std::move(before);
    }
}

bool TransactionBuffer::undo(std::string* title) {
    // Undo and redo refuse while a transaction is open, so its records never mix with the stacks.
    if (is_open() || done_.empty()) return false;
    Transaction transaction = std::move(done_.back());
    done_.pop_back();
    undo_records(transaction);
    if (title != nullptr) *title = transaction.title;
    undone_.push_back(std::move(transaction));
    notify_undo_listeners();
    return true;
}

bool TransactionBuffer::redo(std::string* title) {
    if (is_open() || undone_.empty()) return false;
    Transaction transaction = std::move(undone_.back());
    undone_.pop_back();
    redo_records(transaction);
    if (title != nullptr) *title = transaction.title;
    done_.push_back(std::move(transaction));
    notify_undo_listeners();
    return true;
}

std::string TransactionBuffer::next_undo_title() const { return done_.empty() ? std::string{} : done_.back().title; }

void TransactionBuffer::reset() {
    done_.clear();
    undone_.clear();
}

UndoListenerHandle TransactionBuffer::add_undo_listener(UndoListener listener) {
    const UndoListenerHandle handle{next_listener_id_++};
    listeners_.emplace_back(handle, std::move(listener));
    return handle;
}

void TransactionBuffer::remove_undo_listener(UndoListenerHandle handle) {
    std::erase_if(listeners_, [handle](const auto& entry) { return entry.first == handle; });
}

// A copy of the list: a listener may remove itself (or another) as it runs.
void TransactionBuffer::notify_undo_listeners() {
    const auto listeners = listeners_;
    for (const auto& entry : listeners) {
        const auto handle = entry.first;
        const bool still_listening = std::any_of(listeners_.begin(), listeners_.end(),
                                                 [handle](const auto& held) { return held.first == handle; });
        // Listeners removed by an earlier listener in this round are skipped; listeners added
        // during the round wait for the next notification.
        if (still_listening) entry.second();
    }
}

ScopedTransaction::ScopedTransaction(TransactionBuffer& buffer, std::string title) : buffer_(buffer) {
    buffer_.begin(std::move(title));
}

// Ending in the destructor closes the transaction even when the scope is left by an exception.
ScopedTransaction::~ScopedTransaction() { buffer_.end(); }

void ScopedTransaction::cancel() {
    // A second cancel on the same scope does nothing.
    if (cancelled_) return;
    cancelled_ = true;
    buffer_.cancel();
}

// Each command prints the title of the transaction it moved, or says that its stack was empty.
void register_undo_commands(ConsoleManager& console, TransactionBuffer& buffer) {
    console.register_command("undo", "Undo the last transaction", [&buffer](const auto&, std::ostream& out) {
        std::string title;
        if (buffer.undo(&title)) {
            out << "Undo: " << title << '\n';
        } else {
            out << "Nothing to undo.\n";
        }
    });
    console.register_command("redo", "Redo the last undone transaction", [&buffer](const auto&, std::ostream& out) {
        std::string title;
        if (buffer.redo(&title)) {
            out << "Redo: " << title << '\n';
        } else {
            out << "Nothing to redo.\n";
        }
    });
}

}  // namespace host
