#pragma once
// The editor's modal dialogs: yes/no confirmations, and the one question
// that can also be cancelled (yes/no/cancel). A headless editor has no window
// to show them in: an answer set beforehand (the console's "confirm
// yes|no|cancel", or a test) answers the next dialog; without one the
// program's asker (the console, on a line of its own) does; without either,
// or when the asker gets no answer (end of input), nobody answered.
#include "Host/Core/Console.h"

#include <functional>
#include <optional>
#include <string>

namespace host::ui {

enum class Answer { Yes, No, Cancel };

// The answers a dialog offers.
enum class Choices { YesNo, YesNoCancel };

class Dialogs {
public:
    // The user's answer, among choices; nothing when nobody could answer.
    using Asker = std::function<std::optional<Answer>(const std::string& question, Choices choices)>;

    // Shows a yes/no question and returns the user's answer; the default
    // answer stands when nobody answers. A preset cancel answers no.
    bool confirm(const std::string& question, bool default_answer);
    // Shows a yes/no/cancel question; nothing when nobody could answer (the
    // caller decides what that means, never taking it for no).
    std::optional<Answer> ask_yes_no_cancel(const std::string& question);

    // The answer the next dialog gets, once.
    void preset_answer(Answer answer) { preset_ = answer; }
    const std::optional<Answer>& preset() const { return preset_; }
    void set_asker(Asker asker) { asker_ = std::move(asker); }
    // The last question asked (what the user saw).
    const std::string& last_question() const { return last_question_; }

private:
    std::optional<Answer> ask(const std::string& question, Choices choices);

    std::optional<Answer> preset_;
    Asker asker_;
    std::string last_question_;
};

Dialogs& dialogs();

// "confirm yes|no|cancel": the answer the next dialog gets.
void register_dialog_commands(ConsoleManager& console, Dialogs& dialogs);

}  // namespace host::ui
