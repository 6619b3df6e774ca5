#pragma once
// The bridge's loopback HTTP endpoint: the listener and its routes, the gate
// every request passes (Host, Origin, CORS, statistics, request log), the JSON
// replies, and the status routes.
#include "HalvernBridgeRig.h"

#include "Host/Assets/AssetRegistry.h"
#include "Host/Core/DateTime.h"
#include "Host/Http/HttpServer.h"
#include "Host/Json/Json.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// An exported glb waiting for the web app to fetch it.
struct FOutboxItem {
    std::string Id{};
    std::string Name{};
    std::string Kind{};  // "character", "animation" or "mesh"
    std::string AssetPath{};
    std::filesystem::path File{};
    std::int64_t Bytes = 0;
    bool bLink = false;
    bool bForLink = false;
    host::DateTime Time = host::DateTime::utc_now();
};

// An import the panel lists among the recent ones.
struct FRecentImport {
    std::string Name;
    std::string AssetPath;
    std::string Kind;  // "animation", "gear", "character" or "asset"
};

struct FImportJob;

class FHalvernBridgeServer {
public:
    using FRequest = host::http::Request;
    using FResponse = host::http::Response;
    using FOnComplete = host::http::Completion;

    FHalvernBridgeServer() = default;
    // Routes and deferred work hold the server's address: it stays where the module made it.
    FHalvernBridgeServer(const FHalvernBridgeServer&) = delete;
    FHalvernBridgeServer& operator=(const FHalvernBridgeServer&) = delete;

    // Opens the listener on 127.0.0.1 at the Port setting and binds the routes.
    // True when running afterwards; false when the port could not be bound.
    bool Start();
    // Unbinds the routes and releases the router. bShuttingDown is true only
    // when the editor module shuts down.
    void Stop(bool bShuttingDown);
    bool IsRunning() const { return Router != nullptr; }
    std::uint32_t GetPort() const { return Port; }

    // The gate, applied to every route where the routes are bound. HandlePreflight
    // answers an OPTIONS request; RefuseIfDisallowed refuses a foreign Host or
    // Origin. Each returns true when it answered.
    bool HandlePreflight(const FRequest& Request, const FOnComplete& OnComplete);
    bool RefuseIfDisallowed(const FRequest& Request, const FOnComplete& OnComplete);
    static void AddCorsHeaders(const std::string& Origin, FResponse& Response);
    static void SendJson(const std::string& Origin, const FOnComplete& OnComplete, std::uint16_t Status,
                         const host::Json& Object);
    static void SendError(const std::string& Origin, const FOnComplete& OnComplete, std::uint16_t Status,
                          const std::string& Message);
    // An empty 204 reply with the CORS headers.
    static void SendNoContent(const std::string& Origin, const FOnComplete& OnComplete);

    // Request statistics, read by the panel and the full-speed upkeep.
    double SecondsSinceLastRequest() const;
    std::int32_t GetRequestsPerSecond() const;
    const std::string& GetLastOrigin() const { return LastOrigin; }

    const std::vector<FOutboxItem>& GetOutbox() const { return Outbox; }
    // Exports each asset that is a Skeletal Mesh, Animation Sequence or
    // Static Mesh to a .glb in the outbox and queues it, replacing an earlier
    // item of the same asset; others are skipped. How many were queued;
    // OutError holds the text of the last failure (untouched when none).
    std::int32_t ExportAssetsToOutbox(const std::vector<host::assets::AssetData>& Assets, std::string& OutError);
    // Marks the item of AssetPath (without regard to case) as the linked
    // asset and every other as not; the Id of the item, or empty.
    std::string MarkLinked(const std::string& AssetPath);
    // Newest first, at most five.
    const std::vector<FRecentImport>& GetRecentImports() const { return RecentImports; }
    std::int32_t GetImportCount() const { return ImportCount; }
    // The folder the outbox's files live in: Saved/HalvernBridge/Outbox, absolute.
    static std::filesystem::path OutboxDir();

    // What work that finishes later (an import's completion) holds instead of
    // the server: it reads as gone once the server, and the module that holds
    // it, have gone.
    std::weak_ptr<FHalvernBridgeServer> GetWeakHandle() const { return Lifetime; }

    const FHalvernRigJob& GetRigJob() const { return RigJob; }
    // Runs the queued Control Rig job: its signed script in the editor's Python.
    void RunRigJob();

private:
    // A route's work. It runs once the gate has admitted the request, and
    // hands exactly one response to OnComplete, now or later.
    using FRouteHandler = void (FHalvernBridgeServer::*)(const FRequest& Request, const FOnComplete& OnComplete);
    struct FRoute {
        const char* Path;
        std::uint32_t Verbs;
        FRouteHandler Handler;
    };
    // The routes in binding order.
    static const FRoute Routes[];

    // Status routes, in this file.
    void HandlePing(const FRequest& Request, const FOnComplete& OnComplete);
    void HandleSkeletons(const FRequest& Request, const FOnComplete& OnComplete);
    void HandleTheme(const FRequest& Request, const FOnComplete& OnComplete);
    void HandleLiveLink(const FRequest& Request, const FOnComplete& OnComplete);
    // HalvernBridgeImport.cpp
    void HandleImport(const FRequest& Request, const FOnComplete& OnComplete);
    void FinishImport(FImportJob Job);
    void HandleControlRig(const FRequest& Request, const FOnComplete& OnComplete);
    // HalvernBridgeOutbox.cpp
    void HandleOutbox(const FRequest& Request, const FOnComplete& OnComplete);
    void FetchOutboxItem(const std::string& Origin, const std::string& Id, const FOnComplete& OnComplete) const;
    void ExportLinkedCharacter(const std::string& Origin, const FOnComplete& OnComplete);
    // Drops every item of the asset path (without regard to case), deleting its file.
    void RemoveOutboxItemsByPath(const std::string& AssetPath);
    // Drops every item of the Id (without regard to case), deleting its file; how many.
    std::int32_t RemoveOutboxItemsById(const std::string& Id);
    void QueueRigJob(const FRequest& Request, const std::string& Origin, const FOnComplete& OnComplete);
    // Ends a job whose start is still pending, so a polling web app sees an end.
    void CancelPendingRigJob();
    // Reports the job's end and removes its files, keeping the last failed script.
    void EndRigJob();

    void BindRoutes();
    // The gate on a request's headers, before its body is read: a foreign Host
    // or Origin (except for a preflight), a declared body above the host's
    // limit, or one the host has no room for now. True when it refused.
    bool RefuseFromHead(const FRequest& Head, host::http::BodyVerdict Verdict, const FOnComplete& Refuse);
    // The Host and Origin checks of RefuseIfDisallowed, without counting.
    bool RefuseIfForeign(const FRequest& Request, const FOnComplete& OnComplete);
    void DeleteOutboxFolderIfEmpty() const;
    void CountAdmittedRequest(const std::string& Origin);

    // Request statistics.
    std::string LastOrigin;
    double LastRequestTime = 0.0;
    std::int32_t WindowCount = 0;
    std::int32_t RequestsPerSecond = 0;
    double WindowStart = 0.0;

    std::vector<FOutboxItem> Outbox;

    std::vector<FRecentImport> RecentImports;
    std::int32_t ImportCount = 0;

    std::shared_ptr<host::http::Router> Router;
    std::vector<host::http::RouteHandle> RouteHandles;
    std::uint32_t Port = 0;

    FHalvernRigJob RigJob;
    // The script of the last failed job, kept for the user; empty when none is.
    std::string KeptRigScript;

    // Owns nothing: it exists so that GetWeakHandle's handles expire with the server.
    std::shared_ptr<FHalvernBridgeServer> Lifetime{this, [](FHalvernBridgeServer*) {}};

    friend class FHalvernBridgeServerTestAccess;
};
