#pragma once
// What the HTTP server's tests share: an editor whose server has a router on a
// loopback port the system picked, and a raw client for requests (and misbehaviour) the
// regular test client does not produce.
#include "Support/HttpClient.h"
#include "Support/RawClient.h"
#include "Support/TestEditor.h"

#include "Host/Core/MainLoop.h"
#include "Host/Editor/Editor.h"
#include "Host/Http/HttpServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace http_test {

using test::kWaitSeconds;
using test::serve_until;

inline bool all_connections_closed() {
    return serve_until([] { return host::http::http_server().open_connections() == 0; });
}

// The server needs no project: the folder is never created.
inline host::EditorOptions editor_options() {
    return host::EditorOptions{.project_dir = std::filesystem::temp_directory_path() / "halvern-http-tests-no-project",
                               .echo_log = false};
}

class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        router_ = host::http::http_server().get_http_router(0, true);
        ASSERT_NE(router_, nullptr);
        port_ = router_->port();
        host::http::http_server().start_all_listeners();
    }

    // The router goes before the editor that runs its I/O.
    void TearDown() override { router_.reset(); }

    host::Editor editor_{editor_options()};
    std::shared_ptr<host::http::Router> router_;
    std::uint16_t port_ = 0;
};

using test::RawClient;

}  // namespace http_test
