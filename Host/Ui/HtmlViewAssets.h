#pragma once
// The browser view's page, script and style sheet.
#include <string_view>

namespace host::ui {

extern const std::string_view kViewPage;
extern const std::string_view kViewScript;
extern const std::string_view kViewStyle;

}  // namespace host::ui
