/*
 * Implements Dialogs. confirm and ask_yes_no_cancel both go through ask, which answers from a
 * one-shot preset when there is one, otherwise from the asker, otherwise with nothing.
 * register_dialog_commands adds the confirm console command, which sets that preset from a word.
 */
#include "Host/Ui/Dialogs.h"

#include <array>
#include <ostream>
#include <utility>

namespace host::ui {
namespace {

constexpr std::array<std::pair<const char*, Answer>, 3> kAnswerWords = {{
    {"yes", Answer::Yes},
    {"no", Answer::No},
    {"cancel", Answer::Cancel},
}};

}  // namespace

std::optional<Answer> Dialogs::ask(const std::string& question, Choices choices) {
    // Recorded before any answer is sought, so last_question also shows questions that a preset
    // answered.
    last_question_ = question;
    // exchange returns the preset and clears it in one step, so a preset answers exactly one
    // dialog and the asker is not consulted.
    if (preset_.has_value()) return std::exchange(preset_, std::nullopt);
    return asker_ ? asker_(question, choices) : std::nullopt;
}

bool Dialogs::confirm(const std::string& question, bool default_answer) {
    const auto answer = ask(question, Choices::YesNo);
    // Only Yes gives true: No and a preset Cancel both give false. The default applies only when
    // nothing answered.
    return answer ? *answer == Answer::Yes : default_answer;
}

std::optional<Answer> Dialogs::ask_yes_no_cancel(const std::string& question) {
    return ask(question, Choices::YesNoCancel);
}

void register_dialog_commands(ConsoleManager& console, Dialogs& dialogs) {
    console.register_command("confirm", "The answer the next confirmation dialog gets: confirm yes|no|cancel",
                             [&dialogs](const std::vector<std::string>& args, std::ostream& out) {
                                 for (const auto& [word, answer] : kAnswerWords) {
                                     // Needs exactly one argument, matched case-sensitively
                                     // against the table, so "Yes" and "yes no" both print the
                                     // usage.
                                     if (args.size() != 1 || args[0] != word) continue;
                                     dialogs.preset_answer(answer);
                                     out << "The next dialog will be answered " << word << ".\n";
                                     return;
                                 }
                                 out << "Usage: confirm yes|no|cancel\n";
                             });
}

}  // namespace host::ui
