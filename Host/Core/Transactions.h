#pragma once
// Undo and redo: scoped transactions over the editor's objects.
//
// A transaction records, for each object marked modified inside it, the
// object's state before its first change, and for each object made inside
// it, how to take it away and put it back. Undo puts every recorded object
// back at once (the last recorded first); redo replays the changes undone.
// Nested scopes join the outermost one, which gives the transaction its title.
//
// The buffer knows nothing of the kinds of objects: whoever marks an object
// modified passes a function that captures the object's state and returns a
// function that puts that state back (see Host/Assets/AssetUndo.h and
// Host/World/WorldUndo.h for the host's own objects), and the name of the
// package the object is saved in. Every change marks that package dirty
// through the buffer's dirty marker: the change itself (inside a transaction
// or not), and its undo and redo.
#include "Host/Core/IdHandle.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace host {

// Puts one object's captured state back.
using RestoreState = std::function<void()>;
// Captures one object's state as it is now.
using CaptureState = std::function<RestoreState()>;
// Called after each undo and redo, once every record is put back.
using UndoListener = std::function<void()>;
struct UndoListenerTag;
using UndoListenerHandle = IdHandle<UndoListenerTag>;
// Marks a package (by name) as changed since it was last saved.
using MarkPackageDirty = std::function<void(const std::string& package_name)>;

class TransactionBuffer {
public:
    // Opens a transaction, or joins the open one (its title stays).
    void begin(std::string title);
    // Closes the innermost scope. Closing the outermost files the transaction
    // for undo (one that recorded nothing is dropped) and clears redo.
    void end();
    // Puts back everything the open transaction recorded so far and drops it;
    // until its outermost scope closes, nothing more is recorded or filed.
    void cancel();
    bool is_open() const { return depth_ > 0; }
    // Open and not cancelled: changes made now are recorded.
    bool is_recording() const { return depth_ > 0 && !cancelled_; }

    // Who marks packages dirty; without one nothing is marked.
    void set_dirty_marker(MarkPackageDirty marker) { mark_dirty_ = std::move(marker); }

    // Marks package dirty (an empty name is no package) and records the state
    // of the object identified by identity (its address) before its first
    // change in the open transaction; later marks of the same object in the
    // same transaction keep the first state. Without an open transaction
    // nothing is recorded and false is returned: the change is not undoable.
    bool modify(const void* identity, const CaptureState& capture, const std::string& package = {});
    // Marks package dirty and records an object made in the open transaction:
    // undo calls remove, redo calls put_back. False (nothing recorded) without
    // an open transaction.
    bool created(std::function<void()> remove, std::function<void()> put_back, const std::string& package = {});

    // Undoes the last filed transaction; false when there is none or a
    // transaction is open. title (when given) receives its title.
    bool undo(std::string* title = nullptr);
    bool redo(std::string* title = nullptr);
    std::size_t undo_count() const { return done_.size(); }
    std::size_t redo_count() const { return undone_.size(); }
    // The title undo would undo next; empty when there is nothing to undo.
    std::string next_undo_title() const;
    // Forgets every filed transaction (a new level or project was opened).
    void reset();

    // Whoever keeps state beside the objects (which no record restores)
    // listens to settle it on what an undo or redo put back. Listeners run
    // with no transaction open, so what they change is not recorded.
    UndoListenerHandle add_undo_listener(UndoListener listener);
    void remove_undo_listener(UndoListenerHandle handle);

private:
    struct Record {
        const void* identity = nullptr;  // nullptr for a created object
        CaptureState capture;            // modified objects
        RestoreState restore;            // puts back the state before the change
        std::function<void()> remove;    // created objects
        std::function<void()> put_back;
        std::string package;  // marked dirty by undo and redo too
    };
    struct Transaction {
        std::string title;
        std::vector<Record> records;
    };

    void undo_records(Transaction& transaction);
    void redo_records(Transaction& transaction);
    void mark_dirty(const std::string& package) const;
    void notify_undo_listeners();

    Transaction open_;
    int depth_ = 0;
    bool cancelled_ = false;
    std::vector<Transaction> done_;
    std::vector<Transaction> undone_;
    std::vector<std::pair<UndoListenerHandle, UndoListener>> listeners_;
    std::uint64_t next_listener_id_ = 1;
    MarkPackageDirty mark_dirty_;
};

// One scope of a transaction: begins in the constructor, ends in the destructor.
class ScopedTransaction {
public:
    explicit ScopedTransaction(TransactionBuffer& buffer, std::string title);
    ~ScopedTransaction();
    ScopedTransaction(const ScopedTransaction&) = delete;
    ScopedTransaction& operator=(const ScopedTransaction&) = delete;

    // Puts back what the transaction recorded and files nothing.
    void cancel();

private:
    TransactionBuffer& buffer_;
    bool cancelled_ = false;
};

// The current editor's buffer.
TransactionBuffer& transactions();

class ConsoleManager;
// "undo" and "redo", printing the title of what they undid or redid.
void register_undo_commands(ConsoleManager& console, TransactionBuffer& buffer);

}  // namespace host
