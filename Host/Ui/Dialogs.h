#pragma once
// The editor's modal yes/no dialogs. A headless editor has no window to show
// them in: an answer set beforehand (the console's "confirm yes|no", or a
// test) answers the next dialog; without one the program's asker (the
// console, on a line of its own) does; without either the dialog's default
// answer stands.
#include "Host/Core/Console.h"

#include <functional>
#include <optional>
#include <string>

namespace host::ui {

class Dialogs {
public:
    using Asker = std::function<bool(const std::string& question)>;

    // Shows the question and returns the user's answer.
    bool confirm(const std::string& question, bool default_answer);

    // The answer the next dialog gets, once.
    void preset_answer(bool yes) { preset_ = yes; }
    const std::optional<bool>& preset() const { return preset_; }
    void set_asker(Asker asker) { asker_ = std::move(asker); }
    // The last question asked (what the user saw).
    const std::string& last_question() const { return last_question_; }

private:
    std::optional<bool> preset_;
    Asker asker_;
    std::string last_question_;
};

Dialogs& dialogs();

// "confirm yes|no": the answer the next dialog gets.
void register_dialog_commands(ConsoleManager& console, Dialogs& dialogs);

}  // namespace host::ui
