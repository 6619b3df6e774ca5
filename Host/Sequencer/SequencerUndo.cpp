#include "Host/Sequencer/SequencerUndo.h"

namespace host::sequencer {
namespace {

struct SectionSettings {
    SkeletalAnimationParams params;
    FrameRange range;
    int row_index = 0;
    bool active = true;
};

RestoreState capture_section(const std::weak_ptr<SkeletalAnimationSection>& weak) {
    const auto section = weak.lock();
    if (section == nullptr) return [] {};
    SectionSettings settings{section->params(), section->range(), section->row_index(), section->is_active()};
    return [weak, settings] {
        const auto target = weak.lock();
        if (target == nullptr) return;
        target->set_params(settings.params);
        target->set_range(settings.range);
        target->set_row_index(settings.row_index);
        target->set_active(settings.active);
    };
}

}  // namespace

bool record_modify(TransactionBuffer& buffer, const std::shared_ptr<SkeletalAnimationSection>& section) {
    const std::weak_ptr<SkeletalAnimationSection> weak = section;
    return buffer.modify(section.get(), [weak] { return capture_section(weak); });
}

}  // namespace host::sequencer
