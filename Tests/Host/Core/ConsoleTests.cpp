/*
 * Tests ConsoleManager. split_words breaks a line into words, and execute looks up the first word
 * without regard to case and passes the remaining words and an output stream to the handler.
 * register_command returns a handle that unregister_command uses later. Registering a name that
 * differs only in case replaces the existing entry, and a handler may change the registry while it
 * runs.
 */
#include "Host/Core/Console.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using host::ConsoleManager;
using Words = std::vector<std::string>;

TEST(ConsoleManager, SplitsWordsOnBlanksWithQuotesGrouping) {
    // Quotes group text and are removed without splitting a word, so pre"fix and"post becomes one
    // word. An unclosed quote runs to the end of the line, and "" yields an empty word.
    const std::pair<const char*, Words> cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"help", {"help"}},
        {"  Halvern.SendToHalvern\t/Game/A   /Game/B  ", {"Halvern.SendToHalvern", "/Game/A", "/Game/B"}},
        {"set \"two words\" x", {"set", "two words", "x"}},
        {"set pre\"fix and\"post", {"set", "prefix andpost"}},
        {"set \"\" x", {"set", "", "x"}},
        {"set \"unclosed rest", {"set", "unclosed rest"}},
        {"line end\r\n", {"line", "end"}},
    };
    for (const auto& [line, words] : cases) EXPECT_EQ(ConsoleManager::split_words(line), words) << line;
}

TEST(ConsoleManager, RunsTheNamedCommandWithItsArguments) {
    ConsoleManager console;
    Words received;
    console.register_command("Halvern.SendToHalvern", "Send assets", [&](const Words& args, std::ostream& out) {
        received = args;
        out << "sent " << args.size() << "\n";
    });
    std::ostringstream out;
    EXPECT_TRUE(console.execute("halvern.sendtohalvern /Game/A \"/Game/With Space\"", out));
    EXPECT_EQ(received, (Words{"/Game/A", "/Game/With Space"}));
    EXPECT_EQ(out.str(), "sent 2\n");

    // A call with no arguments passes an empty list, which replaces the arguments from the
    // previous call.
    EXPECT_TRUE(console.execute("HALVERN.SENDTOHALVERN", out));
    EXPECT_TRUE(received.empty());
}

TEST(ConsoleManager, ReportsAnUnknownCommandAndIgnoresAnEmptyLine) {
    ConsoleManager console;
    std::ostringstream out;
    EXPECT_FALSE(console.execute("  nosuch arg", out));
    EXPECT_EQ(out.str(), "Unknown command: nosuch\n");
    out.str("");
    EXPECT_TRUE(console.execute("   ", out));
    EXPECT_EQ(out.str(), "");
}

TEST(ConsoleManager, ReplacesUnregistersAndListsByName) {
    ConsoleManager console;
    std::string ran;
    const auto old_b = console.register_command("b.cmd", "old", [&](const Words&, std::ostream&) { ran = "old"; });
    const auto a = console.register_command("A.cmd", "first", [&](const Words&, std::ostream&) { ran = "a"; });
    // B.CMD matches b.cmd when case is ignored, so this replaces the old entry, and the new
    // spelling and help text are kept.
    const auto new_b = console.register_command("B.CMD", "new", [&](const Words&, std::ostream&) { ran = "new"; });
    ASSERT_TRUE(a && new_b);

    std::ostringstream out;
    console.execute("b.cmd", out);
    EXPECT_EQ(ran, "new");
    ASSERT_NE(console.find("b.cmd"), nullptr);
    EXPECT_EQ(console.find("b.cmd")->help, "new");

    // The list does not follow registration order: A.cmd comes before B.CMD even though b.cmd was
    // registered first.
    const auto listed = console.list();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]->name, "A.cmd");
    EXPECT_EQ(listed[1]->name, "B.CMD");

    console.unregister_command(old_b);  // replaced: its handle no longer names anything
    EXPECT_NE(console.find("b.cmd"), nullptr);
    console.unregister_command(new_b);
    EXPECT_EQ(console.find("b.cmd"), nullptr);
    EXPECT_FALSE(console.execute("b.cmd", out));
}

TEST(ConsoleManager, ACommandMayUnregisterItselfAndRegisterOthersWhileRunning) {
    ConsoleManager console;
    host::ConsoleCommandHandle self;
    int runs = 0;
    self = console.register_command("once", "", [&](const Words& args, std::ostream& out) {
        console.unregister_command(self);
        // The handler removes its own entry and registers 32 others while it is still running, so
        // execute must not depend on the entry after calling the handler.
        for (int i = 0; i < 32; ++i) console.register_command("extra" + std::to_string(i), "", {});
        ++runs;
        out << args.size();  // the arguments outlive the entry
    });
    std::ostringstream out;
    EXPECT_TRUE(console.execute("once a b", out));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(out.str(), "2");
    EXPECT_EQ(console.find("once"), nullptr);
    EXPECT_EQ(console.list().size(), 32u);
}

}  // namespace
