/*
 * Implements the "livelink" console command over a LiveLinkClientImpl. With no arguments it prints
 * each source the client reports, then each subject with its bone count, frame count, rate and the
 * first bones of its latest frame. "remove" with one argument resolves a listing number or a GUID
 * against a fresh snapshot of source ids and removes that source. Any other argument shape prints
 * the usage line.
 */
#include "Host/LiveLink/LiveLinkConsole.h"

#include "Host/Core/Strings.h"
#include "Host/World/PoseText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace host::livelink {
namespace {

// The last pose shows this many bones from the start of the skeleton.
constexpr std::size_t kPoseBonesShown = 3;

// One decimal in a fixed buffer: 29.97 prints as "30.0 fps", 0 as "0.0 fps"; snprintf truncates
// instead of overflowing.
std::string rate_text(double frames_per_second) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f fps", frames_per_second);
    return text;
}

void print_sources(const LiveLinkClientImpl& client, std::ostream& out) {
    const auto ids = client.source_ids();
    out << "Live Link sources: " << ids.size() << "\n";
    // The listing counts from 1, so the numbers shown are the ones find_source_argument accepts
    // for "remove N".
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto source = client.find_source(ids[i]);
        out << "  " << i + 1 << ". " << ids[i].to_string() << "  " << source->GetSourceType().to_string() << "  "
            << source->GetSourceMachineName().to_string() << "  " << source->GetSourceStatus().to_string();
        if (!source->IsSourceStillValid()) out << " (no longer valid)";
        out << "\n";
    }
}

void print_last_pose(const SubjectState& subject, std::ostream& out) {
    if (!subject.latest_frame) {
        out << "    no frame yet\n";
        return;
    }
    const auto& names = subject.static_data.bone_names;
    const auto& transforms = subject.latest_frame->transforms;
    // Caps the listing at kPoseBonesShown: a 70-bone frame prints 3 bones and "... 67 more bones",
    // a 2-bone frame prints both and no tail line.
    const std::size_t shown = std::min(kPoseBonesShown, transforms.size());
    for (std::size_t i = 0; i < shown; ++i)
        out << "    " << names[i] << "  " << world::pose_text(transforms[i]) << "\n";
    if (transforms.size() > shown) out << "    ... " << transforms.size() - shown << " more bones\n";
}

void print_subjects(const LiveLinkClientImpl& client, std::ostream& out) {
    const auto subjects = client.subjects();
    out << "Live Link subjects: " << subjects.size() << "\n";
    for (const SubjectState* subject : subjects) {
        out << "  " << subject->key.subject_name << "  (source " << subject->key.source.to_string() << ")  "
            << subject->static_data.bone_names.size() << " bones  " << subject->frames_received << " frames  "
            << rate_text(subject->frames_per_second) << "\n";
        print_last_pose(*subject, out);
    }
}

// "N" counts from 1 in the order the listing shows; anything else is a GUID.
const Guid* find_source_argument(const std::vector<Guid>& ids, const std::string& argument) {
    // Only a non-empty, all-digit argument is a number, so "2" is an index while "-1" or "2a" go
    // on to GUID matching.
    const bool is_number = !argument.empty() && std::all_of(argument.begin(), argument.end(),
                                                            [](unsigned char c) { return std::isdigit(c) != 0; });
    if (is_number) {
        const auto index = std::strtoull(argument.c_str(), nullptr, 10);
        // Numbers outside 1..size, including 0, find nothing; with 3 sources "4" gives nullptr.
        // The pointer points into ids, so it lives only as long as that vector.
        return index >= 1 && index <= ids.size() ? &ids[index - 1] : nullptr;
    }
    auto found = std::find_if(ids.begin(), ids.end(),
                              [&](const Guid& id) { return equals_ignoring_case(id.to_string(), argument); });
    return found == ids.end() ? nullptr : &*found;
}

void remove_source(LiveLinkClientImpl& client, const std::string& argument, std::ostream& out) {
    const auto ids = client.source_ids();
    const Guid* id = find_source_argument(ids, argument);
    if (id == nullptr) {
        out << "No Live Link source " << argument << " (there are " << ids.size() << ").\n";
        return;
    }
    // The id is copied out of the snapshot so the message can print the removed id.
    const Guid removed = *id;
    client.remove_source(removed);
    out << "Removed Live Link source " << removed.to_string() << ".\n";
}

}  // namespace

void run_livelink_command(LiveLinkClientImpl& client, const std::vector<std::string>& args, std::ostream& out) {
    if (args.empty()) {
        print_sources(client, out);
        print_subjects(client, out);
        return;
    }
    // "remove" needs exactly one more argument; "livelink remove" alone or with extra words gets
    // the usage line.
    if (args.size() == 2 && args[0] == "remove") {
        remove_source(client, args[1], out);
        return;
    }
    out << "Usage: livelink | livelink remove N|GUID\n";
}

}  // namespace host::livelink
