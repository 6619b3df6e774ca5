/*
 * Implements the "sequencer" console command. register_console_commands binds the command to a
 * lambda that hands each argument list to run. run checks that a sequence is open for the verbs
 * that need one, passes the verb to the Sequencer, and then prints the resulting state with
 * print_state. The select verb goes through select_sections, which gathers the actor's bindings
 * with bindings_of_actor and picks Skeletal Animation sections from their tracks. Numeric
 * arguments pass through parse_number, and open resolves its path against the asset registry
 * through find_sequence.
 */
#include "Host/Sequencer/SequencerCommands.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace host::sequencer {
namespace {

using Args = std::vector<std::string>;

// Printed for a malformed or unknown verb; the help text given to the console in
// register_console_commands mirrors it.
constexpr const char* kUsage =
    "Usage: sequencer [open PATH|close|select LABEL [ROW]|time SECONDS|play|pause|speed X]\n";

// The whole of text as a finite number.
bool parse_number(const std::string& text, double& out) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // strtod accepts a numeric prefix, so the end pointer must also reach the end of text: "2.5"
    // passes and "2.5x" fails, while "1e999" (infinite) and "nan" fail the finiteness test. strtod
    // skips leading whitespace, so " 2" is still accepted.
    return !text.empty() && end == text.c_str() + text.size() && std::isfinite(out);
}

std::string seconds_text(double seconds) {
    char buffer[64];
    // Three decimals and a unit: 1.5 prints as "1.500 s".
    std::snprintf(buffer, sizeof buffer, "%.3f s", seconds);
    return buffer;
}

// An absent bound leaves the section range unbounded on that side and prints as the open word. A
// present bound is a frame count, converted with the given rate.
std::string bound_text(const std::optional<std::int32_t>& bound, const FrameRate& rate, const char* open) {
    return bound ? seconds_text(to_seconds(*bound, rate)) : std::string(open);
}

// Accepts both an object path and a package path. When the exact lookup fails, the last path
// segment is appended as the object name, so "/Game/Cine/Shot" is retried as
// "/Game/Cine/Shot.Shot", and a path with no slash, "Shot", as "Shot.Shot".
std::shared_ptr<LevelSequence> find_sequence(const assets::AssetRegistry& registry, const std::string& path) {
    if (auto sequence = registry.find_as<LevelSequence>(path)) return sequence;
    const auto slash = path.rfind('/');
    return registry.find_as<LevelSequence>(path + "." + path.substr(slash == std::string::npos ? 0 : slash + 1));
}

// The name of the binding that holds the section's track: its actor's label
// for an actor binding, the binding's own name otherwise.
std::string binding_name(const MovieScene& scene, const SkeletalAnimationSection& section) {
    const auto track = section.track();
    // Any step may come up empty: a section without a track, a track on no binding, or a binding
    // with no possessable. Each of these gaps ends in "?".
    const auto binding = track == nullptr ? std::nullopt : scene.find_track_binding(*track);
    const Possessable* possessable = binding ? scene.find_possessable(*binding) : nullptr;
    if (possessable == nullptr) return "?";
    return possessable->actor_label.empty() ? possessable->name : possessable->actor_label;
}

void print_state(const Sequencer& sequencer, std::ostream& out) {
    const auto sequence = sequencer.focused_sequence();
    if (sequence == nullptr) {
        out << "Sequencer: no Level Sequence is open\n";
        return;
    }
    const MovieScene& scene = *sequence->movie_scene();
    // Section bounds below are converted with the tick resolution, so they are read as tick
    // frames.
    const FrameRate ticks = scene.tick_resolution();
    out << "Sequence: " << sequence->object_path() << "\n";
    out << "Playhead: " << seconds_text(sequencer.local_seconds()) << "\n";
    out << "State: " << (sequencer.is_playing() ? "playing" : "paused") << ", speed " << sequencer.playback_speed()
        << "\n";
    // The count line is printed even for zero, followed by one line per section giving its
    // binding, animation, row, range and active or muted state.
    const auto sections = sequencer.selected_sections();
    out << "Selected sections: " << sections.size() << "\n";
    for (const auto& section : sections) {
        const auto animation = section->animation();
        out << "  " << binding_name(scene, *section) << ": " << (animation ? animation->name() : "no animation")
            << ", row " << section->row_index() << ", " << bound_text(section->range().lower, ticks, "open") << " to "
            << bound_text(section->range().upper, ticks, "open") << ", " << (section->is_active() ? "active" : "muted")
            << "\n";
    }
}

// The bindings of the actor labelled label: its own and its components'.
std::vector<Guid> bindings_of_actor(const MovieScene& scene, const std::string& label) {
    std::vector<Guid> result;
    for (const auto& possessable : scene.possessables()) {
        // The first pass takes only top-level possessables (no valid parent) with exactly that
        // label, so a component that shares the label is not taken as the actor.
        if (!possessable.parent.is_valid() && possessable.actor_label == label) result.push_back(possessable.guid);
    }
    for (const auto& possessable : scene.possessables()) {
        // n is read again for each possessable, so a component is taken whenever its parent is
        // already in result when the outer loop reaches it. Components listed after their parent
        // component are therefore gathered too, at any depth, in that order.
        for (std::size_t i = 0, n = result.size(); i < n; ++i) {
            if (possessable.parent == result[i]) result.push_back(possessable.guid);
        }
    }
    return result;
}

void select_sections(Sequencer& sequencer, const Args& args, std::ostream& out) {
    const auto scene = sequencer.movie_scene();
    double row = 0.0;
    // Two arguments mean every row. With three, the third must parse as a number; any other count
    // is a usage error.
    const bool any_row = args.size() == 2;
    if (args.size() < 2 || args.size() > 3 || (!any_row && !parse_number(args[2], row))) {
        out << kUsage;
        return;
    }
    std::vector<std::shared_ptr<SkeletalAnimationSection>> chosen;
    for (const auto& guid : bindings_of_actor(*scene, args[1])) {
        for (const auto& track : scene->find_binding(guid)->tracks) {
            // Only Skeletal Animation tracks contribute; other kinds of track on the same binding
            // are skipped.
            const auto* animation_track = dynamic_cast<const SkeletalAnimationTrack*>(track.get());
            if (animation_track == nullptr) continue;
            for (const auto& section : animation_track->sections()) {
                // The row argument is truncated toward zero before the comparison, so "1.7"
                // matches row 1 and "-0.5" matches row 0.
                if (any_row || section->row_index() == static_cast<int>(row)) chosen.push_back(section);
            }
        }
    }
    // The old selection is cleared even when nothing matches, so a select that finds nothing
    // leaves no sections selected.
    sequencer.empty_selection();
    sequencer.select_sections(chosen);
    if (chosen.empty()) out << "No Animation section is bound to " << args[1] << "\n";
}

void run(Sequencer& sequencer, const assets::AssetRegistry& registry, const Args& args, std::ostream& out) {
    const std::string verb = args.empty() ? std::string() : args[0];
    // Only these verbs need an open sequence. open, close, pause and speed go straight to the
    // Sequencer, and an empty argument list just reports the state.
    const bool needs_sequence = verb == "select" || verb == "time" || verb == "play";
    if (needs_sequence && sequencer.focused_sequence() == nullptr) {
        out << "Sequencer: no Level Sequence is open\n";
        return;
    }
    double number = 0.0;
    // A number counts only with exactly two arguments, so "time 2 3" and "speed fast" fall through
    // to usage.
    const bool has_number = args.size() == 2 && parse_number(args[1], number);
    // With no arguments nothing changes; only the state below is printed.
    if (verb.empty()) {
    } else if (verb == "open" && args.size() == 2) {
        const auto sequence = find_sequence(registry, args[1]);
        if (sequence == nullptr) {
            // Returns before print_state, as the usage branch does, so a failed open prints only
            // its message.
            out << "No Level Sequence at " << args[1] << "\n";
            return;
        }
        sequencer.open(sequence);
    } else if (verb == "close" && args.size() == 1) {
        sequencer.close();
    } else if (verb == "select") {
        select_sections(sequencer, args, out);
    } else if (verb == "time" && has_number) {
        sequencer.set_local_seconds(number);
    } else if (verb == "play" && args.size() == 1) {
        sequencer.play();
    } else if (verb == "pause" && args.size() == 1) {
        sequencer.pause();
    } else if (verb == "speed" && has_number) {
        sequencer.set_playback_speed(number);
    } else {
        out << kUsage;
        return;
    }
    print_state(sequencer, out);
}

}  // namespace

// The lambda holds references to sequencer and registry, so both must outlive the registered
// command.
void register_console_commands(ConsoleManager& console, Sequencer& sequencer, const assets::AssetRegistry& registry) {
    console.register_command(
        "sequencer", "Sequencer: sequencer [open PATH|close|select LABEL [ROW]|time SECONDS|play|pause|speed X]",
        [&sequencer, &registry](const Args& args, std::ostream& out) { run(sequencer, registry, args, out); });
}

}  // namespace host::sequencer
