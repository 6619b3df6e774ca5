// libFuzzer target for the two readers of a web page's Live Link bytes: the
// skeleton JSON and the pose records. Every input goes through the bridge's
// real "/livelink" handler, called in-process through its route (no socket),
// in an editor with the default project's Live Link and the bridge:
//
// 1. as pose records, straight through FHalvernPose::ToTransforms: each record
//    gives translation and scale as its floats widened, and as its rotation
//    the quaternion divided by its length, the identity (squares summing
//    below 1e-8) or, when one of its floats is not finite, one with a
//    component that is not a number;
// 2. as a "frame" before any skeleton: 409;
// 3. as a "skeleton": taken (200, the bone count and the subject in the reply)
//    exactly when the body is a JSON object whose "bones" and "parents" are
//    arrays of one length in 1..2048, and then published with that many bones,
//    every parent a bone index or -1, under at most the first 64 characters of
//    its subject; refused (400) otherwise, and then a fixed three-bone
//    skeleton stands in so that the steps below still run;
// 4. as a "frame": 204 only at the skeleton's size, else 409; the input
//    repeated to that size reaches the subject as its conversion;
// 5. as a two-frame "take" of the input repeated: 204, and a sample at a time
//    read from the input publishes unit or identity rotations and finite
//    values wherever both frames' records were finite.
//
// Each input starts from a fresh Live Link source, so a crash replays alone.
#include "EditorConsole.h"
#include "HalvernBridgeSettings.h"
#include "HalvernLiveLink.h"

#include "Host/Core/Project.h"
#include "Host/Editor/DefaultProject.h"
#include "Host/Editor/Editor.h"
#include "Host/Http/HttpServer.h"
#include "Host/Json/Json.h"
#include "Host/LiveLink/LiveLinkClient.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

static_assert(std::endian::native == std::endian::little, "records are read with memcpy here");

constexpr std::size_t MaxBones = 2048;
constexpr std::size_t MaxSubjectCharacters = 64;
constexpr double RotationTolerance = static_cast<double>(1e-8f);

void Check(bool bCondition, const char* What) {
    if (!bCondition) {
        std::fprintf(stderr, "LiveLinkFuzz: %s\n", What);
        std::abort();
    }
}

std::uint16_t FreeLoopbackPort() {
    boost::asio::io_context Io;
    boost::asio::ip::tcp::acceptor Acceptor(Io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return Acceptor.local_endpoint().port();
}

struct FReply {
    std::uint16_t Code = 0;
    std::string Body;
};

// The editor all inputs share, and its "/livelink" route.
class FFuzzEditor {
public:
    static FFuzzEditor& Get() {
        static FFuzzEditor Instance;
        return Instance;
    }

    ~FFuzzEditor() {
        Router.reset();
        Editor->shutdown();
        Editor.reset();
        std::error_code Ignored;
        std::filesystem::remove_all(ProjectDir, Ignored);
    }

    // The route's answer to a POST with these query parameters and body; the
    // handler must take the request and answer it exactly once, at once.
    FReply Post(std::vector<std::pair<std::string, std::string>> Query, std::vector<std::uint8_t> Body) const {
        host::http::Request Request;
        Request.verb = host::http::Verb::Post;
        Request.relative_path = "/livelink";
        Request.query_params = std::move(Query);
        Request.headers = {{"Host", "127.0.0.1:" + std::to_string(Port)},
                           {"Origin", UHalvernBridgeSettings::SiteOrigin}};
        Request.body = std::move(Body);
        FReply Reply;
        int Answers = 0;
        const bool bTaken = Route->handler(Request, [&](std::unique_ptr<host::http::Response> Response) {
            ++Answers;
            Check(Response != nullptr, "the handler answered with no response");
            Reply.Code = Response->code;
            Reply.Body.assign(Response->body.begin(), Response->body.end());
        });
        Check(bTaken && Answers == 1, "the handler did not answer exactly once");
        return Reply;
    }

private:
    FFuzzEditor() {
        std::string Template = (std::filesystem::temp_directory_path() / "halvern-livelink-fuzz.XXXXXX").string();
        Check(mkdtemp(Template.data()) != nullptr, "no temporary folder for the project");
        ProjectDir = Template;
        std::string Error;
        Check(host::create_default_project(ProjectDir, Error), "the default project could not be made");
        // Live Link and the bridge only: no embedded Python in the fuzzer.
        std::filesystem::remove(ProjectDir / (std::string(host::kDefaultProjectName) + ".hproject"));
        Check(host::Project::write_descriptor(ProjectDir, host::kDefaultProjectName, {"LiveLink", "HalvernBridge"}),
              "the project descriptor could not be written");
        Editor = std::make_unique<host::Editor>(host::EditorOptions{.project_dir = ProjectDir, .echo_log = false});
        halvern_editor::register_bridge_plugin(*Editor);
        Check(Editor->open_project(Error), "the project did not open");
        Port = FreeLoopbackPort();
        GetMutableDefault<UHalvernBridgeSettings>()->Port = Port;
        Editor->load_modules();
        Router = host::http::http_server().get_http_router(Port, true);
        Route = Router ? Router->find("/livelink") : nullptr;
        Check(Route != nullptr, "the bridge did not bind /livelink");
    }

    std::filesystem::path ProjectDir;
    std::unique_ptr<host::Editor> Editor;
    std::uint16_t Port = 0;
    std::shared_ptr<host::http::Router> Router;
    const host::http::Router::Route* Route = nullptr;
};

bool SameBits(double Value, float Expected) {
    return std::bit_cast<std::uint64_t>(Value) == std::bit_cast<std::uint64_t>(static_cast<double>(Expected));
}

bool IsUnitOrIdentity(const host::Quat& Rotation) {
    return Rotation == host::Quat::identity() || std::abs(Rotation.size_squared() - 1.0) < 1e-12;
}

bool IsFinite(const host::Vector3& V) { return std::isfinite(V.x) && std::isfinite(V.y) && std::isfinite(V.z); }

bool IsFinite(const host::Quat& Q) {
    return std::isfinite(Q.x) && std::isfinite(Q.y) && std::isfinite(Q.z) && std::isfinite(Q.w);
}

bool HasNaN(const host::Quat& Q) { return std::isnan(Q.x) || std::isnan(Q.y) || std::isnan(Q.z) || std::isnan(Q.w); }

bool IsFiniteRecord(const std::uint8_t* Record) {
    float F[10];
    std::memcpy(F, Record, sizeof F);
    return std::all_of(std::begin(F), std::end(F), [](float Value) { return std::isfinite(Value); });
}

void CheckConverted(const std::uint8_t* Record, const host::Transform& Out) {
    float F[10];
    std::memcpy(F, Record, sizeof F);
    Check(SameBits(Out.translation.x, F[0]) && SameBits(Out.translation.y, F[1]) && SameBits(Out.translation.z, F[2]),
          "a translation is not its floats widened");
    Check(SameBits(Out.scale.x, F[7]) && SameBits(Out.scale.y, F[8]) && SameBits(Out.scale.z, F[9]),
          "a scale is not its floats widened");
    const host::Quat Given{F[3], F[4], F[5], F[6]};
    if (!IsFinite(Given)) {
        Check(HasNaN(Out.rotation), "a rotation with a float that is not finite came out as a number");
    } else if (Given.size_squared() < RotationTolerance) {
        Check(Out.rotation == host::Quat::identity(), "a near-zero rotation is not the identity");
    } else {
        const double Length = std::sqrt(Given.size_squared());
        const host::Quat& R = Out.rotation;
        Check(std::abs(R.x - Given.x / Length) < 1e-12 && std::abs(R.y - Given.y / Length) < 1e-12 &&
                  std::abs(R.z - Given.z / Length) < 1e-12 && std::abs(R.w - Given.w / Length) < 1e-12,
              "a rotation is not its quaternion divided by its length");
    }
}

std::vector<host::Transform> Converted(std::span<const std::uint8_t> Body) {
    std::vector<host::Transform> Out;
    FHalvernPose::ToTransforms(Body, Out);
    Check(Out.size() == Body.size() / FHalvernPose::Bytes, "not one transform per whole record");
    for (std::size_t Index = 0; Index < Out.size(); ++Index) {
        CheckConverted(Body.data() + Index * FHalvernPose::Bytes, Out[Index]);
    }
    return Out;
}

// The input repeated (or cut) to Size bytes; zeros for an empty input.
std::vector<std::uint8_t> Repeated(std::span<const std::uint8_t> Input, std::size_t Size) {
    std::vector<std::uint8_t> Out(Size, 0);
    if (Input.empty()) return Out;
    for (std::size_t Index = 0; Index < Size; ++Index) Out[Index] = Input[Index % Input.size()];
    return Out;
}

// What the skeleton handler must do with a body: the bone count it takes,
// 0 for a refusal, and the subject text the reply echoes.
struct FExpectedSkeleton {
    std::size_t Bones = 0;
    std::string Subject = "Halvern";
};

FExpectedSkeleton ExpectedSkeleton(std::span<const std::uint8_t> Body) {
    FExpectedSkeleton Expected;
    const auto Document = host::parse_json(std::string_view(reinterpret_cast<const char*>(Body.data()), Body.size()));
    if (!Document || !Document->is_object()) return Expected;
    const auto Bones = Document->find("bones");
    const auto Parents = Document->find("parents");
    if (Bones == Document->end() || Parents == Document->end() || !Bones->is_array() || !Parents->is_array()) {
        return Expected;
    }
    if (Bones->empty() || Bones->size() > MaxBones || Parents->size() != Bones->size()) return Expected;
    Expected.Bones = Bones->size();
    const auto Subject = Document->find("subject");
    if (Subject != Document->end() && Subject->is_string()) Expected.Subject = Subject->get<std::string>();
    return Expected;
}

std::size_t Utf8Characters(std::string_view Text) {
    return static_cast<std::size_t>(
        std::count_if(Text.begin(), Text.end(), [](char C) { return (static_cast<unsigned char>(C) & 0xC0) != 0x80; }));
}

const host::livelink::SubjectState* PublishedSubject() {
    const auto Source = FindLiveLinkSource();
    auto* Client = host::livelink::find_client();
    return Source && Client ? Client->find_subject(Source->GetSubjectName()) : nullptr;
}

void CheckTakenSkeleton(const FReply& Reply, const FExpectedSkeleton& Expected) {
    const auto Answer = host::parse_json(Reply.Body);
    Check(Answer && Answer->is_object() && Answer->value("ok", false) &&
              Answer->value("bones", std::size_t{0}) == Expected.Bones &&
              Answer->value("subject", std::string()) == Expected.Subject,
          "the skeleton's reply does not echo its bone count and subject");
    const auto Source = FindLiveLinkSource();
    Check(Source && static_cast<std::size_t>(Source->GetBoneCount()) == Expected.Bones,
          "the source does not have the skeleton's bone count");
    const std::string& Name = Source->GetSubjectName();
    Check(Expected.Subject.compare(0, Name.size(), Name) == 0 && Utf8Characters(Name) <= MaxSubjectCharacters &&
              (Name.size() == Expected.Subject.size() || Utf8Characters(Name) == MaxSubjectCharacters),
          "the subject name is not the subject's first 64 characters");
    const auto* Subject = PublishedSubject();
    Check(Subject != nullptr && Subject->static_data.bone_names.size() == Expected.Bones &&
              Subject->static_data.bone_parents.size() == Expected.Bones && !Subject->latest_frame,
          "the skeleton was not published with its bones");
    const auto Bones = static_cast<std::int32_t>(Expected.Bones);
    for (const std::int32_t Parent : Subject->static_data.bone_parents) {
        Check(Parent >= -1 && Parent < Bones, "a parent is neither a bone nor -1");
    }
}

// Sends the input as the skeleton; the bone count of the skeleton in force
// afterwards (the stand-in's when the input was refused).
std::size_t SendSkeleton(const FFuzzEditor& Editor, std::span<const std::uint8_t> Input) {
    const FExpectedSkeleton Expected = ExpectedSkeleton(Input);
    const FReply Reply = Editor.Post({{"kind", "skeleton"}}, {Input.begin(), Input.end()});
    if (Expected.Bones > 0) {
        Check(Reply.Code == 200, "a well-shaped skeleton was refused");
        CheckTakenSkeleton(Reply, Expected);
        return Expected.Bones;
    }
    Check(Reply.Code == 400, "a malformed skeleton was not refused with 400");
    Check(PublishedSubject() == nullptr && FindLiveLinkSource()->GetBoneCount() == 0,
          "a refused skeleton changed the source");
    const std::string StandIn = R"({"bones":["root","spine","head"],"parents":[-1,0,1]})";
    Check(Editor.Post({{"kind", "skeleton"}}, {StandIn.begin(), StandIn.end()}).Code == 200,
          "the stand-in skeleton was refused");
    return 3;
}

void SendFrames(const FFuzzEditor& Editor, std::span<const std::uint8_t> Input, std::size_t Bones) {
    const std::size_t FrameBytes = Bones * FHalvernPose::Bytes;
    const auto* Subject = PublishedSubject();
    const std::uint64_t Before = Subject->frames_received;
    const FReply AsIs = Editor.Post({{"kind", "frame"}}, {Input.begin(), Input.end()});
    Check(AsIs.Code == (Input.size() == FrameBytes ? 204 : 409), "a frame was not judged by its size alone");

    const std::vector<std::uint8_t> Frame = Repeated(Input, FrameBytes);
    const std::vector<host::Transform> Expected = Converted(Frame);
    Check(Editor.Post({{"kind", "FRAME"}}, Frame).Code == 204, "a frame of the skeleton's size was refused");
    Subject = PublishedSubject();
    Check(Subject->frames_received == Before + (AsIs.Code == 204 ? 2 : 1), "a frame did not reach the subject");
    const auto& Published = Subject->latest_frame->transforms;
    Check(Published.size() == Bones &&
              std::memcmp(Published.data(), Expected.data(), Bones * sizeof(host::Transform)) == 0,
          "the subject's pose is not the frame's conversion");
}

void SendTake(const FFuzzEditor& Editor, std::span<const std::uint8_t> Input, std::size_t Bones) {
    const std::vector<std::uint8_t> Take = Repeated(Input, 2 * Bones * FHalvernPose::Bytes);
    Check(Editor.Post({{"kind", "take"}, {"frames", "2"}, {"fps", "30"}}, Take).Code == 204,
          "a take of two frames was refused");
    const auto Source = FindLiveLinkSource();
    Check(Source->GetTakeFrameCount() == 2, "the source does not hold the take");

    double T = 0.0;
    std::memcpy(&T, Repeated(Input, sizeof T).data(), sizeof T);
    const std::uint64_t Before = PublishedSubject()->frames_received;
    Source->SampleTake(T);
    const auto* Subject = PublishedSubject();
    Check(Subject->frames_received == Before + 1 && Subject->latest_frame->transforms.size() == Bones,
          "a sample of the take was not published");
    for (std::size_t Bone = 0; Bone < Bones; ++Bone) {
        const std::uint8_t* First = Take.data() + Bone * FHalvernPose::Bytes;
        const std::uint8_t* Second = First + Bones * FHalvernPose::Bytes;
        if (!IsFiniteRecord(First) || !IsFiniteRecord(Second)) continue;
        const host::Transform& Sampled = Subject->latest_frame->transforms[Bone];
        Check(IsFinite(Sampled.translation) && IsFinite(Sampled.scale) && IsFinite(Sampled.rotation) &&
                  IsUnitOrIdentity(Sampled.rotation),
              "a sample of finite records is not finite with a unit rotation");
    }
    Source->StopTakePlayback();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const FFuzzEditor& Editor = FFuzzEditor::Get();
    const std::span<const std::uint8_t> Input(Data, Size);
    ResetLiveLinkSource();

    Converted(Input);
    Check(Editor.Post({{"kind", "frame"}}, {Input.begin(), Input.end()}).Code == 409,
          "a frame before any skeleton was not refused with 409");
    const std::size_t Bones = SendSkeleton(Editor, Input);
    SendFrames(Editor, Input, Bones);
    SendTake(Editor, Input, Bones);
    return 0;
}
