#pragma once
// The contents of a Level Sequence's package file:
//
//   {"TickResolution": [24000, 1], "DisplayRate": [30, 1], "PlaybackRange": [0, 96000],
//    "Bindings": [{"Name": "Manny", "Actor": "Manny", "Parent": -1, "Component": "",
//                  "Tracks": [{"Kind": "Animation", "Sections": [
//                      {"Animation": "/Game/...A_Wave.A_Wave", "Range": [0, 48000], "Row": 0, "Active": true,
//                       "PlayRate": 1.0, "StartOffset": 0, "EndOffset": 0, "FirstLoopStartOffset": 0}]},
//                  {"Kind": "Transform", "Keys": [{"Frame": 0, "Translation": [...], "Rotation": [...],
//                                                  "Scale": [...]}]}]}]}
//
// A bound of a range is null when open; a time-warp curve is "PlayRateCurve":
// [[seconds, animation seconds], ...] in place of "PlayRate". "Parent" is the
// index of a component binding's actor binding in "Bindings" (an earlier one).
#include "Host/Assets/PackageFormat.h"
#include "Host/Assets/SaveSubstitutions.h"
#include "Host/Json/Json.h"
#include "Host/Sequencer/LevelSequence.h"

#include <memory>
#include <string>

namespace host::sequencer {

// A section in substitutions is written with the active flag given there.
Json level_sequence_json(const LevelSequence& sequence, const assets::SaveSubstitutions& substitutions = {});
// Fills sequence's movie scene from json; false with the first inconsistency in error.
bool read_level_sequence(const Json& json, const assets::FindObject& find, LevelSequence& sequence, std::string& error);

}  // namespace host::sequencer
