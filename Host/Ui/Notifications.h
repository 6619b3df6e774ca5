#pragma once
// Editor notifications ("toasts"): kept in memory and printed.
#include "Host/Core/Text.h"

#include <functional>
#include <string>
#include <vector>

namespace host::ui {

enum class CompletionState { None, Pending, Success, Fail };

struct NotificationButton {
    Text text;
    Text tooltip;
    std::function<void()> on_clicked;
};

struct NotificationInfo {
    Text text;
    Text sub_text;
    double expire_duration = 5.0;
    bool use_success_fail_icons = false;
    CompletionState state = CompletionState::None;
    std::vector<NotificationButton> buttons;
};

struct Notification {
    NotificationInfo info;
    double shown_at = 0.0;  // host clock
};

class NotificationManager {
public:
    // Shows a toast: kept, and printed as "Notification: text" (with
    // " [success]" or " [failure]" for a completed one).
    void add_notification(NotificationInfo info);
    const std::vector<Notification>& all() const { return shown_; }
    // Toasts whose duration has not yet run out.
    std::vector<const Notification*> visible() const;
    void clear() { shown_.clear(); }

private:
    std::vector<Notification> shown_;
};

NotificationManager& notifications();

}  // namespace host::ui
