#include "Host/Ui/Dialogs.h"

#include <ostream>

namespace host::ui {

bool Dialogs::confirm(const std::string& question, bool default_answer) {
    last_question_ = question;
    if (preset_.has_value()) {
        const bool answer = *preset_;
        preset_.reset();
        return answer;
    }
    return asker_ ? asker_(question) : default_answer;
}

void register_dialog_commands(ConsoleManager& console, Dialogs& dialogs) {
    console.register_command("confirm", "The answer the next confirmation dialog gets: confirm yes|no",
                             [&dialogs](const std::vector<std::string>& args, std::ostream& out) {
                                 if (args.size() != 1 || (args[0] != "yes" && args[0] != "no")) {
                                     out << "Usage: confirm yes|no\n";
                                     return;
                                 }
                                 dialogs.preset_answer(args[0] == "yes");
                                 out << "The next dialog will be answered " << args[0] << ".\n";
                             });
}

}  // namespace host::ui
