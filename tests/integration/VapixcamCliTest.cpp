// vapixcam, the command-line host, run as a program against camsim: one row
// per command and outcome (success, refusal by the camera, unreachable
// camera, bad arguments, a module that cannot serve), each checked for its
// exit code, its output, its one line on stderr, what the camera holds
// afterwards and that no password is ever printed, even at debug level.
#include "../../tools/vapixcam/DisplayAddress.h"

#include <support/CamsimProcess.h>
#include <support/GstClipServer.h>
#include <support/ProcessRunner.h>

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using TestSupport::CamsimOptions;
using TestSupport::CamsimProcess;
using TestSupport::ProcessResult;
namespace fs = std::filesystem;

namespace {

// The tools of the plain build, also when the tests themselves run sanitized.
const std::string kBin = CamsimProcess::toolsDirectory();
const std::string kVapixcam = kBin + "/vapixcam";
const std::string kModule = kBin + "/Velto.Vapixcam.vdx";
const char* const kPassword = "p@ss:w/rd%S3cr3t"; // the camera's; needs percent-encoding
const char* const kWrongPassword = "Wrong-Pw.0815";

// A hang guard only: every run below ends on its own well before this.
constexpr std::chrono::seconds kRunLimit{120};

#define REQUIRE_BINARIES()                                                                                 \
    do {                                                                                                   \
        if (access(kVapixcam.c_str(), X_OK) != 0 || access(kModule.c_str(), R_OK) != 0 ||                  \
            !CamsimProcess::available())                                                                   \
            GTEST_SKIP() << "vapixcam, camsim or the module is not built in " << kBin;                     \
    } while (false)

ProcessResult vapixcam(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), kVapixcam);
    return TestSupport::runProcess(arguments, kRunLimit);
}

// The lines vapixcam itself wrote; the rest of stderr is the module's log.
std::vector<std::string> ownLines(const std::string& err)
{
    std::vector<std::string> own;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("vapixcam: ", 0) == 0)
            own.push_back(line);
    return own;
}

Json::Value parseJson(const std::string& text)
{
    Json::Value root;
    std::string errors;
    std::istringstream in(text);
    if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &root, &errors))
        ADD_FAILURE() << "not JSON (" << errors << "):\n" << text;
    return root;
}

std::string compact(const Json::Value& value)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

// The current value of a property of a settings document that params prints.
std::string property(const Json::Value& document, const std::string& name)
{
    for (const char* list : {"settings", "videoStreamingSettings"})
        for (const Json::Value& group : document[list])
            for (const Json::Value& p : group["properties"])
                if (p["name"].asString() == name)
                    return p["current"].asString();
    return "absent";
}

std::string cameraValue(const CamsimProcess& camsim, const std::string& path)
{
    const auto answer = TestSupport::plainHttpRequest(camsim.httpPort(), "GET", "/camsim/state");
    return parseJson(answer.body)["params"]["root." + path].asString();
}

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A loopback port: bound, read back; listening (accepting into its backlog,
// never answering) or released again.
class LoopbackPort {
public:
    explicit LoopbackPort(bool listening)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port = std::to_string(ntohs(address.sin_port));
        if (listening) {
            listen(fd_, 16);
        } else {
            close(fd_);
            fd_ = -1;
        }
    }
    ~LoopbackPort()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    std::string port;

private:
    int fd_ = -1;
};

struct TempDirectory {
    fs::path path = fs::temp_directory_path() / ("vapixcam-cli-" + std::to_string(getpid()));
    TempDirectory() { fs::create_directories(path); }
    ~TempDirectory()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

} // namespace

TEST(DisplayAddress, DropsCredentialsFromEveryAddressForm)
{
    const struct {
        const char* connectionString;
        const char* shown;
    } cases[] = {
        {"https://admin:x@cam.example.com:443/?tls-accept-self-signed=1",
         "https://cam.example.com:443/?tls-accept-self-signed=1"},
        {"http://root:pass@[fe80::1:2]:81", "http://[fe80::1:2]:81"},
        {"http://root:p%40ss%3Aw%2Fd@cam:80", "http://cam:80"},
        {"http://root:p@ss@cam", "http://cam"},
        {"http://root:a/b:c@cam:81", "http://cam:81"},
        {"http://viewer@192.0.2.7", "http://192.0.2.7"},
        {"root:pass@192.0.2.7", "192.0.2.7"},
        {"camera in the hall", "camera in the hall"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connectionString);
        EXPECT_EQ(VapixcamCli::displayAddress(c.connectionString), c.shown);
    }
}

// In arguments, expected output and lines: {url} is the camera's address with
// its password, {wrong} the same with a wrong one, {http} the address as
// vapixcam shows it, {closed} a port nobody listens on, {silent} one that
// accepts and never answers, {rtsp} camsim's RTSP port.
TEST(VapixcamCli, EveryCommandAndOutcome)
{
    REQUIRE_BINARIES();
    const LoopbackPort silent(true), unused(false);
    const char* const kAnyLine = "vapixcam: ";
    struct Case {
        const char* name;
        std::optional<CamsimOptions> camera; // none: no camera started
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;                      // exact stdout ("*text": holds text), unless json or properties are given
        std::vector<std::pair<const char*, std::string>> json;       // member -> compact JSON
        std::vector<std::pair<const char*, const char*>> properties; // params' property -> current value
        const char* line;                     // the start of vapixcam's one line on stderr; nullptr: none
        std::vector<std::pair<const char*, const char*>> cameraAfter; // parameter -> value
    };
    auto camera = [](const char* model, const char* auth = "", bool rtsp = true) {
        CamsimOptions o;
        o.model = model;
        o.auth = auth;
        o.password = kPassword;
        o.rtsp = rtsp;
        if (!rtsp)
            o.faults = {"/axis-media/media.amp=status:503"};
        return std::optional<CamsimOptions>(o);
    };
    const Case cases[] = {
        // info
        {"info, digest", camera("M1065-LW"), {"info", "{url}", "--log-level", "0"}, 0, "",
         {{"product", "\"M1065-LW\""}, {"firmware", "\"9.10.1\""}, {"modelKey", "\"M1065-LW#9\""},
          {"videoCodecs", "[\"H264\",\"MJPEG\"]"}, {"audioCodecs", "[\"G.726\",\"G.711\"]"},
          {"resolutions", "[\"1920x1080\",\"1280x960\",\"1280x720\",\"1024x768\",\"1024x576\",\"800x600\","
                          "\"640x480\",\"640x360\",\"352x240\",\"320x240\"]"},
          {"videoChannels", "1"}, {"outputs", "0"}, {"virtualInputs", "true"}, {"opticsSetup", "false"},
          {"ptzControlQueue", "true"}, {"rtspPort", "{rtsp}"}, {"rtspOverHttp", "false"}},
         {}, nullptr, {}},
        {"info, digest SHA-256, H.265 and a motorised lens", camera("P3245-LVE", "digest-sha256"), {"info", "{url}"},
         0, "", {{"videoCodecs", "[\"H265\",\"H264\",\"MJPEG\"]"}, {"opticsSetup", "true"}}, {}, nullptr, {}},
        {"info, wrong password", camera("M1065-LW", "basic"), {"info", "{wrong}", "--log-level", "0"}, 2, "", {}, {},
         "vapixcam: cannot connect to {http}: wrong user name or password (code 0x201): "
         "Can't receive device properties: 401.unauthorized", {}},
        {"info, closed port", std::nullopt, {"info", "http://root:pass@127.0.0.1:{closed}"}, 2, "", {}, {},
         "vapixcam: cannot connect to http://127.0.0.1:{closed}: connection refused (code 0x101)", {}},
        {"info, camera that never answers", std::nullopt,
         {"info", "http://root:pass@127.0.0.1:{silent}", "--timeout", "2"}, 3, "", {}, {},
         "vapixcam: no answer from http://127.0.0.1:{silent} within 2 s", {}},
        {"info, not a connection string", std::nullopt, {"info", "camera in the hall"}, 2, "", {}, {},
         "vapixcam: cannot connect to camera in the hall: bad address or unknown host (code 0x100)", {}},
        // live
        {"live through the HTTP tunnel", camera("M1065-LW"),
         {"live", "{url}", "--transport", "rtspoverhttp", "--seconds", "2", "--timeout", "30"}, 0, "",
         {{"codec", "\"H264\""}, {"transport", "\"rtspoverhttp\""}, {"lostFrames", "0"}, {"reconnects", "0"}}, {},
         nullptr, {}},
        {"live, a channel the camera does not have", camera("M1065-LW"),
         {"live", "{url}", "--model", "M1065-LW", "--channel", "3"}, 1, "", {}, {},
         "vapixcam: {http} has no video channel 3 stream 0", {}},
        {"live, no frame within the time-out", camera("M1065-LW", "", false),
         {"live", "{url}", "--timeout", "3", "--log-level", "0"}, 3, "", {}, {},
         "vapixcam: no frame from {http} channel 0 stream 0 over tcp within 3 s", {}},
        // params
        {"params of a stream", camera("M1065-LW"), {"params", "{url}", "--channel", "0", "--stream", "0"}, 0, "", {},
         {{"resolution", "1920x1080 (16:9)"}, {"fps", "0"}, {"dewarpMode", "absent"}}, nullptr, {}},
        {"params of a fisheye device", camera("M3058-PLVE"), {"params", "{url}", "--device"}, 0, "", {},
         {{"dewarpMode", "Overview"}, {"resolution", "absent"}}, nullptr, {}},
        // set
        {"set a stream", camera("M1065-LW"),
         {"set", "{url}", "resolution=1280x720 (16:9)", "fps=15", "textOverlay=Gate 2 north"}, 0,
         "ApplySettings: 0x000 success\n", {}, {}, nullptr,
         {{"Image.I0.Appearance.Resolution", "1280x720"}, {"Image.I0.Stream.FPS", "15"},
          {"Image.I0.Text.String", "Gate 2 north"}}},
        {"set the device", camera("M3058-PLVE"), {"set", "{url}", "--device", "dewarpMode=Quad View"}, 0,
         "ApplySettings: 0x000 success\n", {}, {}, nullptr, {{"ImageChannelSet.Selected", "2"}}},
        {"set the light and the sensor, debug log", camera("P3245-LVE"),
         {"set", "{url}", "--log-level", "0", "led0lightSync=false", "brightness=60"}, 0,
         "ApplySettings: 0x000 success\n", {}, {}, nullptr, {{"ImageSource.I0.Sensor.Brightness", "60"}}},
        {"set, refused by the camera", camera("M1065-LW"), {"set", "{url}", "fps=99"}, 1,
         "ApplySettings: 0x006 invalid argument\n", {}, {},
         "vapixcam: applying the settings to video channel 0 stream 0 failed: invalid argument (code 0x006): "
         "vs 0.0 Device refused the update: Error: Error setting 'Image.I0.Stream.FPS' to '99'!",
         {{"Image.I0.Stream.FPS", "0"}}},
        {"set, a setting the stream lacks", camera("M1065-LW"), {"set", "{url}", "fps=10", "zoom=3"}, 1, "", {}, {},
         "vapixcam: video channel 0 stream 0 offers no setting 'zoom' (vapixcam params lists the settings)",
         {{"Image.I0.Stream.FPS", "0"}}},
        {"set, wrong password", camera("M1065-LW"), {"set", "{wrong}", "--log-level", "0", "fps=10"}, 2, "", {}, {},
         "vapixcam: cannot connect to {http}: wrong user name or password (code 0x201)", {}},
        // describe and defaults
        {"describe, debug log", camera("M1065-LW"), {"describe", "{url}", "--log-level", "0"}, 0, "",
         {{"brand", "\"Axis\""}, {"model", "\"generic\""}, {"macaddress", "\"AC:CC:12:34:56:78\""},
          {"audioSources", "{\"count\":1}"},
          {"ioDevices", "{\"items\":[{\"rayCount\":1,\"relatedChannel\":0},"
                        "{\"rayCount\":0,\"relatedChannel\":0,\"relayCount\":32}]}"}},
         {}, nullptr, {}},
        {"describe, wrong password", camera("M1065-LW", "basic"), {"describe", "{wrong}"}, 2, "", {}, {},
         "vapixcam: cannot describe the camera: wrong user name or password (code 0x201)", {}},
        {"defaults", camera("M1065-LW"), {"defaults", "{url}"}, 0, "", {{"brand", "\"Axis\""}}, {}, nullptr,
         {{"StreamProfile.S2.Name", "Profile101"}, {"Image.I0.MPEG.PCount", "31"}}},
        // recordings and play
        {"recordings in an interval without any", camera("M1065-LW"),
         {"recordings", "{url}", "--from", "2020-01-01T00:00:00Z", "--to", "2020-01-02T00:00:00.5Z"}, 0, "",
         {{"recordings", "[]"},
          {"sources", "[{\"id\":\"0.SD_DISK\",\"name\":\"Axis Recording\",\"tracks\":[\"Video track\",\"Audio "
                      "track\"]},{\"id\":\"0.NetworkShare\",\"name\":\"Axis Recording\",\"tracks\":[\"Video "
                      "track\",\"Audio track\"]}]"}},
         {}, nullptr, {}},
        {"recordings of a source the camera lacks", camera("M1065-LW"),
         {"recordings", "{url}", "--source", "1.SD_DISK", "--from", "2020-01-01T00:00:00Z", "--to",
          "2020-01-02T00:00:00Z"},
         1, "", {}, {}, "vapixcam: {http} has no storage source 1.SD_DISK", {}},
        {"play after the last recording", camera("M1065-LW"),
         {"play", "{url}", "--source", "0.SD_DISK", "--from", "2100-01-01T00:00:00Z"}, 1, "", {}, {},
         "vapixcam: playing 0.SD_DISK from 2100-01-01T00:00:00Z failed: not found on the camera (code 0x203)", {}},
        {"recordings, not a UTC time", std::nullopt,
         {"recordings", "http://127.0.0.1:1", "--from", "yesterday", "--to", "2020-01-02T00:00:00Z"}, 64, "", {}, {},
         "vapixcam: --from yesterday is not a UTC time such as 2024-06-21T07:17:25Z", {}},
        // the command line itself
        {"help", std::nullopt, {"--help"}, 0, "*Exit codes:", {}, {}, nullptr, {}},
        {"no command", std::nullopt, {}, 64, "", {}, {}, kAnyLine, {}},
        {"unknown command", std::nullopt, {"reboot-everything"}, 64, "", {}, {}, kAnyLine, {}},
        {"no address", std::nullopt, {"info"}, 64, "", {}, {}, kAnyLine, {}},
        {"time-out of 0", std::nullopt, {"info", "http://127.0.0.1:1", "--timeout", "0"}, 64, "", {}, {}, kAnyLine,
         {}},
        {"unknown transport", std::nullopt, {"live", "http://127.0.0.1:1", "--transport", "sctp"}, 64, "", {}, {},
         kAnyLine, {}},
        {"setting without a value", std::nullopt, {"set", "http://127.0.0.1:1", "fps"}, 64, "", {}, {},
         "vapixcam: a setting is NAME=VALUE, got 'fps'", {}},
        {"no such module", std::nullopt,
         {"info", "http://127.0.0.1:{closed}", "--module", "/nonexistent/Velto.Vapixcam.vdx"}, 1, "", {}, {},
         "vapixcam: cannot load module /nonexistent/Velto.Vapixcam.vdx: no such file", {}},
        {"no device for the model", std::nullopt,
         {"info", "http://127.0.0.1:{closed}", "--model", "NoSuchModel", "--vendor", "Acme"}, 1, "", {}, {},
         "vapixcam: the module knows no device for vendor 'Acme', model 'NoSuchModel'", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CamsimProcess> camsim;
        if (c.camera)
            camsim = std::make_unique<CamsimProcess>(*c.camera);
        auto expand = [&](std::string text) {
            if (camsim) {
                replaceAll(text, "{url}", camsim->url());
                replaceAll(text, "{wrong}", camsim->url("root", kWrongPassword));
                replaceAll(text, "{http}", "http://127.0.0.1:" + std::to_string(camsim->httpPort()));
                replaceAll(text, "{rtsp}", std::to_string(camsim->rtspPort()));
            }
            replaceAll(text, "{closed}", unused.port);
            replaceAll(text, "{silent}", silent.port);
            return text;
        };
        std::vector<std::string> arguments;
        for (const auto& a : c.arguments)
            arguments.push_back(expand(a));
        const ProcessResult r = vapixcam(arguments);
        EXPECT_TRUE(r.exited(c.exitCode)) << r.summary();

        if (!c.json.empty() || !c.properties.empty()) {
            const Json::Value document = parseJson(r.out);
            for (const auto& [member, value] : c.json)
                EXPECT_EQ(compact(document[member]), expand(value)) << member;
            for (const auto& [name, value] : c.properties)
                EXPECT_EQ(property(document, name), value) << name;
        } else if (c.out.rfind("*", 0) == 0) {
            EXPECT_NE(r.out.find(c.out.substr(1)), std::string::npos) << r.out;
        } else if (c.exitCode != 0 || !c.out.empty()) {
            EXPECT_EQ(r.out, c.out);
        }
        const auto own = ownLines(r.err);
        if (c.line) {
            ASSERT_EQ(own.size(), 1u) << r.err;
            EXPECT_EQ(own[0].rfind(expand(c.line), 0), 0u) << own[0];
        } else {
            EXPECT_TRUE(own.empty()) << r.err;
        }
        for (const auto& [path, value] : c.cameraAfter)
            EXPECT_EQ(cameraValue(*camsim, path), value) << path;

        const std::string everything = r.out + r.err;
        for (const std::string& secret : {std::string(kPassword), TestSupport::encodeUserInfo(kPassword),
                                          std::string(kWrongPassword), camsim ? camsim->url() : kWrongPassword})
            EXPECT_EQ(everything.find(secret), std::string::npos) << "'" << secret << "' printed in:\n" << everything;
    }
}

TEST(VapixcamSim, ServesACameraUntilInterruptedAndStopsIt)
{
    REQUIRE_BINARIES();
    TestSupport::ChildProcess sim({kVapixcam, "sim", "--model", "M1065-LW", "--user", "operator:Sim-Pw-1"});
    std::string line;
    std::string printed;
    std::string url;
    while (url.empty() && sim.readLine(line, std::chrono::seconds(60))) {
        printed += line + "\n";
        const std::string marker = "vapixcam info ";
        const auto at = line.find(marker);
        if (at != std::string::npos && line.find("http://") != std::string::npos)
            url = line.substr(at + marker.size());
    }
    ASSERT_FALSE(url.empty()) << printed << sim.stderrText();
    EXPECT_EQ(url.rfind("http://operator:Sim-Pw-1@127.0.0.1:", 0), 0u) << url;
    const std::uint16_t port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));

    const ProcessResult info = vapixcam({"info", url});
    ASSERT_TRUE(info.exited(0)) << info.summary();
    EXPECT_EQ(parseJson(info.out)["product"], "M1065-LW");

    sim.signal(SIGINT);
    int status = 0;
    ASSERT_TRUE(sim.wait(std::chrono::seconds(60), status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string rest;
    sim.readAll(rest, std::chrono::seconds(5));
    EXPECT_NE(rest.find("camsim stopped."), std::string::npos) << rest;
    // camsim went with it: nothing answers on its port any more.
    EXPECT_EQ(TestSupport::plainHttpRequest(port, "GET", "/camsim/requests").status, 0);
}

// camsim answers VAPIX and names GStreamer's RTSP server as its RTSP port;
// that server replays a recorded clip at the camera's media path (it matches
// the path and ignores the query). The clip lasts 2 s, then the server ends
// the session with RTCP BYE: a clean end, so the source opens the next
// session at once and the clip plays again. Every picture must come out of
// the driver in order, in a file that decodes to the clip's pictures played
// one or more times over, with no picture lost at the joins.
TEST(VapixcamLive, DeliversEveryPictureOfARecordedStreamThroughTheDriver)
{
    REQUIRE_BINARIES();
    const std::string why = TestSupport::whyNoClipServer();
    if (!why.empty())
        GTEST_SKIP() << why;
    TempDirectory temp;
    constexpr int kFrames = 50; // 2 s at 25 frames/s, a key frame every 10 in H.264
    const struct {
        const char* codec;
        const char* clipCodec;
        const char* transport;
        const char* rawFormat;
        int keyFrames;
    } cases[] = {
        {"H264", "h264", "udp", "h264", 5},
        {"MJPEG", "mjpeg", "tcp", "mjpeg", kFrames},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " over " + c.transport);
        const std::string clip = (temp.path / (std::string(c.clipCodec) + ".mkv")).string();
        ASSERT_EQ(TestSupport::recordClip(c.clipCodec, kFrames, clip), "");
        TestSupport::GstClipServer server({"/axis-media/media.amp=" + std::string(c.clipCodec) + ":" + clip});
        ASSERT_NE(server.port(), 0) << server.errors();
        CamsimOptions options;
        options.rtsp = false;
        options.params = {"Network.RTSP.Port=" + std::to_string(server.port())};
        CamsimProcess camsim(options);
        const fs::path out = temp.path / (std::string(c.codec) + "." + c.rawFormat);
        const ProcessResult r =
            vapixcam({"live", camsim.url(), "--codec", c.codec, "--transport", c.transport, "--seconds", "5",
                      "--signal-lost", "30", "--timeout", "30", "--out", out.string()});
        ASSERT_TRUE(r.exited(0)) << r.summary();
        EXPECT_TRUE(ownLines(r.err).empty()) << r.err;
        const Json::Value j = parseJson(r.out);
        const int frames = j["frames"].asInt();
        EXPECT_GT(frames, kFrames) << "the clip did not play again after the server's BYE";
        EXPECT_EQ(j["framesWritten"], frames);
        EXPECT_EQ(j["bytes"].asUInt64(), fs::file_size(out));
        EXPECT_EQ(j["lostFrames"], 0);
        EXPECT_GE(j["reconnects"].asInt(), 1);
        EXPECT_EQ(j["signalLost"], 0);

        const auto sent = TestSupport::pictureDigests({"-i", clip});
        ASSERT_EQ(sent.size(), static_cast<std::size_t>(kFrames)) << sent.front();
        const auto received = TestSupport::pictureDigests({"-f", c.rawFormat, "-i", out.string()});
        ASSERT_EQ(received.size(), static_cast<std::size_t>(frames));
        int keyFrames = 0;
        for (std::size_t i = 0; i < received.size(); ++i) {
            EXPECT_EQ(received[i], sent[i % kFrames]) << "picture " << i;
            keyFrames += (i % kFrames) % (kFrames / c.keyFrames) == 0 ? 1 : 0;
        }
        EXPECT_EQ(j["keyFrames"], keyFrames);
    }
}
