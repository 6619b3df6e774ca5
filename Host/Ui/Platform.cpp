#include "Host/Ui/Platform.h"

#include "Host/Core/Log.h"

namespace host::ui {
namespace {
const LogCategory LogPlatform{"LogPlatform"};
}

void Platform::launch_url(const std::string& url) {
    // A headless editor has no browser to start: the URL is recorded and shown.
    logf(LogPlatform, Verbosity::Display, "Open URL: %s", url.c_str());
    urls_.push_back(url);
}

}  // namespace host::ui
