// vapixcam, the command-line host, run as a program against camsim: what it
// prints, what it keeps to itself (passwords) and how it ends.
#include "../../tools/vapixcam/DisplayAddress.h"

#include <support/CamsimProcess.h>
#include <support/ProcessRunner.h>

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <fstream>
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

namespace {

const std::string kBin = VAPIXCAM_BIN_DIR;
const std::string kVapixcam = kBin + "/vapixcam";
const std::string kModule = kBin + "/Velto.Vapixcam.vdx";

// A hang guard only: every run below ends on its own well before this.
constexpr std::chrono::seconds kRunLimit{120};

bool binariesPresent()
{
    return access(kVapixcam.c_str(), X_OK) == 0 && access(kModule.c_str(), R_OK) == 0 &&
           CamsimProcess::available();
}

#define REQUIRE_BINARIES()                                                                     \
    do {                                                                                       \
        if (!binariesPresent())                                                                \
            GTEST_SKIP() << "vapixcam, camsim or the module is not built in " << kBin;         \
    } while (false)

ProcessResult vapixcam(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), kVapixcam);
    return runProcess(arguments, kRunLimit);
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const std::string::size_type end = text.find('\n', start);
        result.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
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
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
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

// A loopback port on which nothing listens: bound, read back and released.
std::uint16_t closedLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// A loopback port that accepts connections into its backlog and never
// answers; closed when the object goes.
class SilentListener {
public:
    SilentListener()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 16);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { close(fd_); }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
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

// AXIS M1065-LW, firmware 9.10.1 (tests/data/vapix/M1065-LW_9.10.1_topology.txt):
// Properties.Image.Format=jpeg,mjpeg,h264, Audio.Decoder.Format=g711,g726,...
// and the codec tables walked in their order give these lists.
void expectM1065Description(const Json::Value& d, std::uint16_t rtspPort)
{
    EXPECT_EQ(d["connected"], true);
    EXPECT_EQ(d["product"], "M1065-LW");
    EXPECT_EQ(d["firmware"], "9.10.1");
    EXPECT_EQ(d["modelKey"], "M1065-LW#9");
    EXPECT_EQ(d["videoCodecs"], strings({"H264", "MJPEG"}));
    EXPECT_EQ(d["audioCodecs"], strings({"G.726", "G.711"}));
    EXPECT_EQ(d["resolutions"],
              strings({"1920x1080", "1280x960", "1280x720", "1024x768", "1024x576", "800x600",
                       "640x480", "640x360", "352x240", "320x240"}));
    EXPECT_EQ(d["videoChannels"], 1);
    EXPECT_EQ(d["audioSources"], 1);
    EXPECT_EQ(d["inputs"], 1);
    EXPECT_EQ(d["outputs"], 0);
    EXPECT_EQ(d["virtualInputs"], true);
    // The answer holds "CtlQueueing" (with the value false): the flag follows
    // the name, not the value.
    EXPECT_EQ(d["ptzControlQueue"], true);
    EXPECT_EQ(d["rtspPort"], rtspPort);
    EXPECT_EQ(d["rtspOverHttp"], false);
    for (const char* key : {"connected", "product", "firmware", "modelKey", "videoCodecs",
                            "audioCodecs", "resolutions", "videoChannels", "audioSources",
                            "inputs", "outputs", "virtualInputs", "rtspPort", "rtspOverHttp",
                            "opticsSetup", "ptzControlQueue"})
        EXPECT_TRUE(d.isMember(key)) << key;
}

TEST(VapixcamInfo, PrintsTheTopologyOfTheCameraWithEveryAuthenticationScheme)
{
    REQUIRE_BINARIES();
    for (const char* auth : {"digest-md5", "digest-sha256", "basic"}) {
        SCOPED_TRACE(auth);
        CamsimOptions options;
        options.auth = auth;
        CamsimProcess camsim(options);
        const ProcessResult r = vapixcam({"info", camsim.url(), "--timeout", "30"});
        ASSERT_TRUE(r.exited(0)) << r.summary();
        const Json::Value d = parseJson(r.out);
        ASSERT_TRUE(d.isObject()) << r.out;
        expectM1065Description(d, camsim.rtspPort());
        EXPECT_TRUE(ownLines(r.err).empty()) << r.err;
    }
}

// What sets each simulated model apart, as its parameter list states it and
// the topology rules read it: H.265 listed first when present, a resolution
// name the driver does not know (2CIFEXP on 5.x encoders) dropped, no
// VirtualInput group on 5.51, a motorised lens answering the optics probe.
TEST(VapixcamInfo, DescribesEverySimulatedModel)
{
    REQUIRE_BINARIES();
    struct Case {
        const char* model;
        const char* firmware;
        const char* modelKey;
        Json::Value videoCodecs;
        Json::Value resolutions;
        int videoChannels, audioSources, inputs, outputs;
        bool virtualInputs, opticsSetup;
    };
    const Case cases[] = {
        {"M3058-PLVE", "9.80.2", "M3058-PLVE#9", strings({"H265", "H264", "MJPEG"}),
         strings({"2880x2880", "2160x2160", "1920x1920", "1440x1440", "1080x1080", "800x800",
                  "480x480", "2560x1440", "1920x1080", "1280x720", "640x360"}),
         1, 1, 1, 1, true, false},
        {"P3245-LVE", "10.12.182", "P3245-LVE#10", strings({"H265", "H264", "MJPEG"}),
         strings({"1920x1080", "1280x960", "1280x720", "1024x768", "1024x576", "800x600",
                  "640x480", "640x360", "480x360", "320x240"}),
         1, 1, 1, 1, true, true},
        {"P5512", "5.51.7", "P5512#5", strings({"H264", "MJPEG"}),
         strings({"4CIF", "2CIF", "CIF", "QCIF", "704x576", "640x480", "352x288", "320x240",
                  "176x144"}),
         1, 1, 1, 1, false, false},
        {"P7214", "5.51.5", "P7214#5", strings({"H264", "MJPEG"}),
         strings({"4CIF", "2CIF", "CIF", "QCIF", "720x576", "704x576", "704x288", "352x288",
                  "176x144"}),
         4, 4, 4, 4, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        CamsimOptions options;
        options.model = c.model;
        CamsimProcess camsim(options);
        const ProcessResult r = vapixcam({"info", camsim.url(), "--model", c.model});
        ASSERT_TRUE(r.exited(0)) << r.summary();
        const Json::Value d = parseJson(r.out);
        EXPECT_EQ(d["connected"], true);
        EXPECT_EQ(d["product"], c.model);
        EXPECT_EQ(d["firmware"], c.firmware);
        EXPECT_EQ(d["modelKey"], c.modelKey);
        EXPECT_EQ(d["videoCodecs"], c.videoCodecs);
        EXPECT_EQ(d["audioCodecs"], strings({"G.726", "G.711"}));
        EXPECT_EQ(d["resolutions"], c.resolutions);
        EXPECT_EQ(d["videoChannels"], c.videoChannels);
        EXPECT_EQ(d["audioSources"], c.audioSources);
        EXPECT_EQ(d["inputs"], c.inputs);
        EXPECT_EQ(d["outputs"], c.outputs);
        EXPECT_EQ(d["virtualInputs"], c.virtualInputs);
        EXPECT_EQ(d["opticsSetup"], c.opticsSetup);
        EXPECT_EQ(d["rtspPort"], camsim.rtspPort());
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

// --- failures end in one clear line ------------------------------------------

TEST(VapixcamInfo, RejectedCredentialsEndWithOneLineNamingThem)
{
    REQUIRE_BINARIES();
    for (const char* auth : {"digest-md5", "digest-sha256", "basic"}) {
        SCOPED_TRACE(auth);
        CamsimOptions options;
        options.auth = auth;
        CamsimProcess camsim(options);
        const ProcessResult r =
            vapixcam({"info", camsim.url("root", "not-the-password"), "--timeout", "30"});
        EXPECT_TRUE(r.exited(2)) << r.summary();
        EXPECT_TRUE(r.out.empty()) << r.out;
        const std::string expected = "vapixcam: cannot connect to http://127.0.0.1:" +
                                     std::to_string(camsim.httpPort()) +
                                     ": wrong user name or password (code 0x201)";
        EXPECT_EQ(ownLines(r.err), std::vector<std::string>{expected}) << r.err;
    }
}

TEST(VapixcamInfo, UnreachableOrSilentCamerasEndWithOneLineAndTheirExitCode)
{
    REQUIRE_BINARIES();
    SilentListener silent;
    const std::string closed = std::to_string(closedLoopbackPort());
    const std::string quiet = std::to_string(silent.port());
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string line;
    };
    const Case cases[] = {
        {"closed port", {"info", "http://root:pass@127.0.0.1:" + closed}, 2,
         "vapixcam: cannot connect to http://127.0.0.1:" + closed +
             ": connection refused (code 0x101)"},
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

// --- passwords stay out of every output --------------------------------------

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
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        const char* inStdout; // text that stdout must hold, or null
    };
    const Case cases[] = {
        {"help", {"--help"}, 0, "Exit codes:"},
        {"help lists info", {"--help"}, 0, "info"},
        {"help lists sim", {"--help"}, 0, "sim"},
        {"info help", {"info", "--help"}, 0, "--timeout"},
        {"sim help", {"sim", "--help"}, 0, "--camsim"},
        {"no command", {}, 64, nullptr},
        {"unknown command", {"reboot-everything"}, 64, nullptr},
        {"info without address", {"info"}, 64, nullptr},
        {"log level out of range", {"info", "http://root:pass@127.0.0.1:1", "--log-level", "4"}, 64, nullptr},
        {"time-out of zero", {"info", "http://root:pass@127.0.0.1:1", "--timeout", "0"}, 64, nullptr},
        {"time-out not a number", {"info", "http://root:pass@127.0.0.1:1", "--timeout", "soon"}, 64, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r = vapixcam(c.arguments);
        EXPECT_TRUE(r.exited(c.exitCode)) << r.summary();
        if (c.inStdout != nullptr) {
            EXPECT_NE(r.out.find(c.inStdout), std::string::npos) << r.out;
        }
        if (c.exitCode != 0) {
            EXPECT_EQ(ownLines(r.err).size(), 1u) << r.err;
        }
    }
}

TEST(VapixcamCommandLine, ModulesThatCannotServeEndWithOneLine)
{
    REQUIRE_BINARIES();
    namespace fs = std::filesystem;
    // The module alone, without its repository file next to it.
    const fs::path lonely = fs::temp_directory_path() /
                            ("vapixcam-lonely-module-" + std::to_string(getpid()));
    fs::create_directories(lonely);
    fs::copy_file(kModule, lonely / "Velto.Vapixcam.vdx", fs::copy_options::overwrite_existing);
    const std::string notALibrary = std::string(VAPIXCAM_TEST_DATA) + "/vapix/README.md";
    const std::string url = "http://root:pass@127.0.0.1:" + std::to_string(closedLoopbackPort());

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

// --- vapixcam sim --------------------------------------------------------------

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

} // namespace
