#include <netkit/rtsp/RtspMessage.h>
#include <netkit/rtsp/RtspUrl.h>

#include <gtest/gtest.h>

using namespace Orix::Utility::rtsp;

TEST(RtspUrl, ParsesCameraUrls)
{
    const struct {
        const char* text;
        const char* host;
        std::uint16_t port;
        const char* target;
        const char* display; // "": the text itself
    } cases[] = {
        {"rtsp://192.168.0.90/axis-media/media.amp?videocodec=h264", "192.168.0.90", 554, "/axis-media/media.amp?videocodec=h264", ""},
        {"rtsp://172.25.100.128:554/axis-media/media.amp?audio=1", "172.25.100.128", 554, "/axis-media/media.amp?audio=1", ""},
        {"rtsp://root:secret@camera.local:8554/axis-media/media.amp", "camera.local", 8554, "/axis-media/media.amp",
         "rtsp://camera.local:8554/axis-media/media.amp"},
        {"rtsp://[fe80::1]:554/axis-media/media.amp", "fe80::1", 554, "/axis-media/media.amp", ""},
        {"RTSP://Camera", "Camera", 554, "/", "rtsp://Camera/"},
        {"rtsp://cam?camera=1", "cam", 554, "/?camera=1", "rtsp://cam/?camera=1"},
        {"rtsps://cam/axis-media/media.amp", "cam", 322, "/axis-media/media.amp", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RtspUrl url;
        ASSERT_TRUE(parseRtspUrl(c.text, url));
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.target, c.target);
        EXPECT_EQ(url.toString(), *c.display ? c.display : c.text);
    }
}

TEST(RtspUrl, RejectsMalformedUrls)
{
    const char* cases[] = {
        "/axis-media/media.amp", "rtsp://", "rtsp://:554/x", "rtsp://cam:0/x", "rtsp://cam:65536/x",
        "rtsp://cam:55a/x", "rtsp://[fe80::1/x", "rtsp://cam/a b", "ftp://cam/x", "rtsp://cam/x\r\nCSeq: 9",
        "rtsp://[[fe80::1]:8554/x", "rtsp://cam[1]/x",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        RtspUrl url;
        EXPECT_FALSE(parseRtspUrl(text, url));
    }
}

TEST(RtspUrl, DisplayFormDropsCredentials)
{
    const std::pair<const char*, const char*> cases[] = {
        {"rtsp://root:p%40ss@10.0.0.2/axis-media/media.amp", "rtsp://10.0.0.2/axis-media/media.amp"},
        {"rtsp://root:a@b@10.0.0.2/x", "rtsp://10.0.0.2/x"},
        {"rtsp://10.0.0.2/x?user=a@b", "rtsp://10.0.0.2/x?user=a@b"},
        {"/axis-media/media.amp?camera=1", "/axis-media/media.amp?camera=1"},
        {" \trtsp://root:pass@10.0.0.2/x ", "rtsp://10.0.0.2/x"},
    };
    for (const auto& [text, display] : cases)
        EXPECT_EQ(urlForDisplay(text), display) << text;
}

TEST(RtspUrl, ResolvesControlUrls)
{
    const struct {
        const char* name;
        const char* base;
        const char* control;
        const char* expected;
    } cases[] = {
        {"axis absolute control", "rtsp://192.168.0.3/axis-media/media.amp/",
         "rtsp://192.168.0.3/axis-media/media.amp/stream=0?resolution=176x144&fps=1",
         "rtsp://192.168.0.3/axis-media/media.amp/stream=0?resolution=176x144&fps=1"},
        {"gstreamer relative control", "rtsp://127.0.0.1:8554/test/", "stream=0", "rtsp://127.0.0.1:8554/test/stream=0"},
        {"relative without trailing slash", "rtsp://cam/axis-media/media.amp", "trackID=1", "rtsp://cam/axis-media/media.amp/trackID=1"},
        {"relative against a query base", "rtsp://cam/axis-media/media.amp?camera=1", "trackID=1",
         "rtsp://cam/axis-media/media.amp/trackID=1?camera=1"},
        {"star is the base", "rtsp://cam/axis-media/media.amp/", "*", "rtsp://cam/axis-media/media.amp/"},
        {"absent is the base", "rtsp://cam/axis-media/media.amp?camera=1", "", "rtsp://cam/axis-media/media.amp?camera=1"},
        {"absolute path", "rtsp://cam:8554/axis-media/media.amp/", "/other/track1", "rtsp://cam:8554/other/track1"},
        {"another scheme is absolute", "rtsp://cam/a/", "rtsps://cam:322/a/trackID=1", "rtsps://cam:322/a/trackID=1"},
        {"port kept for relative", "rtsp://10.0.0.5:8554/live", "stream=1", "rtsp://10.0.0.5:8554/live/stream=1"},
        {"blanks around the base", "rtsps://cam/a\t", "=", "rtsps://cam/a/="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolveControlUrl(c.base, c.control), c.expected);
    }
}

TEST(RtspUrl, DescribeBaseFollowsContentBaseThenLocationThenRequest)
{
    const struct {
        const char* name;
        std::vector<HeaderField> headers;
        const char* expected;
    } cases[] = {
        {"content-base",
         {{"Content-Base", "rtsp://192.168.0.3/axis-media/media.amp/"}, {"Content-Location", "rtsp://192.168.0.3/elsewhere/"}},
         "rtsp://192.168.0.3/axis-media/media.amp/"},
        {"absolute content-location", {{"Content-Location", "rtsp://192.168.0.3/elsewhere/"}}, "rtsp://192.168.0.3/elsewhere/"},
        {"relative content-location ignored", {{"Content-Location", "elsewhere/"}}, "rtsp://cam/axis-media/media.amp?camera=1"},
        {"nothing", {}, "rtsp://cam/axis-media/media.amp?camera=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RtspMessage answer;
        answer.headers = c.headers;
        EXPECT_EQ(describeBaseUrl(answer, "rtsp://cam/axis-media/media.amp?camera=1"), c.expected);
    }
}

TEST(RtspMessage, ParsesSessionHeaders)
{
    const struct {
        const char* value;
        const char* id; // null: refused
        long timeout;
    } cases[] = {
        {"ghLlkf_I9pCBP24t;timeout=60", "ghLlkf_I9pCBP24t", 60},
        {"Bk48Ak7wjcWaAgRD; timeout=120", "Bk48Ak7wjcWaAgRD", 120},
        {"ZyHdf8Mn.$epq_8Z; timeout=60", "ZyHdf8Mn.$epq_8Z", 60},
        {"12345678", "12345678", 60},
        {"abc;timeout=junk", "abc", 60},
        {"abc ; Timeout = 30 ; other=1", "abc", 30},
        {";timeout=60", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        SessionHeader session;
        ASSERT_EQ(parseSessionHeader(c.value, session), c.id != nullptr);
        if (c.id) {
            EXPECT_EQ(session.id, c.id);
            EXPECT_EQ(session.timeout.count(), c.timeout);
        }
    }
}

TEST(RtspMessage, PublicHeaderAndCseq)
{
    auto methods = parsePublicHeader(
        "OPTIONS, DESCRIBE, ANNOUNCE, GET_PARAMETER, PAUSE, PLAY, RECORD, SETUP, SET_PARAMETER, TEARDOWN");
    ASSERT_EQ(methods.size(), 10u);
    EXPECT_EQ(methods[3], "GET_PARAMETER");
    EXPECT_EQ(parsePublicHeader("options,describe , ").size(), 2u);

    const struct {
        const char* value;
        std::optional<std::uint32_t> cseq;
    } cases[] = {{"0", 0u}, {" 42 ", 42u}, {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
                          {"-1", std::nullopt}, {"", std::nullopt}, {"1a", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        RtspMessage m;
        m.headers.push_back({"CSeq", c.value});
        EXPECT_EQ(m.cseq(), c.cseq);
    }
}

TEST(RtspRequest, SerializesLikeTheCapturedRequests)
{
    RtspRequest request;
    request.method = "DESCRIBE";
    request.uri = "rtsp://127.0.0.1/axis-media/media.amp?video=0&audio=0&event=on";
    request.cseq = 1;
    request.set("User-Agent", "HASS Axis");
    request.set("Accept", "application/sdp");
    EXPECT_EQ(request.serialize(),
              "DESCRIBE rtsp://127.0.0.1/axis-media/media.amp?video=0&audio=0&event=on RTSP/1.0\r\n"
              "CSeq: 1\r\n"
              "User-Agent: HASS Axis\r\n"
              "Accept: application/sdp\r\n"
              "\r\n");
    request.set("accept", "application/sdp, text/plain");
    request.body = "Renew-Stream: yes\r\n";
    EXPECT_EQ(request.serialize(),
              "DESCRIBE rtsp://127.0.0.1/axis-media/media.amp?video=0&audio=0&event=on RTSP/1.0\r\n"
              "CSeq: 1\r\n"
              "User-Agent: HASS Axis\r\n"
              "Accept: application/sdp, text/plain\r\n"
              "Content-Length: 19\r\n"
              "\r\n"
              "Renew-Stream: yes\r\n");
}
