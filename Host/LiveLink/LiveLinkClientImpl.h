#pragma once
// The host's Live Link client: the sources in the order they were added, and
// their subjects with each subject's latest frame and frame rate.
#include "Host/LiveLink/LiveLinkClient.h"

#include <deque>

namespace host::livelink {

class LiveLinkClientImpl : public LiveLinkClient {
public:
    LiveLinkClientImpl() = default;
    LiveLinkClientImpl(const LiveLinkClientImpl&) = delete;
    LiveLinkClientImpl& operator=(const LiveLinkClientImpl&) = delete;

    // A null source gets no id (an invalid Guid) and is not kept.
    Guid add_source(std::shared_ptr<LiveLinkSource> source) override;
    // What the user's removal in Live Link's window does. An unknown id does
    // nothing. The source is dropped even when it answers that it cannot go
    // at once: nothing here waits for a source.
    void remove_source(const Guid& source) override;
    // Removes every source, the last added first (the client shuts down).
    void remove_all_sources();
    std::vector<Guid> source_ids() const override;
    std::shared_ptr<LiveLinkSource> find_source(const Guid& source) const override;

    void push_subject_static_data(const SubjectKey& key, SubjectRole role, SkeletonStaticData data) override;
    void push_subject_frame_data(const SubjectKey& key, AnimationFrameData data) override;

    // The rates of the subjects returned are brought up to date with the host
    // clock, so a subject whose frames stopped a second ago reads 0.
    const SubjectState* find_subject(const std::string& subject_name) const override;
    const SubjectState* find_subject(const SubjectKey& key) const override;
    // In the order the subjects first received static data.
    std::vector<const SubjectState*> subjects() const override;

private:
    struct SourceEntry {
        Guid id;
        std::shared_ptr<LiveLinkSource> source;
    };
    struct Subject {
        SubjectState state;
        std::deque<double> recent_frame_times;  // host clock, the last second's frames only
        std::uint64_t last_update = 0;          // update_counter_ at the newest push
    };

    bool has_source(const Guid& source) const;
    // Const lookups still update a subject's rate (see find_subject), so
    // they hand out the subject itself.
    Subject* find(const SubjectKey& key) const;
    const SubjectState* with_current_rate(Subject& subject) const;

    std::vector<SourceEntry> sources_;
    // Pointers handed out stay valid until the subject's source is removed.
    std::vector<std::unique_ptr<Subject>> subjects_;
    std::uint64_t update_counter_ = 0;
};

}  // namespace host::livelink
