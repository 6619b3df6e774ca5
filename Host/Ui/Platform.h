#pragma once
// The desktop around the editor: the system browser and the clipboard. The
// host never launches anything; opened URLs are recorded and printed.
#include <string>
#include <vector>

namespace host::ui {

class Platform {
public:
    void launch_url(const std::string& url);
    const std::vector<std::string>& launched_urls() const { return urls_; }

    void clipboard_copy(const std::string& text) { clipboard_ = text; }
    const std::string& clipboard() const { return clipboard_; }

private:
    std::vector<std::string> urls_;
    std::string clipboard_;
};

Platform& platform();

}  // namespace host::ui
