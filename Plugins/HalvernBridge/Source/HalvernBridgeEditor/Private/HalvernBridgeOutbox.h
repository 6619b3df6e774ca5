#pragma once
// The outbox and sending assets to Halvern: the exported glb files that wait
// for the web app, the export itself, and wearing gear on characters.
//
// The outbox's operations are members of FHalvernBridgeServer (the queue
// lives there); the commands a user gives (send, wear) are members of the
// module. Both are defined in HalvernBridgeOutbox.cpp.
#include "Host/Assets/Object.h"

#include <string>

// The console command that sends assets by path, and its help text.
inline constexpr const char* SendToHalvernCommandName = "Halvern.SendToHalvern";
inline constexpr const char* SendToHalvernHelp =
    "Send assets to Halvern, as Send to Halvern in the Content Browser does: Halvern.SendToHalvern /Game/Folder/Asset "
    "...";

// What an asset is sent as: "character" (Skeletal Mesh), "animation"
// (Animation Sequence) or "mesh" (Static Mesh); empty for any other asset,
// which is not sent.
std::string OutboxKindOf(const host::assets::Object& Asset);

// An object path for a path given by the user: a package path (no ".")
// gets "." and its last element appended, so /Game/A/Hero names /Game/A/Hero.Hero.
std::string ObjectPathOf(const std::string& Path);
