// Replies whose body is a file: sent whole from the file as it was when the
// reply was made, over keep-alive connections, to HEAD without the body.
#include "HttpTestFixture.h"
#include "Support/TempDir.h"

#include "Host/Core/Files.h"

#include <cstdint>
#include <string>

namespace {

using host::http::Completion;
using host::http::Request;
using host::http::Response;
using host::http::Verb;
using test::HttpCall;

// Bytes that differ along the file, so that a piece sent twice, skipped or
// out of place shows.
std::string patterned(std::size_t size, std::size_t salt) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4096 + salt) & 0xff);
    return bytes;
}

class HttpFileBodyTest : public http_test::HttpServerTest {
protected:
    void SetUp() override {
        HttpServerTest::SetUp();
        router_->bind_route("/file", Verb::Get | Verb::Head, [this](const Request&, const Completion& done) {
            auto reply = Response::create_from_file(file_, "model/gltf-binary");
            if (!reply) return false;
            // Whatever happens to the file once the reply is made does not
            // change what it sends.
            if (after_reply_made_) after_reply_made_();
            done(std::move(reply));
            return true;
        });
    }

    void write(const std::string& bytes) { ASSERT_TRUE(host::write_file_atomic(file_, bytes)); }

    test::TempDir dir_;
    std::filesystem::path file_ = dir_ / "item.glb";
    std::function<void()> after_reply_made_;
};

TEST_F(HttpFileBodyTest, SendsTheWholeFileWithItsLength) {
    // Larger than the socket's buffers, so that the send waits for the client
    // to read, and empty.
    for (const std::size_t size : {std::size_t{24} << 20, std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(size);
        const std::string bytes = patterned(size, 7);
        write(bytes);
        const auto reply = test::send_request(port_, HttpCall{"GET", "/file", {{"Host", "x"}}, {}}, 60.0);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->header("Content-Type"), "model/gltf-binary");
        EXPECT_EQ(reply->header("Content-Length"), std::to_string(size));
        EXPECT_TRUE(reply->body == bytes) << "the body differs from the file";
    }
}

TEST_F(HttpFileBodyTest, KeepsTheFileAsItWasWhenTheReplyWasMade) {
    const std::string original = patterned(3 << 20, 1);
    write(original);
    const std::string replacement = patterned(1 << 20, 2);
    after_reply_made_ = [&] {
        std::filesystem::remove(file_);
        write(replacement);
    };
    const auto replaced = test::send_request(port_, HttpCall{"GET", "/file", {{"Host", "x"}}, {}}, 60.0);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->header("Content-Length"), std::to_string(original.size()));
    EXPECT_TRUE(replaced->body == original) << "the body is not the file as it was";

    after_reply_made_ = [&] { std::filesystem::remove(file_); };
    const auto deleted = test::send_request(port_, HttpCall{"GET", "/file", {{"Host", "x"}}, {}}, 60.0);
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(deleted->body == replacement) << "the body is not the deleted file's";
}

TEST_F(HttpFileBodyTest, OneConnectionCarriesHeadAndFileRepliesInTurn) {
    const std::string bytes = patterned(5 << 20, 3);
    write(bytes);
    test::HttpConnection connection(port_);
    const auto head = connection.send(HttpCall{"HEAD", "/file", {{"Host", "x"}}, {}});
    ASSERT_TRUE(head);
    EXPECT_EQ(head->header("Content-Length"), std::to_string(bytes.size()));
    EXPECT_EQ(head->body, "");
    // A body sent after the HEAD, or a file reply sent twice, would be read as
    // the next reply.
    for (int round = 0; round < 2; ++round) {
        const auto reply = connection.send(HttpCall{"GET", "/file", {{"Host", "x"}}, {}}, 60.0);
        ASSERT_TRUE(reply) << round;
        EXPECT_TRUE(reply->body == bytes) << round;
    }
}

TEST_F(HttpFileBodyTest, OnlyARegularFileThatOpensMakesAReply) {
    EXPECT_EQ(Response::create_from_file(dir_ / "missing.glb", "model/gltf-binary"), nullptr);
    EXPECT_EQ(Response::create_from_file(dir_.path(), "model/gltf-binary"), nullptr);
    // The route declines when there is no file: the server's 404.
    const auto reply = test::send_request(port_, HttpCall{"GET", "/file", {{"Host", "x"}}, {}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
}

}  // namespace
