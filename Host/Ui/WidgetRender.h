#pragma once
// The two drawings of a widget tree. Both evaluate every attribute afresh and
// leave out what is hidden.
#include "Host/Ui/Widgets.h"

#include <string>

namespace host::ui {

// For the console: one line per text line; a horizontal box on one line when
// its children each take one. Buttons read "[Label]" ("[Label]*" for the tab
// shown, " (disabled)" after a disabled one), check boxes "[x] Label" or
// "[ ] Label", dots "(● #rrggbb)"; a border indents its content.
std::string render_text(const WidgetPtr& root);

// For the browser view: an HTML fragment with the styles' colours, fonts and
// paddings written inline (hover and pressed states as CSS variables that the
// view's style sheet uses). Every text is escaped. Buttons and check boxes
// carry data-id (the widget id) and data-kind ("button" or "check"), a check
// box data-checked ("1" or "0").
std::string render_html(const WidgetPtr& root);

// Text made safe for HTML content and attribute values.
std::string escape_html(const std::string& text);

}  // namespace host::ui
