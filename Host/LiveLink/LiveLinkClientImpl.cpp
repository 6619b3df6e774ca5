/*
 * Keeps Live Link sources in a list and each subject in its own heap-allocated Subject, so a
 * subject keeps its address as the list grows. Pushes for sources not held are dropped. Static
 * data resets a subject and frame data updates it; both stamp it from one shared counter, which
 * find_subject by name uses to pick the newest. Frame times kept per subject give its rate,
 * recomputed at each lookup.
 */
#include "Host/LiveLink/LiveLinkClientImpl.h"

#include "Host/Core/Clock.h"

#include <algorithm>

namespace host::livelink {
namespace {

// Frames per second counts the frames of this last stretch of host time.
constexpr double kRateWindowSeconds = 1.0;

// Drops times at or before oldest_kept from the front. Times are appended as frames arrive, so the
// oldest are at the front.
void forget_frames_before(std::deque<double>& times, double oldest_kept) {
    while (!times.empty() && times.front() <= oldest_kept) times.pop_front();
}

}  // namespace

Guid LiveLinkClientImpl::add_source(std::shared_ptr<LiveLinkSource> source) {
    // A null source gets a default Guid and is never listed.
    if (!source) return {};
    const Guid id = Guid::create();
    sources_.push_back({id, source});
    // The source is listed before it hears of the client, so it may push at once.
    source->ReceiveClient(this, id);
    return id;
}

void LiveLinkClientImpl::remove_source(const Guid& source) {
    auto found = std::find_if(sources_.begin(), sources_.end(), [&](const SourceEntry& e) { return e.id == source; });
    if (found == sources_.end()) return;
    // Taken out first: the source may call back into the client while it shuts down.
    std::shared_ptr<LiveLinkSource> removed = std::move(found->source);
    sources_.erase(found);
    // Every subject of the source is destroyed with it, so no lookup can return them afterwards.
    std::erase_if(subjects_, [&](const auto& subject) { return subject->state.key.source == source; });
    removed->RequestSourceShutdown();
}

void LiveLinkClientImpl::remove_all_sources() {
    while (!sources_.empty()) remove_source(sources_.back().id);
}

std::vector<Guid> LiveLinkClientImpl::source_ids() const {
    std::vector<Guid> ids;
    for (const auto& entry : sources_) ids.push_back(entry.id);
    return ids;
}

std::shared_ptr<LiveLinkSource> LiveLinkClientImpl::find_source(const Guid& source) const {
    for (const auto& entry : sources_) {
        if (entry.id == source) return entry.source;
    }
    return nullptr;
}

bool LiveLinkClientImpl::has_source(const Guid& source) const { return find_source(source) != nullptr; }

LiveLinkClientImpl::Subject* LiveLinkClientImpl::find(const SubjectKey& key) const {
    for (const auto& subject : subjects_) {
        if (subject->state.key == key) return subject.get();
    }
    return nullptr;
}

void LiveLinkClientImpl::push_subject_static_data(const SubjectKey& key, SubjectRole role, SkeletonStaticData data) {
    // A removed source's late pushes must not bring its subjects back.
    if (!has_source(key.source)) return;
    Subject* subject = find(key);
    if (subject == nullptr) {
        subjects_.push_back(std::make_unique<Subject>());
        subject = subjects_.back().get();
    }
    *subject = Subject{};
    subject->state.key = key;
    subject->state.role = role;
    subject->state.static_data = std::move(data);
    // Every push takes the next counter value, so a larger last_update always means a later push,
    // across all subjects.
    subject->last_update = ++update_counter_;
}

void LiveLinkClientImpl::push_subject_frame_data(const SubjectKey& key, AnimationFrameData data) {
    if (!has_source(key.source)) return;
    Subject* subject = find(key);
    // A frame must have one transform per bone of the current static data. For example, 3
    // transforms against 4 bone names is ignored.
    if (subject == nullptr || data.transforms.size() != subject->state.static_data.bone_names.size()) return;
    const double now = now_seconds();
    subject->state.latest_frame = std::move(data);
    ++subject->state.frames_received;
    subject->recent_frame_times.push_back(now);
    // Pruned at every push, so the deque holds only about one window of times.
    forget_frames_before(subject->recent_frame_times, now - kRateWindowSeconds);
    subject->last_update = ++update_counter_;
}

const SubjectState* LiveLinkClientImpl::with_current_rate(Subject& subject) const {
    forget_frames_before(subject.recent_frame_times, now_seconds() - kRateWindowSeconds);
    // The rate is the number of frames in the last second. With frames at 0.2, 0.5, 0.9 and 1.3
    // and a lookup at 1.3, the cutoff is 0.3, so 0.2 is dropped, the last three are kept and the
    // rate is 3.0.
    subject.state.frames_per_second = static_cast<double>(subject.recent_frame_times.size()) / kRateWindowSeconds;
    return &subject.state;
}

const SubjectState* LiveLinkClientImpl::find_subject(const std::string& subject_name) const {
    Subject* newest = nullptr;
    for (const auto& subject : subjects_) {
        if (subject->state.key.subject_name != subject_name) continue;
        // Only a strictly larger last_update wins, so among same-named subjects of different
        // sources, the most recently pushed one is returned.
        if (newest == nullptr || subject->last_update > newest->last_update) newest = subject.get();
    }
    return newest == nullptr ? nullptr : with_current_rate(*newest);
}

const SubjectState* LiveLinkClientImpl::find_subject(const SubjectKey& key) const {
    Subject* subject = find(key);
    return subject == nullptr ? nullptr : with_current_rate(*subject);
}

std::vector<const SubjectState*> LiveLinkClientImpl::subjects() const {
    std::vector<const SubjectState*> states;
    for (const auto& subject : subjects_) states.push_back(with_current_rate(*subject));
    return states;
}

}  // namespace host::livelink
