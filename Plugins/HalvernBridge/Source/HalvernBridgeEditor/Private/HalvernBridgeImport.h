#pragma once
// The "/import" route's data: what one request asks for, the components that
// wait for a re-imported character, the job that travels from the request to
// the end of the import, and the recent imports the panel lists.
#include "HalvernBridgeServer.h"

#include "Host/Assets/Assets.h"
#include "Host/Interchange/Pipeline.h"
#include "Host/World/Components.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The package metadata key under which a character imported from Halvern
// keeps its character extras, written back when it is sent.
inline constexpr const char* CharacterExtrasKey = "HalvernCharacter";

// A component that showed a mesh about to be replaced by an import.
struct FHeldComponent {
    std::weak_ptr<host::world::SkeletalMeshComponent> Component;
    std::weak_ptr<host::world::SkeletalMeshComponent> Leader;
    std::weak_ptr<host::assets::SkeletalMesh> OldMesh;
};

// One import, from the request to its reply.
struct FImportJob {
    // Reads as gone once the module has shut down.
    std::weak_ptr<FHalvernBridgeServer> Server;
    std::string Origin;
    host::http::Completion OnComplete;
    std::string Name;
    bool bRootMotion = false;
    bool bOpenAfterImport = false;
    bool bSyncContentBrowser = false;
    std::shared_ptr<host::interchange::GenericAssetsPipeline> Pipeline;
    bool bGear = false;
    // A character's extras, from the importer's reading of the file.
    std::string Extras;
    std::shared_ptr<std::vector<FHeldComponent>> Held;
    std::vector<std::weak_ptr<host::assets::Object>> Imported;
    // The importer's first error as it logged it; empty when it gave none.
    std::string FirstProblem;
};

// The name an import's asset gets: trimmed, every character other than a
// letter, digit, "_" or "-" made "_", "HalvernAnim" when nothing is left,
// at most 80 characters.
std::string SanitizeImportName(std::string_view Name);
// The same cleaning with another fallback name and length.
std::string SanitizeAssetName(std::string_view Name, std::string_view Fallback, std::size_t MaxCharacters);

// Saved/HalvernBridge: where received files wait for the importer.
std::filesystem::path ImportTempDir();
