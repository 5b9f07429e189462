// vapixcam, the command-line host, run as a program against camsim: what
// info, live, params, set and sim print, what the camera holds afterwards,
// what they keep to themselves (passwords) and how they end.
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
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using TestSupport::CamsimOptions;
using TestSupport::CamsimProcess;
using TestSupport::ProcessResult;
using TestSupport::runProcess;
namespace fs = std::filesystem;

namespace {

const std::string kBin = VAPIXCAM_BIN_DIR;
const std::string kVapixcam = kBin + "/vapixcam";
const std::string kModule = kBin + "/Velto.Vapixcam.vdx";
const char* const kFfprobe = "/usr/bin/ffprobe";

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
    return runProcess(arguments, kRunLimit);
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// The lines vapixcam itself wrote; the rest of stderr is the module's log.
std::vector<std::string> ownLines(const std::string& err)
{
    std::vector<std::string> own;
    for (const std::string& line : lines(err))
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

Json::Value strings(std::initializer_list<const char*> items)
{
    Json::Value list(Json::arrayValue);
    for (const char* item : items)
        list.append(item);
    return list;
}

// A property of a settings document that params prints.
Json::Value property(const Json::Value& document, const std::string& name)
{
    for (const char* list : {"settings", "videoStreamingSettings"})
        for (const Json::Value& group : document[list])
            for (const Json::Value& p : group["properties"])
                if (p["name"].asString() == name)
                    return p;
    return Json::Value();
}

std::string cameraValue(const CamsimProcess& camsim, const std::string& path)
{
    const auto answer = TestSupport::plainHttpRequest(camsim.httpPort(), "GET", "/camsim/state");
    return parseJson(answer.body)["params"]["root." + path].asString();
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

// --- credentials never shown ----------------------------------------------

TEST(DisplayAddress, DropsCredentialsFromEveryAddressForm)
{
    struct Case {
        const char* name;
        const char* connectionString;
        const char* shown;
    };
    const Case cases[] = {
        {"user and password", "http://root:pass@192.168.0.90", "http://192.168.0.90"},
        {"with port", "http://root:S3cr3t-Pw!@127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"https with options", "https://admin:x@cam.example.com:443/?tls-accept-self-signed=1",
         "https://cam.example.com:443/?tls-accept-self-signed=1"},
        {"bracketed ipv6", "http://root:pass@[fe80::1:2]:81", "http://[fe80::1:2]:81"},
        {"percent-encoded password", "http://root:p%40ss%3Aw%2Fd@cam:80", "http://cam:80"},
        {"raw at sign in password", "http://root:p@ss@cam", "http://cam"},
        {"raw slash and colon in password", "http://root:a/b:c@cam:81", "http://cam:81"},
        {"user only", "http://viewer@192.0.2.7", "http://192.0.2.7"},
        {"no credentials", "http://192.0.2.7:80", "http://192.0.2.7:80"},
        {"no scheme", "root:pass@192.0.2.7", "192.0.2.7"},
        {"not an address at all", "camera in the hall", "camera in the hall"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VapixcamCli::displayAddress(c.connectionString), c.shown);
    }
}

// --- info against the simulated camera ---------------------------------------

// What sets each simulated model apart, as its parameter list states it and
// the topology rules read it: H.265 listed first when present, a resolution
// name the driver does not know (2CIFEXP on 5.x encoders) dropped, no
// VirtualInput group on 5.51, a motorised lens answering the optics probe.
// AXIS M1065-LW 9.10.1: tests/data/vapix/M1065-LW_9.10.1_topology.txt. Every
// model's answer holds "CtlQueueing" (with the value false on most): the
// queue flag follows the name, not the value.
TEST(VapixcamInfo, DescribesEverySimulatedModel)
{
    REQUIRE_BINARIES();
    struct Case {
        const char* model;
        const char* firmware;
        Json::Value videoCodecs;
        Json::Value resolutions;
        int videoChannels, outputs;
        bool virtualInputs, opticsSetup;
    };
    const Case cases[] = {
        {"M1065-LW", "9.10.1", strings({"H264", "MJPEG"}),
         strings({"1920x1080", "1280x960", "1280x720", "1024x768", "1024x576", "800x600", "640x480", "640x360", "352x240", "320x240"}),
         1, 0, true, false},
        {"M3058-PLVE", "9.80.2", strings({"H265", "H264", "MJPEG"}),
         strings({"2880x2880", "2160x2160", "1920x1920", "1440x1440", "1080x1080", "800x800", "480x480", "2560x1440", "1920x1080", "1280x720", "640x360"}),
         1, 1, true, false},
        {"P3245-LVE", "10.12.182", strings({"H265", "H264", "MJPEG"}),
         strings({"1920x1080", "1280x960", "1280x720", "1024x768", "1024x576", "800x600", "640x480", "640x360", "480x360", "320x240"}),
         1, 1, true, true},
        {"P5512", "5.51.7", strings({"H264", "MJPEG"}),
         strings({"4CIF", "2CIF", "CIF", "QCIF", "704x576", "640x480", "352x288", "320x240", "176x144"}), 1, 1, false, false},
        {"P7214", "5.51.5", strings({"H264", "MJPEG"}),
         strings({"4CIF", "2CIF", "CIF", "QCIF", "720x576", "704x576", "704x288", "352x288", "176x144"}), 4, 4, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        CamsimOptions options;
        options.model = c.model;
        CamsimProcess camsim(options);
        const ProcessResult r = vapixcam({"info", camsim.url(), "--model", c.model});
        ASSERT_TRUE(r.exited(0)) << r.summary();
        EXPECT_TRUE(ownLines(r.err).empty()) << r.err;
        const Json::Value d = parseJson(r.out);
        EXPECT_EQ(d["connected"], true);
        EXPECT_EQ(d["product"], c.model);
        EXPECT_EQ(d["firmware"], c.firmware);
        EXPECT_EQ(d["modelKey"], std::string(c.model) + "#" + std::string(c.firmware).substr(0, std::string(c.firmware).find('.')));
        EXPECT_EQ(d["videoCodecs"], c.videoCodecs);
        EXPECT_EQ(d["audioCodecs"], strings({"G.726", "G.711"}));
        EXPECT_EQ(d["resolutions"], c.resolutions);
        EXPECT_EQ(d["videoChannels"], c.videoChannels);
        EXPECT_EQ(d["audioSources"], c.videoChannels);
        EXPECT_EQ(d["inputs"], c.videoChannels);
        EXPECT_EQ(d["outputs"], c.outputs);
        EXPECT_EQ(d["virtualInputs"], c.virtualInputs);
        EXPECT_EQ(d["opticsSetup"], c.opticsSetup);
        EXPECT_EQ(d["ptzControlQueue"], true);
        EXPECT_EQ(d["rtspPort"], camsim.rtspPort());
        EXPECT_EQ(d["rtspOverHttp"], false);
    }
}

TEST(VapixcamInfo, EveryAuthenticationSchemeTakesTheRightPasswordOnly)
{
    REQUIRE_BINARIES();
    for (const char* auth : {"digest-md5", "digest-sha256", "basic"}) {
        SCOPED_TRACE(auth);
        CamsimOptions options;
        options.auth = auth;
        CamsimProcess camsim(options);
        const ProcessResult r = vapixcam({"info", camsim.url(), "--timeout", "30"});
        ASSERT_TRUE(r.exited(0)) << r.summary();
        EXPECT_EQ(parseJson(r.out)["product"], "M1065-LW");
        EXPECT_TRUE(ownLines(r.err).empty()) << r.err;

        const ProcessResult wrong = vapixcam({"info", camsim.url("root", "not-the-password"), "--timeout", "30"});
        EXPECT_TRUE(wrong.exited(2)) << wrong.summary();
        EXPECT_TRUE(wrong.out.empty()) << wrong.out;
        EXPECT_EQ(ownLines(wrong.err), std::vector<std::string>{"vapixcam: cannot connect to http://127.0.0.1:" +
                                                                std::to_string(camsim.httpPort()) +
                                                                ": wrong user name or password (code 0x201): "
                                                                "Can't receive device properties: 401.unauthorized"})
            << wrong.err;
    }
}

TEST(VapixcamInfo, OneConnectionAsksForTheTopologyOnceWithCredentials)
{
    REQUIRE_BINARIES();
    CamsimProcess camsim;
    const ProcessResult r = vapixcam({"info", camsim.url()});
    ASSERT_TRUE(r.exited(0)) << r.summary();

    const std::string topology =
        "/axis-cgi/param.cgi?action=list&group=Network.RTSP.Port,Brand.ProdNbr,"
        "Properties.Firmware.Version,AudioSource.NbrOfSources,ImageSource.NbrOfSources,"
        "StreamProfile,Input.NbrOfInputs,Output.NbrOfOutputs,Properties.Image.Format,"
        "Properties.Image.Resolution,Properties.Audio.Decoder.Format,Properties.VirtualInput,"
        "Network.eth0.MACAddress,PTZ.Various";
    const std::string optics = "/axis-cgi/opticssetup.cgi?monitor=poll&source=1";
    int topologyAnswered = 0;
    int challenges = 0;
    // The optics probe (challenged once, then answered) and the topology,
    // which carries the remembered nonce at once.
    EXPECT_EQ(camsim.requests().size(), 3u);
    for (const auto& request : camsim.requests()) {
        SCOPED_TRACE(request.method + " " + request.target);
        EXPECT_EQ(request.method, "GET");
        EXPECT_TRUE(request.target == topology || request.target == optics);
        if (request.status == 401)
            ++challenges;
        if (request.target == topology && request.status == 200) {
            EXPECT_TRUE(request.withAuthorization);
            ++topologyAnswered;
        }
    }
    EXPECT_EQ(topologyAnswered, 1);
    // Digest needs one challenge; the client remembers it for the next request.
    EXPECT_EQ(challenges, 1);
}

TEST(VapixcamInfo, UnreachableOrSilentCamerasEndWithOneLineAndTheirExitCode)
{
    REQUIRE_BINARIES();
    const LoopbackPort silent(true), unused(false);
    const std::string closed = unused.port, quiet = silent.port;
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string line;
    };
    const Case cases[] = {
        {"closed port", {"info", "http://root:pass@127.0.0.1:" + closed}, 2,
         "vapixcam: cannot connect to http://127.0.0.1:" + closed +
             ": connection refused (code 0x101): Can't receive device properties: 111.Connection refused"},
        {"camera that never answers",
         {"info", "http://root:pass@127.0.0.1:" + quiet, "--timeout", "2"}, 3,
         "vapixcam: no answer from http://127.0.0.1:" + quiet + " within 2 s"},
        {"not a connection string", {"info", "camera in the hall"}, 2,
         "vapixcam: cannot connect to camera in the hall: bad address or unknown host "
         "(code 0x100)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r = vapixcam(c.arguments);
        EXPECT_TRUE(r.exited(c.exitCode)) << r.summary();
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(ownLines(r.err), std::vector<std::string>{c.line}) << r.err;
    }
}

TEST(VapixcamInfo, PasswordsNeverReachStdoutOrStderrEvenAtDebugLevel)
{
    REQUIRE_BINARIES();
    struct Case {
        const char* name;
        std::string cameraPassword; // what camsim accepts
        std::string givenPassword;  // what vapixcam is told
        int exitCode;
    };
    const Case cases[] = {
        {"accepted password", "S3cr3t-Pw!", "S3cr3t-Pw!", 0},
        {"accepted password that needs percent-encoding", "p@ss:w/rd%S3cr3t",
         "p@ss:w/rd%S3cr3t", 0},
        {"rejected password", "pass", "S3cr3t-Pw!", 2},
        {"rejected password that needs percent-encoding", "pass", "p@ss:w/rd%S3cr3t", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CamsimOptions options;
        options.password = c.cameraPassword;
        CamsimProcess camsim(options);
        const std::string url = camsim.url("root", c.givenPassword);
        const ProcessResult r = vapixcam({"info", url, "--log-level", "0", "--timeout", "30"});
        EXPECT_TRUE(r.exited(c.exitCode)) << r.summary();
        // The debug log is on, so the check below looks at real output.
        EXPECT_GE(lines(r.err).size(), 3u) << r.err;
        EXPECT_NE(r.err.find("127.0.0.1:" + std::to_string(camsim.httpPort())),
                  std::string::npos)
            << r.err;
        const std::string everything = r.out + r.err;
        for (const std::string& secret :
             {c.givenPassword, TestSupport::encodeUserInfo(c.givenPassword), url}) {
            EXPECT_EQ(everything.find(secret), std::string::npos)
                << "'" << secret << "' printed in:\n" << everything;
        }
    }
}

// --- the command line itself -------------------------------------------------

TEST(VapixcamCommandLine, HelpSucceedsAndMistakesAreUsageErrors)
{
    REQUIRE_BINARIES();
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::vector<const char*> inStdout; // texts that stdout must hold
    };
    const std::string nowhere = "http://root:pass@127.0.0.1:1";
    const Case cases[] = {
        {{"--help"}, 0, {"Exit codes:", "info", "live", "sim"}},
        {{"info", "--help"}, 0, {"--timeout"}},
        {{"sim", "--help"}, 0, {"--camsim"}},
        {{}, 64, {}},
        {{"reboot-everything"}, 64, {}},
        {{"info"}, 64, {}},
        {{"live"}, 64, {}},
        {{"info", nowhere, "--log-level", "4"}, 64, {}},
        {{"info", nowhere, "--timeout", "0"}, 64, {}},
        {{"info", nowhere, "--timeout", "soon"}, 64, {}},
        {{"live", nowhere, "--transport", "sctp"}, 64, {}},
        {{"live", nowhere, "--stream", "2"}, 64, {}},
        {{"live", nowhere, "--seconds", "-1"}, 64, {}},
        {{"live", nowhere, "--timeout", "0"}, 64, {}},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const auto& a : c.arguments)
            name += a + " ";
        SCOPED_TRACE(name);
        const ProcessResult r = vapixcam(c.arguments);
        EXPECT_TRUE(r.exited(c.exitCode)) << r.summary();
        for (const char* text : c.inStdout)
            EXPECT_NE(r.out.find(text), std::string::npos) << text << " not in\n" << r.out;
        if (c.exitCode != 0) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(ownLines(r.err).size(), 1u) << r.err;
        }
    }
}

TEST(VapixcamCommandLine, ModulesThatCannotServeEndWithOneLine)
{
    REQUIRE_BINARIES();
    // The module alone, without its repository file next to it.
    const fs::path lonely = fs::temp_directory_path() /
                            ("vapixcam-lonely-module-" + std::to_string(getpid()));
    fs::create_directories(lonely);
    fs::copy_file(kModule, lonely / "Velto.Vapixcam.vdx", fs::copy_options::overwrite_existing);
    const std::string notALibrary = std::string(VAPIXCAM_TEST_DATA) + "/vapix/README.md";
    const std::string url = "http://root:pass@127.0.0.1:" + LoopbackPort(false).port;

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string linePrefix;
    };
    std::vector<Case> cases = {
        {"missing file", {"info", url, "--module", "/nonexistent/Velto.Vapixcam.vdx"},
         "vapixcam: cannot load module /nonexistent/Velto.Vapixcam.vdx: no such file"},
        {"not a library", {"info", url, "--module", notALibrary},
         "vapixcam: cannot load module " + notALibrary + ": "},
        {"no repository file next to the module",
         {"info", url, "--module", (lonely / "Velto.Vapixcam.vdx").string()},
         "vapixcam: module " + (lonely / "Velto.Vapixcam.vdx").string() + " failed to initialise"},
        {"no device description for the model",
         {"info", url, "--model", "NoSuchModel", "--vendor", "Acme"},
         "vapixcam: the module knows no device for vendor 'Acme', model 'NoSuchModel'"},
    };
    // Any shared library without the three exports will do.
    for (const char* library : {"/lib/x86_64-linux-gnu/libm.so.6", "/lib64/libm.so.6"}) {
        if (access(library, R_OK) == 0) {
            cases.push_back({"library without the exports", {"info", url, "--module", library},
                             std::string("vapixcam: module ") + library +
                                 " does not export initModule"});
            break;
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r = vapixcam(c.arguments);
        EXPECT_TRUE(r.exited(1)) << r.summary();
        const auto own = ownLines(r.err);
        ASSERT_EQ(own.size(), 1u) << r.err;
        EXPECT_EQ(own[0].rfind(c.linePrefix, 0), 0u) << own[0];
    }
    fs::remove_all(lonely);
}

TEST(VapixcamSim, ServesACameraUntilInterruptedAndStopsIt)
{
    REQUIRE_BINARIES();
    TestSupport::ChildProcess sim({kVapixcam, "sim", "--model", "M1065-LW", "--user",
                                   "operator:Sim-Pw-1"});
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
    const std::uint16_t port =
        static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));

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
    const auto answer = TestSupport::plainHttpRequest(port, "GET", "/camsim/requests");
    EXPECT_EQ(answer.status, 0) << answer.body;
}

// --- live ----------------------------------------------------------------------

TEST(VapixcamLive, ReceivesEveryCodecOverEveryTransportAndWritesAPlayableFile)
{
    REQUIRE_BINARIES();
    CamsimProcess camsim;
    TempDirectory temp;

    // AXIS M1065-LW 9.10.1 lists Properties.Image.Format=jpeg,mjpeg,h264.
    struct Case {
        const char* codec;
        const char* transport;
        const char* rawFormat;
    };
    const Case cases[] = {
        {"H264", "tcp", "h264"},   {"H264", "udp", "h264"},   {"H264", "rtspoverhttp", "h264"},
        {"MJPEG", "tcp", "mjpeg"}, {"MJPEG", "udp", "mjpeg"}, {"MJPEG", "rtspoverhttp", "mjpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " over " + c.transport);
        const fs::path out = temp.path / (std::string(c.transport) + "." + c.rawFormat);
        const ProcessResult r = vapixcam({"live", camsim.url(), "--codec", c.codec, "--transport",
                                          c.transport, "--seconds", "3", "--timeout", "30", "--out",
                                          out.string()});
        ASSERT_TRUE(r.exited(0)) << r.summary();
        EXPECT_TRUE(ownLines(r.err).empty()) << r.err;
        const Json::Value j = parseJson(r.out);
        EXPECT_EQ(j["codec"], c.codec);
        EXPECT_EQ(j["transport"], c.transport);
        EXPECT_GT(j["frames"].asUInt64(), 0u);
        EXPECT_GT(j["keyFrames"].asUInt64(), 0u);
        EXPECT_GE(j["frames"].asUInt64(), j["keyFrames"].asUInt64());
        EXPECT_GT(j["bytes"].asUInt64(), j["frames"].asUInt64());
        EXPECT_EQ(j["lostFrames"], 0);
        EXPECT_EQ(j["reconnects"], 0);
        EXPECT_TRUE(j["firstFrameMs"].isIntegral());
        EXPECT_EQ(j["file"], out.string());

        // Every frame of the file decodes without an error line.
        const ProcessResult d = runProcess({kFfprobe, "-v", "error", "-f", c.rawFormat, "-count_frames", "-select_streams", "v:0",
                                            "-show_entries", "stream=nb_read_frames", "-of", "default=noprint_wrappers=1:nokey=1",
                                            out.string()},
                                           kRunLimit);
        EXPECT_TRUE(d.exited(0)) << d.summary();
        EXPECT_EQ(d.err, "") << "decode errors in " << out;
        EXPECT_EQ(d.out, std::to_string(j["framesWritten"].asInt64()) + "\n");
        EXPECT_GT(j["framesWritten"].asInt64(), 0);
    }
}

// camsim answers VAPIX and names GStreamer's RTSP server as its RTSP port;
// that server replays a recorded clip at the camera's media path (it matches
// the path and ignores the query). Every picture of the clip must come out
// of the driver once, in a file that decodes to the same pictures. The clip
// lasts 2 s, then the server ends the session with RTCP BYE; the source
// counts that as one reconnect and reopens the session 10 s later at the
// earliest, so a 6 s reception holds the clip exactly once. The signal-lost
// time of 30 s keeps the end of the clip from being reported as lost signal.
TEST(VapixcamLive, DeliversEveryPictureOfARecordedStreamThroughTheDriver)
{
    REQUIRE_BINARIES();
    const std::string why = TestSupport::whyNoClipServer();
    if (!why.empty())
        GTEST_SKIP() << why;
    TempDirectory temp;
    constexpr int kFrames = 50; // 2 s at 25 frames/s, a key frame every 10 in H.264
    const std::string h264 = (temp.path / "h264.mkv").string();
    const std::string mjpeg = (temp.path / "mjpeg.mkv").string();
    ASSERT_EQ(TestSupport::recordClip("h264", kFrames, h264), "");
    ASSERT_EQ(TestSupport::recordClip("mjpeg", kFrames, mjpeg), "");
    TestSupport::GstClipServer h264Server({"/axis-media/media.amp=h264:" + h264});
    TestSupport::GstClipServer mjpegServer({"/axis-media/media.amp=mjpeg:" + mjpeg});
    ASSERT_NE(h264Server.port(), 0) << h264Server.errors();
    ASSERT_NE(mjpegServer.port(), 0) << mjpegServer.errors();

    struct Case {
        const char* codec;
        const char* transport;
        const TestSupport::GstClipServer* server;
        const std::string* clip;
        const char* rawFormat;
        int keyFrames;
    };
    const Case cases[] = {
        {"H264", "tcp", &h264Server, &h264, "h264", 5},
        {"H264", "udp", &h264Server, &h264, "h264", 5},
        {"MJPEG", "tcp", &mjpegServer, &mjpeg, "mjpeg", kFrames},
        {"MJPEG", "udp", &mjpegServer, &mjpeg, "mjpeg", kFrames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " over " + c.transport);
        CamsimOptions options;
        options.rtsp = false;
        options.params = {"Network.RTSP.Port=" + std::to_string(c.server->port())};
        CamsimProcess camsim(options);
        const fs::path out = temp.path / (std::string(c.codec) + "-" + c.transport + "." + c.rawFormat);
        const ProcessResult r =
            vapixcam({"live", camsim.url(), "--codec", c.codec, "--transport", c.transport, "--seconds", "6",
                      "--signal-lost", "30", "--timeout", "30", "--out", out.string()});
        ASSERT_TRUE(r.exited(0)) << r.summary();
        EXPECT_TRUE(ownLines(r.err).empty()) << r.err;
        const Json::Value j = parseJson(r.out);
        EXPECT_EQ(j["codec"], c.codec);
        EXPECT_EQ(j["transport"], c.transport);
        EXPECT_EQ(j["frames"], kFrames);
        EXPECT_EQ(j["keyFrames"], c.keyFrames);
        EXPECT_EQ(j["framesWritten"], kFrames);
        EXPECT_EQ(j["bytes"].asUInt64(), fs::file_size(out));
        EXPECT_EQ(j["lostFrames"], 0);
        EXPECT_EQ(j["reconnects"], 1);
        EXPECT_EQ(j["signalLost"], 0);
        EXPECT_TRUE(j["firstFrameMs"].isIntegral());

        const auto sent = TestSupport::pictureDigests({"-i", *c.clip});
        ASSERT_EQ(sent.size(), static_cast<std::size_t>(kFrames)) << sent.front();
        EXPECT_EQ(TestSupport::pictureDigests({"-f", c.rawFormat, "-i", out.string()}), sent);
    }
}

TEST(VapixcamLive, EndsWithOneLineWhenNoVideoComes)
{
    REQUIRE_BINARIES();
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* password; // given to vapixcam; the camera's is S3cr3t-Pw
        bool rtsp;            // false: no RTSP port, and the media path answers 503 on HTTP
        int exitCode;
        const char* before;   // vapixcam's one line: before + address + after
        const char* after;    // (the last one may go on)
    };
    const Case cases[] = {
        // The repository's M1065-LW description has one video channel.
        {"a channel the camera does not have", {"--timeout", "20", "--model", "M1065-LW", "--channel", "3"}, "S3cr3t-Pw", true, 1, "",
         " has no video channel 3 stream 0"},
        {"a wrong password", {"--timeout", "20"}, "not-the-password", true, 2, "cannot connect to ",
         ": wrong user name or password (code 0x201): Can't receive device properties: 401.unauthorized"},
        {"no frame within the time-out", {"--timeout", "3", "--log-level", "0"}, "S3cr3t-Pw", false, 3, "no frame from ",
         " channel 0 stream 0 over tcp within 3 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CamsimOptions options;
        options.password = "S3cr3t-Pw";
        options.rtsp = c.rtsp;
        if (!c.rtsp)
            options.faults = {"/axis-media/media.amp=status:503"};
        CamsimProcess camsim(options);
        std::vector<std::string> arguments = {"live", camsim.url("root", c.password)};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProcessResult r = vapixcam(arguments);
        EXPECT_TRUE(r.exited(c.exitCode)) << r.summary();
        EXPECT_EQ(r.out, "");
        const auto own = ownLines(r.err);
        ASSERT_EQ(own.size(), 1u) << r.err;
        const std::string line =
            std::string("vapixcam: ") + c.before + "http://127.0.0.1:" + std::to_string(camsim.httpPort()) + c.after;
        EXPECT_EQ(c.exitCode == 3 ? own[0].substr(0, line.size()) : own[0], line);
        EXPECT_EQ(r.err.find(c.password), std::string::npos) << "the password reached the log";
        EXPECT_EQ(r.err.find("S3cr3t-Pw"), std::string::npos);
    }
}

TEST(VapixcamParams, PrintsWhatTheChannelOrTheDeviceOffers)
{
    REQUIRE_BINARIES();
    const struct {
        const char* model;
        std::vector<std::string> target;
        const char* name;       // a property that must be there
        const char* current;    // its value as text
        const char* absent;     // one that must not
    } cases[] = {
        {"M1065-LW", {}, "fps", "0", "led0lightEnabled"},
        {"M1065-LW", {"--channel", "0", "--stream", "0"}, "resolution", "1920x1080 (16:9)", "sensorCaptureMode"},
        {"P3245-LVE", {}, "led0lightEnabled", "true", "dewarpMode"},
        {"P3245-LVE", {}, "sensorCaptureMode", "1920x1080 (WDR)", "dewarpMode"},
        {"M3058-PLVE", {"--device"}, "dewarpMode", "Overview", "resolution"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.name);
        CamsimOptions options;
        options.model = c.model;
        CamsimProcess camsim(options);
        std::vector<std::string> args{"params", camsim.url(), "--timeout", "30"};
        args.insert(args.end(), c.target.begin(), c.target.end());
        const ProcessResult r = vapixcam(args);
        ASSERT_TRUE(r.exited(0)) << r.summary();
        EXPECT_TRUE(ownLines(r.err).empty()) << r.err;
        const Json::Value document = parseJson(r.out);
        EXPECT_EQ(document["schemaVersion"].asInt(), 1);
        const Json::Value p = property(document, c.name);
        ASSERT_TRUE(p.isObject()) << r.out;
        EXPECT_EQ(p["current"].asString(), c.current);
        EXPECT_TRUE(property(document, c.absent).isNull());
    }
}

TEST(VapixcamParams, TheDeviceOfACameraWithoutFisheyeOffersNothing)
{
    REQUIRE_BINARIES();
    CamsimProcess camsim;
    const ProcessResult r = vapixcam({"params", camsim.url(), "--device"});
    ASSERT_TRUE(r.exited(0)) << r.summary();
    const Json::Value document = parseJson(r.out);
    EXPECT_TRUE(document["settings"].isArray());
    EXPECT_EQ(document["settings"].size(), 0u);
}

TEST(VapixcamSet, ChangesTheCameraAndPrintsTheResult)
{
    REQUIRE_BINARIES();
    const struct {
        const char* model;
        std::vector<std::string> arguments;
        std::vector<std::pair<const char*, const char*>> camera; // parameter -> value afterwards
    } cases[] = {
        {"M1065-LW",
         {"resolution=1280x720 (16:9)", "fps=15"},
         {{"Image.I0.Appearance.Resolution", "1280x720"}, {"Image.I0.Stream.FPS", "15"}}},
        {"M1065-LW", {"textOverlay=Gate 2 north", "textOverlayEnabled=true"},
         {{"Image.I0.Text.String", "Gate 2 north"}, {"Image.I0.Text.TextEnabled", "yes"}}},
        {"M1065-LW", {"imageRotate=180"}, {{"Image.I0.Appearance.Rotation", "180"}}},
        {"M3058-PLVE", {"--device", "dewarpMode=Quad View"}, {{"ImageChannelSet.Selected", "2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        CamsimOptions options;
        options.model = c.model;
        CamsimProcess camsim(options);
        std::vector<std::string> args{"set", camsim.url(), "--timeout", "30"};
        args.insert(args.end(), c.arguments.begin(), c.arguments.end());
        const ProcessResult r = vapixcam(args);
        ASSERT_TRUE(r.exited(0)) << r.summary();
        EXPECT_EQ(r.out, "ApplySettings: 0x000 success\n");
        EXPECT_TRUE(ownLines(r.err).empty()) << r.err;
        for (const auto& [path, value] : c.camera)
            EXPECT_EQ(cameraValue(camsim, path), value) << path;
    }
}

TEST(VapixcamSet, LightOnThenSeenByParams)
{
    REQUIRE_BINARIES();
    CamsimOptions options;
    options.model = "P3245-LVE";
    CamsimProcess camsim(options);
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        const ProcessResult set = vapixcam({"set", camsim.url(), std::string("led0lightState=") + (on ? "true" : "false")});
        ASSERT_TRUE(set.exited(0)) << set.summary();
        const ProcessResult params = vapixcam({"params", camsim.url()});
        ASSERT_TRUE(params.exited(0)) << params.summary();
        EXPECT_EQ(property(parseJson(params.out), "led0lightState")["current"].asBool(), on);
    }
}

TEST(VapixcamSet, FailuresEndWithOneLineAndLeaveTheCameraAsItWas)
{
    REQUIRE_BINARIES();
    const struct {
        std::vector<std::string> settings;
        int exitCode;
        const char* out;
        const char* line;
    } cases[] = {
        // The camera refuses the value (Stream.FPS is 0..30 on this model).
        {{"fps=99"}, 1, "ApplySettings: 0x006 invalid argument\n",
         "vapixcam: applying the settings to video channel 0 stream 0 failed: invalid argument (code 0x006): "
         "vs 0.0 Device refused the update: Error: Error setting 'Image.I0.Stream.FPS' to '99'!, "
         "request: /axis-cgi/operator/param.cgi?action=update&Image.I0.Stream.FPS=99"},
        {{"fps=fast"}, 64, "", "vapixcam: fps takes an integer, got 'fast'"},
        {{"imageMirror=yes"}, 64, "", "vapixcam: imageMirror takes true or false, got 'yes'"},
        {{"fps=10", "zoom=3"}, 1, "",
         "vapixcam: video channel 0 stream 0 offers no setting 'zoom' (vapixcam params lists the settings)"},
        {{"fps"}, 64, "", "vapixcam: a setting is NAME=VALUE, got 'fps'"},
    };
    CamsimProcess camsim;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.front());
        std::vector<std::string> args{"set", camsim.url()};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        const ProcessResult r = vapixcam(args);
        EXPECT_TRUE(r.exited(c.exitCode)) << r.summary();
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(ownLines(r.err), std::vector<std::string>{c.line}) << r.err;
        EXPECT_EQ(cameraValue(camsim, "Image.I0.Stream.FPS"), "0");
    }
}

TEST(VapixcamSet, PasswordsNeverReachTheOutputEvenAtDebugLevel)
{
    REQUIRE_BINARIES();
    CamsimOptions options;
    options.model = "P3245-LVE";
    options.password = "Secret-Pw.4711";
    CamsimProcess camsim(options);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"set", camsim.url(), "--log-level", "0", "led0lightSync=false", "brightness=60"},
             {"params", camsim.url(), "--log-level", "0"},
             {"set", camsim.url("root", "Wrong-Pw.0815"), "--log-level", "0", "brightness=60"}}) {
        SCOPED_TRACE(args.front());
        const ProcessResult r = vapixcam(args);
        EXPECT_EQ(r.out.find("Secret-Pw"), std::string::npos);
        EXPECT_EQ(r.err.find("Secret-Pw"), std::string::npos);
        EXPECT_EQ(r.err.find("Wrong-Pw"), std::string::npos);
        EXPECT_FALSE(r.timedOut);
    }
    EXPECT_EQ(cameraValue(camsim, "ImageSource.I0.Sensor.Brightness"), "60");
}

} // namespace
