/*
 * Each added toast is logged, with a marker when it succeeded or failed, and kept together with
 * the host clock time it was added. visible() filters the kept list by comparing that time with
 * each toast's expire_duration.
 */
#include "Host/Ui/Notifications.h"

#include "Host/Core/Clock.h"
#include "Host/Core/Log.h"

namespace host::ui {
namespace {

const LogCategory LogSlate{"LogSlate"};

const char* state_suffix(const NotificationInfo& info) {
    if (info.state == CompletionState::Success) return " [success]";
    if (info.state == CompletionState::Fail) return " [failure]";
    return "";
}

}  // namespace

void NotificationManager::add_notification(NotificationInfo info) {
    // The suffix is empty for None and Pending, so only Success or Fail toasts carry a marker.
    logf(LogSlate, Verbosity::Display, "Notification: %s%s", info.text.to_string().c_str(), state_suffix(info));
    shown_.push_back(Notification{std::move(info), now_seconds()});
}

std::vector<const Notification*> NotificationManager::visible() const {
    std::vector<const Notification*> result;
    const double now = now_seconds();
    for (const auto& notification : shown_) {
        // The comparison is strict: a 5-second toast added at t=10 is visible at t=14.9 but not at
        // t=15. The returned pointers point into shown_, so they may go stale once
        // add_notification or clear changes it.
        if (now - notification.shown_at < notification.info.expire_duration) result.push_back(&notification);
    }
    return result;
}

}  // namespace host::ui
