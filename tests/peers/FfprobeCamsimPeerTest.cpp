// camsim's media as a real demuxer sees it: ffprobe lists the packets of a
// few seconds, longer than one pass of camsim's 3 s clips. The RTP clock
// runs on through the loop (90 kHz / 25 fps = 3600 per picture, 160 per
// 20 ms G.711 packet), a key frame comes every 25 pictures and the fps
// argument spaces pictures by the RTP clock.
//
// Skipped only when camsim or ffprobe is missing.
#include <support/CamsimProcess.h>
#include <support/ProcessRunner.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

using TestSupport::CamsimOptions;
using TestSupport::CamsimProcess;
using TestSupport::ProcessResult;
using TestSupport::runProcess;

namespace {

const char* const kFfprobe = "/usr/bin/ffprobe";
constexpr std::chrono::seconds kRunLimit{90}; // a hang guard only

#define REQUIRE_TOOLS()                                                                              \
    do {                                                                                             \
        if (!CamsimProcess::available() || access(kFfprobe, X_OK) != 0)                             \
            GTEST_SKIP() << "camsim or ffprobe is missing"          ;                                  \
    } while (0)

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

TEST(FfprobeCamsim, ClockAndKeyFramesRunOnThroughTheLoop)
{
    REQUIRE_TOOLS();
    CamsimOptions options;
    options.model = "P3245-LVE";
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

TEST(FfprobeCamsim, FrameRateArgumentSpacesPicturesByTheRtpClock)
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
