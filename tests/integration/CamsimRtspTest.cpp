// camsim's RTSP server read by ffprobe, a client nobody here wrote: over
// TCP, UDP and the RTSP over HTTP(S) tunnel, for H.264, H.265, JPEG and
// G.711 audio, ffprobe finds the codec and picture size asked for and
// decodes frames without an error line. The RTP clock runs on through the
// loop of camsim's 3 s clips (90 kHz / 25 fps = 3600 per picture, 160 per
// 20 ms G.711 packet), a key frame comes every 25 pictures and the fps
// argument spaces pictures by the RTP clock. Faults on
// /axis-media/media.amp refuse, fail and stall sessions as armed, and the
// request log tells what happened; passwords never reach the log.
#include <support/CamsimProcess.h>
#include <support/ProcessRunner.h>

#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <sstream>

using TestSupport::CamsimOptions;
using TestSupport::CamsimProcess;
using TestSupport::ProcessResult;
using TestSupport::runProcess;

namespace {

const char* const kFfprobe = "/usr/bin/ffprobe";

// Hang guards only: every run ends on its own well before this.
constexpr std::chrono::seconds kRunLimit{90};

#define REQUIRE_TOOLS()                                                                              \
    do {                                                                                             \
        if (!CamsimProcess::available() || access(kFfprobe, X_OK) != 0)                             \
            GTEST_SKIP() << "camsim or ffprobe is missing";                                          \
    } while (0)

struct Probed {
    ProcessResult run;
    Json::Value streams; // ffprobe's "streams" array
};

// Two seconds of the stream, every frame decoded and counted.
Probed probe(const std::string& transport, const std::string& url, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> argv{kFfprobe, "-v", "error", "-rtsp_transport", transport};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"-count_frames", "-read_intervals", "%+2", "-show_entries",
                             "stream=codec_name,codec_type,width,height,nb_read_frames", "-of", "json", url});
    Probed p;
    p.run = runProcess(argv, kRunLimit);
    Json::Value root;
    std::istringstream in(p.run.out);
    if (Json::parseFromStream(Json::CharReaderBuilder(), in, &root, nullptr))
        p.streams = root["streams"];
    return p;
}

std::string url(std::uint16_t port, const std::string& query, const std::string& password = "pass")
{
    return "rtsp://root:" + TestSupport::encodeUserInfo(password) + "@127.0.0.1:" + std::to_string(port) + "/axis-media/media.amp?" + query;
}

std::vector<std::string> logLines(const CamsimProcess& camsim)
{
    std::vector<std::string> lines;
    for (const auto& r : camsim.requests())
        lines.push_back(r.method + " " + std::to_string(r.status) + (r.fault.empty() ? "" : " " + r.fault));
    return lines;
}

bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct StreamCase {
    const char* name;
    const char* transport; // tcp, udp, http, https
    const char* query;
    const char* codec;     // as ffprobe names it
    int width;
    int height;
    bool audio;
};

void checkStreams(const CamsimProcess& camsim, const StreamCase& c)
{
    const std::string password = camsim.options().password;
    SCOPED_TRACE(c.name);
    const std::string transport = c.transport;
    const std::uint16_t port = transport == "http"    ? camsim.httpPort()
                               : transport == "https" ? *camsim.httpsPort()
                                                      : camsim.rtspPort();
    const Probed p = probe(transport, url(port, c.query, password));
    ASSERT_TRUE(p.run.exited(0)) << p.run.summary();
    EXPECT_EQ(p.run.err, "") << "ffprobe reported errors";
    ASSERT_EQ(p.streams.size(), c.audio ? 2u : 1u) << p.run.out;
    const Json::Value& v = p.streams[0u];
    EXPECT_EQ(v["codec_name"].asString(), c.codec);
    EXPECT_EQ(v["width"].asInt(), c.width);
    EXPECT_EQ(v["height"].asInt(), c.height);
    EXPECT_GT(std::stoi(v["nb_read_frames"].asString()), 0);
    if (c.audio) {
        EXPECT_EQ(p.streams[1u]["codec_name"].asString(), "pcm_mulaw");
        EXPECT_GT(std::stoi(p.streams[1u]["nb_read_frames"].asString()), 0);
    }
}

struct Packet {
    int stream;
    long long pts; // -1: none
    bool key;
};

std::vector<Packet> packets(std::uint16_t port, const std::string& query, const std::string& seconds)
{
    const ProcessResult r = runProcess(
        {kFfprobe, "-v", "error", "-rtsp_transport", "tcp", "-read_intervals", "%+" + seconds, "-show_entries",
         "packet=stream_index,pts,flags", "-of", "csv=p=0",
         "rtsp://root:pass@127.0.0.1:" + std::to_string(port) + "/axis-media/media.amp?" + query},
        kRunLimit);
    EXPECT_TRUE(r.exited(0)) << r.summary();
    EXPECT_EQ(r.err, "");
    std::vector<Packet> out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string stream, pts, flags;
        std::getline(fields, stream, ',');
        std::getline(fields, pts, ',');
        std::getline(fields, flags, ',');
        if (stream.empty())
            continue;
        out.push_back({std::stoi(stream), pts == "N/A" ? -1 : std::stoll(pts), flags.find('K') != std::string::npos});
    }
    return out;
}

// Steps between consecutive time stamps of one stream: equal to step but
// where ffmpeg re-bases on a sender report (a few ticks either way, once
// per report at most).
void expectSteadyClock(const std::vector<Packet>& all, int stream, long long step)
{
    std::vector<long long> pts;
    for (const auto& p : all) {
        if (p.stream == stream && p.pts >= 0)
            pts.push_back(p.pts);
    }
    ASSERT_GT(pts.size(), 10u);
    int other = 0;
    for (std::size_t i = 1; i < pts.size(); ++i) {
        const long long d = pts[i] - pts[i - 1];
        if (d != step) {
            ++other;
            EXPECT_LE(std::llabs(d - step), 10) << "at packet " << i;
        }
    }
    EXPECT_LE(other, 3);
}

} // namespace

TEST(CamsimRtsp, FfprobeReadsEveryTransportAndCodec)
{
    REQUIRE_TOOLS();
    CamsimOptions options;
    options.model = "P3245-LVE"; // lists h265 in Properties.Image.Format
    options.https = true;
    options.params = {"AudioSource.A0.AudioEncoding=g711"}; // the audio track as PCMU
    CamsimProcess camsim(options);
    const StreamCase cases[] = {
        {"H.264 over TCP", "tcp", "camera=1&videocodec=h264&resolution=1280x720", "h264", 1280, 720, false},
        {"H.264 over UDP", "udp", "camera=1&videocodec=h264&resolution=640x360", "h264", 640, 360, false},
        {"H.264 through the HTTP tunnel", "http", "camera=1&videocodec=h264&resolution=640x360", "h264", 640, 360, false},
        {"H.265 over TCP", "tcp", "camera=1&videocodec=h265&resolution=1920x1080", "hevc", 1920, 1080, false},
        {"H.265 over UDP", "udp", "videocodec=h265&resolution=640x360", "hevc", 640, 360, false},
        {"JPEG with audio over UDP", "udp", "videocodec=jpeg&resolution=704x576&audio=1", "mjpeg", 704, 576, true},
        {"MJPEG through the HTTPS tunnel", "https", "videocodec=jpeg&resolution=640x360", "mjpeg", 640, 360, false},
        {"nearest clip to 800x600", "tcp", "videocodec=h264&resolution=800x600", "h264", 704, 576, false},
    };
    for (const auto& c : cases)
        checkStreams(camsim, c);
}

TEST(CamsimRtsp, StatusRefuseAndStallFaults)
{
    REQUIRE_TOOLS();
    CamsimProcess camsim;
    const std::string stream = "videocodec=h264&resolution=640x360";

    camsim.injectFault("/axis-media/media.amp", "status:503", 1);
    const Probed failed = probe("tcp", url(camsim.rtspPort(), stream));
    EXPECT_FALSE(failed.run.exited(0));
    EXPECT_NE(failed.run.err.find("503"), std::string::npos) << failed.run.err;
    EXPECT_TRUE(contains(logLines(camsim), "DESCRIBE 503 status:503"));

    const std::size_t before = camsim.requests().size();
    camsim.injectFault("/axis-media/media.amp", "refuse", 1);
    const Probed refused = probe("tcp", url(camsim.rtspPort(), stream));
    EXPECT_FALSE(refused.run.exited(0));
    EXPECT_EQ(camsim.requests().size(), before) << "a refused connection carries no request";

    // No media after PLAY: ffprobe's 3 s socket time-out ends it.
    camsim.injectFault("/axis-media/media.amp", "stall", 1);
    const Probed stalled = probe("tcp", url(camsim.rtspPort(), stream), {"-timeout", "3000000"});
    EXPECT_FALSE(stalled.run.timedOut);
    // Nothing decoded: no stream, or one without frames or even a picture size.
    EXPECT_TRUE(stalled.streams.empty() || stalled.streams[0u]["nb_read_frames"].asString() == "" ||
                stalled.streams[0u]["nb_read_frames"].asString() == "0")
        << stalled.run.out;
    EXPECT_TRUE(contains(logLines(camsim), "PLAY 200 stall"));

    // Cleared again: the next session streams.
    checkStreams(camsim, {"after the faults", "tcp", "videocodec=h264&resolution=640x360", "h264", 640, 360, false});
}

TEST(CamsimRtsp, WrongPasswordIsRefusedAndNoPasswordIsLogged)
{
    REQUIRE_TOOLS();
    CamsimOptions options;
    options.password = "Gate-7f3k!pw";
    CamsimProcess camsim(options);
    const Probed wrong = probe("tcp", url(camsim.rtspPort(), "videocodec=h264", "not-the-password"));
    EXPECT_FALSE(wrong.run.exited(0));
    EXPECT_NE(wrong.run.err.find("401"), std::string::npos) << wrong.run.err;
    checkStreams(camsim, {"right password (percent-encoded)", "tcp", "videocodec=h264&resolution=640x360", "h264", 640,
                          360, false});
    const auto answer = TestSupport::plainHttpRequest(camsim.httpPort(), "GET", "/camsim/requests");
    EXPECT_EQ(answer.body.find("Gate-7f3k"), std::string::npos);
    EXPECT_EQ(answer.body.find("not-the-password"), std::string::npos);
    EXPECT_EQ(camsim.stderrText().find("Gate-7f3k"), std::string::npos);
}

TEST(CamsimRtsp, ClockAndKeyFramesRunOnThroughTheLoop)
{
    REQUIRE_TOOLS();
    CamsimOptions options;
    options.model = "P3245-LVE";
    options.params = {"AudioSource.A0.AudioEncoding=g711"}; // 20 ms audio packets
    CamsimProcess camsim(options);
    for (const char* codec : {"h264", "h265"}) {
        SCOPED_TRACE(codec);
        const auto all = packets(camsim.rtspPort(), std::string("videocodec=") + codec + "&resolution=640x360&audio=1",
                                 "4.5");
        expectSteadyClock(all, 0, 3600);
        expectSteadyClock(all, 1, 160);
        std::vector<int> keys;
        int index = 0;
        for (const auto& p : all) {
            if (p.stream != 0)
                continue;
            if (p.key)
                keys.push_back(index);
            ++index;
        }
        ASSERT_GE(index, 101);
        // 0, 25, 50 in the first pass, 75 where the clip starts over, 100.
        EXPECT_EQ(std::vector<int>(keys.begin(), keys.begin() + 5), (std::vector<int>{0, 25, 50, 75, 100}));
    }
}

TEST(CamsimRtsp, FrameRateArgumentSpacesPicturesByTheRtpClock)
{
    REQUIRE_TOOLS();
    CamsimProcess camsim;
    const struct {
        const char* query;
        long long step;
    } cases[] = {{"videocodec=jpeg&resolution=640x360&fps=10", 9000}, {"videocodec=h264&fps=5", 18000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        expectSteadyClock(packets(camsim.rtspPort(), c.query, "3.5"), 0, c.step);
    }
}
