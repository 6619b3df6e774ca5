/*
 * Builds the list of settings the host shows for the bridge, grouped as Bridge, Import, Security,
 * Live Link and Sequencer link. Each entry pairs a name, a category, a tooltip and, for some, a
 * display name with a pointer to the field it edits, so the host reads and writes these fields in
 * place rather than keeping copies. Port is the only entry given bounds: the host clamps it
 * between MinPort and MaxPort. TargetFolder and TargetSkeleton are exposed through their inner
 * path fields rather than as whole objects.
 */
#include "HalvernBridgeSettings.h"

// A fresh vector is built on every call. Each entry points at a field rather than holding its
// value, so the list is only good for as long as those fields exist. A change the host makes
// through it lands directly in the setting, for example a Port edited to a value above MaxPort is
// stored as MaxPort.
std::vector<host::SettingsProperty> UHalvernBridgeSettings::GetProperties() {
    // Designated initializers must appear in the declaration order of host::SettingsProperty's
    // fields, which is why display_name sits between category and tooltip and the clamp bounds
    // come last. Any field an entry leaves out takes its default, so the entries without clamp_min
    // and clamp_max get whatever those defaults are, and those without display_name get the
    // default display name.
    return {
        {.name = "Port",
         .category = "Bridge",
         .tooltip = "Loopback port the bridge listens on. Halvern's \"Send to Unreal\" uses the same number (Settings "
                    "> Unreal bridge).",
         .value = &Port,
         .clamp_min = MinPort,
         .clamp_max = MaxPort},
        {.name = "bAutoStart",
         .category = "Bridge",
         .tooltip = "Start listening when the editor starts. Off = use Tools > Halvern Bridge > Start.",
         .value = &bAutoStart},
        {.name = "TargetFolder",
         .category = "Import",
         .tooltip = "Content folder that receives imported animations and characters.",
         .value = &TargetFolder.Path},
        {.name = "TargetSkeleton",
         .category = "Import",
         .tooltip = "Skeleton the animations are imported onto. Defaults to the third-person template's SK_Mannequin.",
         .value = &TargetSkeleton.path},
        {.name = "bAddToSequencer",
         .category = "Import",
         .display_name = "Add animations from Halvern to Sequencer",
         .tooltip = "An animation from Halvern goes into the Level Sequence open in Sequencer: on the character "
                    "selected there (or in the\n"
                    "level), on a new row above its Animation track's others, at the playhead. No sequence open or no "
                    "character: imported only.",
         .value = &bAddToSequencer},
        {.name = "bOpenAfterImport",
         .category = "Import",
         .tooltip =
             "Open the imported asset in its editor when the import finishes (not an animation added to Sequencer).",
         .value = &bOpenAfterImport},
        {.name = "bSyncContentBrowser",
         .category = "Import",
         .tooltip = "Select the imported asset in the Content Browser.",
         .value = &bSyncContentBrowser},
        {.name = "AllowedOrigins",
         .category = "Security",
         .tooltip = "Browser origins allowed to talk to the bridge (CORS). Halvern's live site and a local dev server "
                    "are included by default.",
         .value = &AllowedOrigins},
        {.name = "bAllowControlRigs",
         .category = "Security",
         .display_name = "Build Control Rigs sent from Halvern",
         .tooltip = "Let Halvern build Control Rigs here: it sends Python scripts, and the editor runs one only when "
                    "its signature "
                    "checks out against Halvern's key.",
         .value = &bAllowControlRigs},
        {.name = "bFullSpeedWhileStreaming",
         .category = "Live Link",
         .display_name = "Full speed in the background while Halvern streams",
         .tooltip = "Keep the editor at full speed while Halvern streams or a Sequencer section is linked, even when "
                    "another window is in\n"
                    "front: Unreal's \"Use Less CPU when in Background\" is set aside meanwhile and put back after (it "
                    "slows the editor to a\n"
                    "few frames a second behind the browser). Also in the Halvern panel > Advanced.",
         .value = &bFullSpeedWhileStreaming},
        {.name = "bPlayTakes",
         .category = "Live Link",
         .display_name = "Play Halvern's take",
         .tooltip = "Play Halvern's take here, every editor frame (smooth at any frame rate). Off: only the live poses "
                    "Halvern sends, for comparing.",
         .value = &bPlayTakes},
        {.name = "bLinkWholeSection",
         .category = "Sequencer link",
         .display_name = "Halvern works on the whole section",
         .tooltip = "A linked Sequencer section: Halvern works on the whole section (its timeline as long as the "
                    "section, the animation\n"
                    "looping inside it as Sequencer loops it, and targets that move across all of it), and Bake writes "
                    "the whole section.\n"
                    "Off: one loop of the animation, baked as a loop.",
         .value = &bLinkWholeSection},
        {.name = "bLogRequests",
         .category = "Live Link",
         .display_name = "Log every bridge request",
         .tooltip = "Write every request from Halvern to the Output Log (LogHalvernBridge): many a second while Live "
                    "Link streams.",
         .value = &bLogRequests},
    };
}
