/*
 * Tests TransactionBuffer and ScopedTransaction, where changes marked with modify or created while
 * a transaction is open collect into one undo entry that undo reverses and redo replays. modify
 * takes an object's address and a function that captures its current state and returns how to
 * restore it. created takes how to remove a new object and how to put it back. Nested scopes fold
 * into the outermost one, and cancel restores what was recorded and files nothing. Undo listeners
 * run after each undo or redo, and an optional package name lets a dirty marker hear of every
 * change.
 */
#include "Host/Core/Console.h"
#include "Host/Core/Transactions.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using host::RestoreState;
using host::ScopedTransaction;
using host::TransactionBuffer;

// An int marked modified through the buffer, as an object would be.
void change(TransactionBuffer& buffer, int& value, int to) {
    // Marked before the assignment, so the captured state is the value as it was before this
    // change.
    buffer.modify(&value, [&value]() -> RestoreState {
        const int saved = value;
        // The restore closure keeps its own copy of the old value but only a reference to the int,
        // so the int must outlive the buffer's entries.
        return [&value, saved] { value = saved; };
    });
    value = to;
}

TEST(Transactions, OneUndoPutsBackEveryObjectAsItWasBeforeItsFirstChange) {
    TransactionBuffer buffer;
    int a = 1;
    int b = 10;
    {
        ScopedTransaction transaction(buffer, "Wear Gear");
        change(buffer, a, 2);
        change(buffer, a, 3);  // the second mark keeps the first state
        change(buffer, b, 20);
    }
    // All three marks land in a single entry because they share one transaction.
    ASSERT_EQ(buffer.undo_count(), 1u);
    EXPECT_EQ(buffer.next_undo_title(), "Wear Gear");

    std::string title;
    ASSERT_TRUE(buffer.undo(&title));
    EXPECT_EQ(title, "Wear Gear");
    // a goes back to 1, its state at the first mark, not 2.
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 10);

    ASSERT_TRUE(buffer.redo(&title));
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 20);
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(a, 1);
    // The only entry has been undone, so a second undo finds nothing.
    EXPECT_FALSE(buffer.undo());
}

TEST(Transactions, CreatedObjectsAreRemovedByUndoAndPutBackByRedoInOrder) {
    TransactionBuffer buffer;
    std::vector<std::string> objects;
    std::vector<std::string> calls;
    auto make = [&](const std::string& name) {
        objects.push_back(name);
        // The first function removes the object for undo and the second puts it back for redo; the
        // name is pushed before marking, so the list already holds it.
        buffer.created(
            [&, name] {
                std::erase(objects, name);
                calls.push_back("remove " + name);
            },
            [&, name] {
                objects.push_back(name);
                calls.push_back("put back " + name);
            });
    };
    {
        ScopedTransaction transaction(buffer, "Add");
        make("first");
        make("second");
    }
    ASSERT_TRUE(buffer.undo());
    EXPECT_TRUE(objects.empty());
    ASSERT_TRUE(buffer.redo());
    EXPECT_EQ(objects, (std::vector<std::string>{"first", "second"}));
    // Undo removes in reverse order of creation and redo restores in creation order, so the list
    // ends as it began.
    EXPECT_EQ(calls, (std::vector<std::string>{"remove second", "remove first", "put back first", "put back second"}));
}

TEST(Transactions, NestedScopesMakeOneTransactionTitledByTheOutermost) {
    TransactionBuffer buffer;
    int value = 0;
    {
        ScopedTransaction outer(buffer, "Link");
        change(buffer, value, 1);
        {
            ScopedTransaction inner(buffer, "Mute");
            change(buffer, value, 2);
            EXPECT_FALSE(buffer.undo()) << "nothing is undone while a transaction is open";
        }
        // Closing the inner scope files nothing; only closing the outer one does.
        EXPECT_EQ(buffer.undo_count(), 0u);
    }
    EXPECT_EQ(buffer.undo_count(), 1u);
    EXPECT_EQ(buffer.next_undo_title(), "Link");
    buffer.undo();
    // Both changes undo together back to 0, the state at the outer scope's first mark.
    EXPECT_EQ(value, 0);
}

TEST(Transactions, CancelPutsBackWhatWasRecordedAndFilesNothing) {
    TransactionBuffer buffer;
    int value = 5;
    int later = 7;
    {
        ScopedTransaction outer(buffer, "Bake");
        change(buffer, value, 6);
        {
            ScopedTransaction inner(buffer, "Inner");
            // Cancelling the inner scope cancels the whole transaction: value is restored at once
            // and recording stops for the rest of the outer scope.
            inner.cancel();
        }
        EXPECT_EQ(value, 5);
        EXPECT_FALSE(buffer.is_recording());
        change(buffer, later, 8);  // not recorded after the cancel
    }
    EXPECT_EQ(buffer.undo_count(), 0u);
    // The unrecorded change still happened; only its undo is missing.
    EXPECT_EQ(later, 8);
}

TEST(Transactions, ChangesOutsideATransactionAreNotRecordedAndEmptyOnesAreDropped) {
    TransactionBuffer buffer;
    int value = 1;
    // Outside a transaction, modify and created return false to say nothing was recorded.
    EXPECT_FALSE(buffer.modify(&value, [] { return RestoreState([] {}); }));
    EXPECT_FALSE(buffer.created([] {}, [] {}));
    { ScopedTransaction nothing(buffer, "Nothing"); }
    // A transaction with no marks is dropped instead of filed.
    EXPECT_EQ(buffer.undo_count(), 0u);
}

TEST(Transactions, ANewTransactionClearsRedo) {
    TransactionBuffer buffer;
    int value = 0;
    {
        ScopedTransaction first(buffer, "First");
        change(buffer, value, 1);
    }
    buffer.undo();
    EXPECT_EQ(buffer.redo_count(), 1u);
    {
        ScopedTransaction second(buffer, "Second");
        change(buffer, value, 2);
    }
    // Filing a new entry throws away the undone one, so there is nothing left to redo.
    EXPECT_EQ(buffer.redo_count(), 0u);
    EXPECT_FALSE(buffer.redo());
}

TEST(Transactions, ListenersSettleAfterEveryUndoAndRedoWithoutBeingRecorded) {
    TransactionBuffer buffer;
    int linked = 1;  // what a listener keeps beside the objects
    int section = 0;
    {
        ScopedTransaction transaction(buffer, "Link");
        change(buffer, section, 1);
    }
    std::vector<int> seen;
    // Trace: undo sets section to 0 and the listener sees 0; redo sets it to 1, the listener sees
    // 1 and, with linked at 0, sets it back to 0.
    const auto first = buffer.add_undo_listener([&] {
        seen.push_back(section);
        EXPECT_FALSE(buffer.is_open());
        // A listener's own change is not recorded: the section follows the link.
        if (linked == 0) change(buffer, section, 0);
    });
    int second_calls = 0;
    host::UndoListenerHandle second;
    second = buffer.add_undo_listener([&] {
        ++second_calls;
        // Removing itself during its own call stops any further calls.
        buffer.remove_undo_listener(second);
    });

    linked = 0;
    ASSERT_TRUE(buffer.undo());
    ASSERT_TRUE(buffer.redo());
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
    EXPECT_EQ(section, 0) << "settled after the redo too";
    EXPECT_EQ(second_calls, 1) << "a listener that removed itself is not called again";
    // The listener's changes filed no entries, so there is still one undo.
    EXPECT_EQ(buffer.undo_count(), 1u);

    buffer.remove_undo_listener(first);
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_FALSE(buffer.undo()) << "nothing more to undo, and no listener for a refusal";
    EXPECT_EQ(seen.size(), 2u);
}

TEST(Transactions, UndoAndRedoConsoleCommandsPrintWhatTheyDid) {
    host::ConsoleManager console;
    TransactionBuffer buffer;
    host::register_undo_commands(console, buffer);
    int value = 0;
    {
        ScopedTransaction transaction(buffer, "Wear Gear");
        change(buffer, value, 1);
    }
    auto run = [&](const std::string& line) {
        std::ostringstream out;
        // execute returns true because the command is known, even when there is nothing to undo.
        EXPECT_TRUE(console.execute(line, out));
        return out.str();
    };
    // The console prints the title of the entry it undid.
    EXPECT_EQ(run("undo"), "Undo: Wear Gear\n");
    EXPECT_EQ(value, 0);
    EXPECT_EQ(run("undo"), "Nothing to undo.\n");
    EXPECT_EQ(run("redo"), "Redo: Wear Gear\n");
    EXPECT_EQ(value, 1);
    EXPECT_EQ(run("redo"), "Nothing to redo.\n");
}

// Every mark names the package its object is saved in: the change marks it
// dirty, undoable or not, and so do its undo and redo.
TEST(Transactions, ChangesTheirUndoAndTheirRedoMarkTheirPackagesDirty) {
    TransactionBuffer buffer;
    std::vector<std::string> marked;
    // Called with each package name that a change, an undo or a redo touches.
    buffer.set_dirty_marker([&marked](const std::string& package) { marked.push_back(package); });
    int value = 0;
    auto change_in = [&](const std::string& package, int to) {
        buffer.modify(&value, [&value]() -> RestoreState { return [&value, saved = value] { value = saved; }; },
                      package);
        value = to;
    };

    change_in("/Game/Outside", 1);  // no transaction: not undoable, still a change
    EXPECT_EQ(marked, (std::vector<std::string>{"/Game/Outside"}));
    {
        ScopedTransaction transaction(buffer, "Edit");
        change_in("/Game/Level", 2);
        buffer.created([] {}, [] {}, "/Game/Made");
        buffer.modify(&marked, [] { return RestoreState([] {}); });  // no package: nothing to mark
    }
    EXPECT_EQ(marked, (std::vector<std::string>{"/Game/Outside", "/Game/Level", "/Game/Made"}));

    marked.clear();
    // Undo marks packages in reverse order of recording, the order in which it replays the entry.
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(value, 1);
    EXPECT_EQ(marked, (std::vector<std::string>{"/Game/Made", "/Game/Level"})) << "the last recorded first";
    marked.clear();
    ASSERT_TRUE(buffer.redo());
    EXPECT_EQ(value, 2);
    // Redo marks them in recording order.
    EXPECT_EQ(marked, (std::vector<std::string>{"/Game/Level", "/Game/Made"}));
}

}  // namespace
