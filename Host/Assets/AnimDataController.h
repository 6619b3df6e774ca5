#pragma once
// The data controller of an Animation Sequence: the one way the importer's
// successors write an animation's data model key by key. Changes made between
// open_bracket and the matching close_bracket count as one edit of the asset;
// the controller itself records nothing for undo (whoever wants the edit
// undoable marks the asset modified first).
#include "Host/Assets/AnimSequence.h"

#include <string>
#include <vector>

namespace host::assets {

class AnimDataController {
public:
    explicit AnimDataController(AnimSequence& animation) : animation_(animation) {}

    void open_bracket(std::string title);
    // False when no bracket is open.
    bool close_bracket();
    int bracket_depth() const { return bracket_depth_; }
    const std::string& bracket_title() const { return bracket_title_; }

    // An empty model: no tracks, no frames, the default frame rate.
    void initialize_model();
    // False (nothing changed) for a rate that is not positive.
    bool set_frame_rate(FrameRate rate);
    // Frames between the first and the last key; false below 0.
    bool set_number_of_frames(int frames);
    // False when the model already has a track of that bone or the name is empty.
    bool add_bone_track(const std::string& bone_name);
    // Replaces a track's keys. False (nothing changed) when there is no such
    // track or the three arrays do not hold one key per key of the model.
    bool set_bone_track_keys(const std::string& bone_name, std::vector<Vector3> positions, std::vector<Quat> rotations,
                             std::vector<Vector3> scales);
    // The model was filled from scratch: tracks written earlier than the last
    // frame count change are cut or padded to fit it.
    void notify_populated();
    bool populated() const { return populated_; }

private:
    BoneTrack* find_track(const std::string& bone_name);

    AnimSequence& animation_;
    int bracket_depth_ = 0;
    std::string bracket_title_;
    bool populated_ = false;
};

}  // namespace host::assets
