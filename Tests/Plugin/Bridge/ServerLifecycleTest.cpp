// Starting and stopping the bridge's listener, the port, and the outbox folder.
#include "Support/TestEditor.h"

#include "Host/Core/Config.h"
#include "Host/Core/Log.h"
#include "Host/Http/HttpServer.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <fstream>

// Pushes straight onto the server's private outbox list, so a test can have a queued item in place
// when Start runs without going through any route.
class FHalvernBridgeServerTestAccess {
public:
    static void QueueOutboxItem(FHalvernBridgeServer& Server, FOutboxItem Item) {
        Server.Outbox.push_back(std::move(Item));
    }
};

namespace {

using test::TempDir;
using test::TestEditor;

// Holds a loopback port the system picks, the way another program would.
class PortHolder {
public:
    // Binding port 0 on the loopback address makes the system choose a free port, and the acceptor
    // keeps that port taken for as long as the holder lives.
    PortHolder() : Acceptor(Io, {boost::asio::ip::make_address("127.0.0.1"), 0}) {}
    std::uint16_t Port() const { return Acceptor.local_endpoint().port(); }

private:
    // Declared before Acceptor because members are built in declaration order and the acceptor's
    // constructor needs this context.
    boost::asio::io_context Io;
    boost::asio::ip::tcp::acceptor Acceptor;
};

// The port that the bridge's port listens on (the tests give every port a stand-in).
std::uint16_t BoundPort(std::uint32_t Port) {
    // Asks the HTTP layer which port is actually bound for the configured one; the narrowing cast
    // assumes the configured value fits in 16 bits.
    return host::http::http_server().bound_port(static_cast<std::uint16_t>(Port));
}

// True only when a reply with status 200 comes back; with nothing listening there is no reply and
// the result is false. The request carries page headers for the allowed origin.
bool Answers(std::uint16_t Port) {
    auto Reply = test::send_request(Port, {"GET", "/ping", test::page_headers(Port, test::kAllowedOrigin), {}}, 3.0);
    return Reply && Reply->status == 200;
}

TEST(ServerLifecycleTest, StartWhileRunningKeepsThePortUntilARestart) {
    TempDir Project;
    TestEditor Editor(Project.path());
    auto& Server = Editor.server();
    ASSERT_TRUE(Server.IsRunning());
    const auto FirstPort = static_cast<std::uint16_t>(Server.GetPort());
    EXPECT_TRUE(Answers(BoundPort(FirstPort)));

    const std::uint16_t SecondPort = FirstPort + 1;
    // Changing the setting while the bridge runs must not move the listener: Start on a running
    // bridge reports success and GetPort still gives the first port.
    GetMutableDefault<UHalvernBridgeSettings>()->Port = SecondPort;
    EXPECT_TRUE(Server.Start());
    EXPECT_EQ(Server.GetPort(), FirstPort);

    // Captures only what is logged from here on, so the stop message is the single bridge line.
    host::LogCapture Log;
    Server.Stop(false);
    EXPECT_FALSE(Server.IsRunning());
    EXPECT_EQ(Server.GetPort(), FirstPort);  // kept after a stop for the menus and the panel
    EXPECT_EQ(Log.texts("LogHalvernBridge"), std::vector<std::string>{"Halvern Bridge stopped."});
    EXPECT_FALSE(Answers(BoundPort(FirstPort)));

    Log.clear();
    Server.Stop(false);  // stopping a stopped bridge does nothing
    EXPECT_TRUE(Log.lines().empty());

    // Only a fresh start after a stop reads the new port setting, and the listening line logs the
    // full loopback address with that port.
    ASSERT_TRUE(Server.Start());
    EXPECT_EQ(Server.GetPort(), SecondPort);
    EXPECT_TRUE(Answers(BoundPort(SecondPort)));
    EXPECT_EQ(Log.texts("LogHalvernBridge"),
              std::vector<std::string>{"Halvern Bridge listening on http://127.0.0.1:" + std::to_string(SecondPort)});
}

TEST(ServerLifecycleTest, PortInUseFailsTheStartAndALaterStartTriesAgain) {
    TempDir Project;
    // Held in a unique_ptr so the port can be released part way through, and created before the
    // editor so the editor's auto start meets a port that is already taken.
    auto Holder = std::make_unique<PortHolder>();
    // Made before the editor so the error from the auto start is captured.
    host::LogCapture Log;
    TestEditor Editor(Project.path(), {.stand_in_port = Holder->Port()});
    auto& Server = Editor.server();
    EXPECT_FALSE(Server.IsRunning());
    // The error names the port that GetPort reports, even though nothing is listening on it.
    EXPECT_TRUE(
        Log.contains("LogHalvernBridge: Error: Could not listen on 127.0.0.1:" + std::to_string(Server.GetPort()) +
                     " (port in use?). Change the port in Editor Preferences > Plugins > Halvern Bridge."));
    EXPECT_TRUE(host::ui::notifications().all().empty());  // the auto start shows no toast

    // A manual start while the port is still taken fails the same way and leaves the bridge
    // stopped.
    EXPECT_FALSE(Server.Start());
    EXPECT_FALSE(Server.IsRunning());

    const std::uint16_t HeldPort = Holder->Port();
    // Releasing the holder frees the port; the next Start tries again and succeeds, so a failed
    // start leaves nothing behind that blocks later attempts.
    Holder.reset();
    EXPECT_TRUE(Server.Start());
    EXPECT_TRUE(Answers(HeldPort));
}

TEST(ServerLifecycleTest, AStoredPortThatIsNoTcpPortFailsTheStartNamingIt) {
    // 70000 is above the largest TCP port 65535, -5 is negative, and 0 would normally let the
    // system pick a port; each one must be refused, with the stored value printed as it stands.
    for (const std::int32_t Stored : {70000, -5, 0}) {
        SCOPED_TRACE(Stored);
        TempDir Project;
        host::LogCapture Log;
        // As a hand-edited settings file holds it.
        TestEditor Editor(Project.path(), {.configure = [Stored](UHalvernBridgeSettings& Settings) {
                              // Writing through the config layer and reloading puts the raw
                              // integer into Port unchecked, as the assert below confirms.
                              host::config()
                                  .get(host::ConfigName::EditorPerProjectUserSettings)
                                  .set_int(Settings.GetConfigSection(), "Port", Stored);
                              Settings.LoadConfig();
                          }});
        ASSERT_EQ(GetDefault<UHalvernBridgeSettings>()->Port, Stored);
        auto& Server = Editor.server();
        EXPECT_FALSE(Server.IsRunning());
        // On failure the bridge's logged lines are printed, to show which message came instead.
        EXPECT_TRUE(Log.contains("LogHalvernBridge: Error: Could not listen on 127.0.0.1:" + std::to_string(Stored) +
                                 " (port in use?). Change the port in Editor Preferences > Plugins > Halvern Bridge."))
            << testing::PrintToString(Log.texts("LogHalvernBridge"));
        EXPECT_FALSE(Server.Start());
        EXPECT_FALSE(Server.IsRunning());
    }
}

TEST(ServerLifecycleTest, StartWithAnEmptyOutboxDeletesTheOutboxFolder) {
    TempDir Project;
    TestEditor Editor(Project.path());
    auto& Server = Editor.server();
    // Stopped first so the next Start runs its outbox cleanup on a folder the test has just
    // filled.
    Server.Stop(false);
    const auto Folder = FHalvernBridgeServer::OutboxDir();
    // The outbox lives under the project's Saved folder, given as an absolute path.
    EXPECT_EQ(Folder, std::filesystem::absolute(Project.path() / "Saved" / "HalvernBridge" / "Outbox"));
    // A file inside a nested folder shows that the deletion is recursive and not limited to the
    // top level.
    std::filesystem::create_directories(Folder / "Nested");
    std::ofstream(Folder / "Nested" / "LEFTOVER.glb") << "glTF";

    ASSERT_TRUE(Server.Start());
    // With no item queued, the whole folder goes, leftovers included.
    EXPECT_FALSE(std::filesystem::exists(Folder));

    Server.Stop(false);
    // This start finds no folder at all and still succeeds.
    ASSERT_TRUE(Server.Start());  // a missing folder is no error
    EXPECT_TRUE(Server.IsRunning());
}

TEST(ServerLifecycleTest, StartWithAQueuedItemKeepsTheOutboxFolder) {
    TempDir Project;
    TestEditor Editor(Project.path());
    auto& Server = Editor.server();
    Server.Stop(false);
    const auto Folder = FHalvernBridgeServer::OutboxDir();
    std::filesystem::create_directories(Folder);
    std::ofstream(Folder / "0123.glb") << "glTF";
    // The item points at the file just written, so the outbox is not empty when Start looks at it.
    FHalvernBridgeServerTestAccess::QueueOutboxItem(Server, FOutboxItem{.Id = "0123", .File = Folder / "0123.glb"});

    ASSERT_TRUE(Server.Start());
    // With an item queued, Start leaves the folder and its file in place.
    EXPECT_TRUE(std::filesystem::exists(Folder / "0123.glb"));
}

}  // namespace
