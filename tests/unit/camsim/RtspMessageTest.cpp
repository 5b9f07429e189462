// What camsim reads on an RTSP connection and in a tunnel, and the SDP it
// writes: requests and interleaved frames fed at every split, the limits,
// the tunnel's base64 in pieces, Transport alternatives, and the Axis SDP
// layout for the parameter sets of a captured camera answer.
#include "RtspMessage.h"
#include "RtspSdp.h"

#include <gtest/gtest.h>

#include <random>

using namespace Camsim;

namespace {

// A session as a real client sends it (the CSeq/Session dialogue of an Axis
// capture), with a receiver report interleaved on channel 1.
const std::string kRequests =
    "OPTIONS rtsp://127.0.0.1/axis-media/media.amp?video=0&audio=0&event=on RTSP/1.0\r\n"
    "CSeq: 0\r\n"
    "User-Agent: HASS Axis\r\n"
    "\r\n"
    "SETUP rtsp://127.0.0.1/axis-media/media.amp/stream=0?video=0&audio=0&event=on RTSP/1.0\r\n"
    "CSeq: 2\r\n"
    "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"
    "\r\n" +
    std::string("$\x01\x00\x08\x81\xc9\x00\x01\x31\x54\x60\xda", 12) +
    "SET_PARAMETER rtsp://127.0.0.1/axis-media/media.amp RTSP/1.0\r\n"
    "CSeq: 3\r\n"
    "Session: ghLlkf_I9pCBP24t\r\n"
    "Content-Length: 21\r\n"
    "\r\n"
    "Renew-Stream: yes\r\n\r\n";

struct Item {
    std::string method;
    std::string cseq;
    std::string body;
    int channel = -1;
    std::string frame;
    bool operator==(const Item& o) const
    {
        return method == o.method && cseq == o.cseq && body == o.body && channel == o.channel && frame == o.frame;
    }
};

std::vector<Item> readAll(const std::vector<std::string>& pieces, std::string* error = nullptr)
{
    RtspReader reader;
    std::vector<Item> items;
    for (const auto& piece : pieces) {
        reader.append(piece.data(), piece.size());
        for (;;) {
            RtspRequest request;
            std::uint8_t channel = 0;
            std::string frame;
            const auto kind = reader.next(request, channel, frame);
            if (kind == RtspReader::Item::NeedMore)
                break;
            if (kind == RtspReader::Item::Error) {
                if (error)
                    *error = reader.error();
                return items;
            }
            if (kind == RtspReader::Item::Request)
                items.push_back({request.method, request.header("cseq"), request.body, -1, {}});
            else
                items.push_back({{}, {}, {}, channel, frame});
        }
    }
    return items;
}

const std::vector<Item> kExpected = {
    {"OPTIONS", "0", "", -1, ""},
    {"SETUP", "2", "", -1, ""},
    {"", "", "", 1, std::string("\x81\xc9\x00\x01\x31\x54\x60\xda", 8)},
    {"SET_PARAMETER", "3", "Renew-Stream: yes\r\n\r\n", -1, ""},
};

} // namespace

TEST(RtspReader, RequestsAndInterleavedFramesAtEverySplit)
{
    for (std::size_t a = 0; a <= kRequests.size(); ++a) {
        SCOPED_TRACE("split at " + std::to_string(a));
        ASSERT_EQ(readAll({kRequests.substr(0, a), kRequests.substr(a)}), kExpected);
    }
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::string> pieces;
        for (std::size_t at = 0; at < kRequests.size();) {
            const std::size_t n = 1 + random() % 40;
            pieces.push_back(kRequests.substr(at, n));
            at += n;
        }
        ASSERT_EQ(readAll(pieces), kExpected);
    }
}

TEST(RtspReader, BadOrOversizedInputIsAnError)
{
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"garbage where a message starts", std::string("\x17\x03\x03\x00\x40garbage", 12)},
        {"lower-case method", "options * RTSP/1.0\r\nCSeq: 1\r\n\r\n"},
        {"HTTP instead of RTSP", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"header without a name", "OPTIONS * RTSP/1.0\r\n: 1\r\n\r\n"},
        {"negative Content-Length", "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nContent-Length: -4\r\n\r\n"},
        {"body over 64 KiB", "ANNOUNCE * RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 65537\r\n\r\n"},
        {"head over 8 KiB", "OPTIONS * RTSP/1.0\r\nX-Pad: " + std::string(9000, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_TRUE(readAll({c.bytes}, &error).empty());
        EXPECT_FALSE(error.empty());
    }
}

TEST(TunnelBase64, RequestsDecodeFromAnyPieces)
{
    // Each request encoded on its own, as clients post them: the first run
    // ends in padding, the next begins right after it.
    const std::string posted =
        "T1BUSU9OUyAqIFJUU1AvMS4wDQpDU2VxOiAyDQoNCg=="
        "REVTQ1JJQkUgcnRzcDovLzEyNy4wLjAuMTo4MDgwL2F4aXMtbWVkaWEvbWVkaWEuYW1wP3ZpZGVvY29kZWM9aDI2NCBSVFNQLzEuMA0K"
        "Q1NlcTogMQ0KQWNjZXB0OiBhcHBsaWNhdGlvbi9zZHANCg0K";
    const std::string plain = "OPTIONS * RTSP/1.0\r\nCSeq: 2\r\n\r\n"
                              "DESCRIBE rtsp://127.0.0.1:8080/axis-media/media.amp?videocodec=h264 RTSP/1.0\r\n"
                              "CSeq: 1\r\nAccept: application/sdp\r\n\r\n";
    for (std::size_t a = 0; a <= posted.size(); ++a) {
        for (std::size_t b = a; b <= posted.size(); b += 7) {
            Base64StreamDecoder decoder;
            std::string out;
            ASSERT_TRUE(decoder.feed(posted.data(), a, out));
            ASSERT_TRUE(decoder.feed(posted.data() + a, b - a, out));
            ASSERT_TRUE(decoder.feed(posted.data() + b, posted.size() - b, out));
            ASSERT_EQ(out, plain) << "split at " << a << " and " << b;
        }
    }
    Base64StreamDecoder withBreaks;
    std::string out;
    ASSERT_TRUE(withBreaks.feed("aO48\r\ngA==\r\n", 12, out));
    EXPECT_EQ(out, std::string("\x68\xee\x3c\x80", 4)); // the PPS of a captured Axis SDP
}

TEST(TunnelBase64, CharactersOutsideTheAlphabetBreakTheDecoder)
{
    const std::string cases[] = {"T1BU*", "T1BU=", "T1=U", "T1BU\x80", std::string("T1BUSU9O\0", 9), "T1BU-_"};
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad);
        Base64StreamDecoder decoder;
        std::string out;
        EXPECT_FALSE(decoder.feed(bad.data(), bad.size(), out));
        EXPECT_TRUE(decoder.broken());
        EXPECT_FALSE(decoder.feed("T1BU", 4, out));
    }
}

TEST(RtspTransport, AlternativesAsClientsSendThem)
{
    const auto tcp = parseTransport("RTP/AVP/TCP;unicast;interleaved=0-1");
    ASSERT_EQ(tcp.size(), 1u);
    EXPECT_EQ(tcp[0].lower, TransportSpec::Lower::Tcp);
    EXPECT_EQ(tcp[0].interleaved, std::make_pair(0u, 1u));

    const auto udp = parseTransport("RTP/AVP;unicast;client_port=45678-45679");
    ASSERT_EQ(udp.size(), 1u);
    EXPECT_EQ(udp[0].lower, TransportSpec::Lower::Udp);
    EXPECT_FALSE(udp[0].multicast);
    EXPECT_EQ(udp[0].clientPort, std::make_pair(45678u, 45679u));

    const auto multi = parseTransport("RTP/AVP;multicast;destination=239.0.0.9;port=5000-5001;ttl=16");
    ASSERT_EQ(multi.size(), 1u);
    EXPECT_TRUE(multi[0].multicast);
    EXPECT_EQ(multi[0].destination, "239.0.0.9");
    EXPECT_EQ(multi[0].ttl, 16u);

    // Several alternatives in preference order; unknown profiles and broken ones drop out.
    const auto list = parseTransport("RTP/SAVP;unicast;client_port=1-2,RTP/AVP/UDP;unicast;client_port=5000,"
                                     "RTP/AVP/TCP;interleaved=300-301,RTP/AVP/TCP;unicast;interleaved=2-3");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].clientPort, std::make_pair(5000u, 5001u));
    EXPECT_EQ(list[1].interleaved, std::make_pair(2u, 3u));
}

TEST(RtspUrls, PathQueryAndCredentials)
{
    const struct {
        const char* url;
        const char* path;
        const char* query;
        const char* stripped;
    } cases[] = {
        {"rtsp://127.0.0.1/axis-media/media.amp?videocodec=h264", "/axis-media/media.amp", "videocodec=h264",
         "rtsp://127.0.0.1/axis-media/media.amp?videocodec=h264"},
        {"rtsp://root:pass@10.0.0.5:554/axis-media/media.amp/stream=0?camera=1", "/axis-media/media.amp/stream=0",
         "camera=1", "rtsp://10.0.0.5:554/axis-media/media.amp/stream=0?camera=1"},
        {"rtsp://[::1]:8554/axis-media/media.amp", "/axis-media/media.amp", "", "rtsp://[::1]:8554/axis-media/media.amp"},
        {"*", "*", "", "*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(rtspUrlPath(c.url), c.path);
        EXPECT_EQ(rtspUrlQuery(c.url), c.query);
        EXPECT_EQ(stripUserInfo(c.url), c.stripped);
    }
}

TEST(RtspSdp, AxisLayoutWithCapturedParameterSets)
{
    // The parameter sets of a captured 176x144 H.264 DESCRIBE answer.
    SdpSession s;
    s.sessionId = 1188340656180883ull;
    s.address = "192.168.0.3";
    s.control = "rtsp://192.168.0.3/axis-media/media.amp?resolution=176x144&fps=1";
    SdpTrack video;
    video.fps = 1;
    video.sps = std::string("\x67\x4d\x00\x29\xe2\x90\x58\x9d\x80\xb7\x01\x01\x01\xa4\x1e\x24\x45\x40", 18);
    video.pps = std::string("\x68\xee\x3c\x80", 4);
    video.control = "rtsp://192.168.0.3/axis-media/media.amp/stream=0?resolution=176x144&fps=1";
    s.tracks.push_back(video);
    SdpTrack audio;
    audio.kind = SdpTrack::Kind::Audio;
    audio.control = "rtsp://192.168.0.3/axis-media/media.amp/stream=1?resolution=176x144&fps=1";
    s.tracks.push_back(audio);
    EXPECT_EQ(buildSdp(s),
              "v=0\r\n"
              "o=- 1188340656180883 1 IN IP4 192.168.0.3\r\n"
              "s=Session streamed with GStreamer\r\n"
              "i=rtsp-server\r\n"
              "t=0 0\r\n"
              "a=tool:GStreamer\r\n"
              "a=type:broadcast\r\n"
              "a=range:npt=now-\r\n"
              "a=control:rtsp://192.168.0.3/axis-media/media.amp?resolution=176x144&fps=1\r\n"
              "m=video 0 RTP/AVP 96\r\n"
              "c=IN IP4 0.0.0.0\r\n"
              "b=AS:50000\r\n"
              "a=rtpmap:96 H264/90000\r\n"
              "a=fmtp:96 packetization-mode=1;profile-level-id=4d0029;"
              "sprop-parameter-sets=Z00AKeKQWJ2AtwEBAaQeJEVA,aO48gA==\r\n"
              "a=control:rtsp://192.168.0.3/axis-media/media.amp/stream=0?resolution=176x144&fps=1\r\n"
              "a=framerate:1.000000\r\n"
              "a=transform:1.000000,0.000000,0.000000;0.000000,1.000000,0.000000;0.000000,0.000000,1.000000\r\n"
              "m=audio 0 RTP/AVP 0\r\n"
              "c=IN IP4 0.0.0.0\r\n"
              "b=AS:64\r\n"
              "a=rtpmap:0 PCMU/8000\r\n"
              "a=control:rtsp://192.168.0.3/axis-media/media.amp/stream=1?resolution=176x144&fps=1\r\n");
}

TEST(RtspSdp, H265AndJpegTracks)
{
    SdpSession s;
    s.address = "127.0.0.1";
    s.control = "rtsp://127.0.0.1/axis-media/media.amp";
    SdpTrack h265;
    h265.codec = VideoCodec::H265;
    h265.vps = std::string("\x40\x01\x0c\x01", 4);
    h265.sps = std::string("\x42\x01\x01", 3);
    h265.pps = std::string("\x44\x01\xc1\x73", 4);
    h265.control = "rtsp://127.0.0.1/axis-media/media.amp/stream=0";
    s.tracks = {h265};
    const std::string sdp = buildSdp(s);
    EXPECT_NE(sdp.find("a=rtpmap:96 H265/90000\r\na=fmtp:96 sprop-vps=QAEMAQ==;sprop-sps=QgEB;sprop-pps=RAHBcw==\r\n"),
              std::string::npos)
        << sdp;

    SdpTrack jpeg;
    jpeg.codec = VideoCodec::Jpeg;
    jpeg.control = "rtsp://127.0.0.1/axis-media/media.amp/stream=0";
    s.tracks = {jpeg};
    EXPECT_NE(buildSdp(s).find("m=video 0 RTP/AVP 26\r\nc=IN IP4 0.0.0.0\r\nb=AS:50000\r\na=rtpmap:26 JPEG/90000\r\n"
                               "a=control:"),
              std::string::npos);
}
