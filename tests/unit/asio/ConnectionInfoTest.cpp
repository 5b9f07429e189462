#include <gtest/gtest.h>
#include <netkit/asio/ConnectionInfo.h>

using Orix::asio::addressStringToDisplay;
using Orix::asio::parseConnectionInfo;

namespace {

struct ParseCase {
    const char* name;
    const char* text;
    const char* scheme;
    const char* host;
    unsigned port;
    const char* user;
    const char* password;
};

TEST(ConnectionInfo, ParsesAddressesPortsAndCredentials)
{
    const ParseCase cases[] = {
        {"ipv4 default port", "http://root:pass@192.168.0.90", "http", "192.168.0.90", 80, "root", "pass"},
        {"ipv4 explicit port", "http://root:pass@10.1.2.3:8080", "http", "10.1.2.3", 8080, "root", "pass"},
        {"https default port", "https://admin:x@cam.example.com", "https", "cam.example.com", 443, "admin", "x"},
        {"https explicit port", "https://admin:x@cam.example.com:8443/", "https", "cam.example.com", 8443, "admin", "x"},
        {"bracketed ipv6", "http://root:pass@[fe80::1:2]:81", "http", "fe80::1:2", 81, "root", "pass"},
        {"ipv6 default port", "http://root:pass@[::1]", "http", "::1", 80, "root", "pass"},
        {"percent-encoded password", "http://root:p%40ss%3Aw%2Fd@cam:80", "http", "cam", 80, "root", "p@ss:w/d"},
        {"raw at sign in password", "http://root:p@ss@cam", "http", "cam", 80, "root", "p@ss"},
        {"no credentials", "http://192.0.2.7", "http", "192.0.2.7", 80, "", ""},
        {"user without password", "http://viewer@192.0.2.7", "http", "192.0.2.7", 80, "viewer", ""},
        {"upper-case scheme", "HTTP://root:pass@cam", "http", "cam", 80, "root", "pass"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = parseConnectionInfo(c.text);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->scheme, c.scheme);
        EXPECT_EQ(info->host, c.host);
        EXPECT_EQ(info->port, c.port);
        EXPECT_EQ(info->user, c.user);
        EXPECT_EQ(info->password, c.password);
        EXPECT_EQ(info->endpoint.address, c.host);
        EXPECT_EQ(info->endpoint.port, c.port);
    }
}

TEST(ConnectionInfo, RejectsMalformedText)
{
    const char* cases[] = {
        "",
        "192.168.0.90",
        "rtsp://root:pass@cam",
        "ftp://cam",
        "http://root:pass@",
        "http://root:pass@cam:0",
        "http://root:pass@cam:65536",
        "http://root:pass@cam:80x",
        "http://root:pass@[fe80::1",
        "http://root:pass@[not-an-address]:80",
        "http://root:pass@[::1]x",
        "http://root:p%4@cam",
        "http://root:pass@cam/axis-cgi/param.cgi",
        "http://root:pass@ca m",
        "https://cam/?tls-fingerprint=abcd",
        "https://cam/?unknown-option=1",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseConnectionInfo(text));
    }
}

TEST(ConnectionInfo, ReadsTlsOptions)
{
    const auto selfSigned = parseConnectionInfo("https://root:pass@cam:443/?tls-accept-self-signed=1");
    ASSERT_TRUE(selfSigned);
    EXPECT_TRUE(selfSigned->acceptSelfSigned);
    EXPECT_TRUE(selfSigned->certificateFingerprint.empty());

    const auto pinned = parseConnectionInfo(
        "https://root:pass@cam?tls-fingerprint="
        "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89");
    ASSERT_TRUE(pinned);
    EXPECT_FALSE(pinned->acceptSelfSigned);
    EXPECT_EQ(pinned->certificateFingerprint,
              "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");

    const auto off = parseConnectionInfo("https://cam/?tls-accept-self-signed=0");
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->acceptSelfSigned);
}

TEST(ConnectionInfo, AuthorityAndDisplayNeverShowCredentials)
{
    struct Case {
        const char* text;
        const char* authority;
        const char* display;
    } cases[] = {
        {"http://root:S3cr3t@192.168.0.90", "192.168.0.90", "http://192.168.0.90:80"},
        {"http://root:S3cr3t@192.168.0.90:8080", "192.168.0.90:8080", "http://192.168.0.90:8080"},
        {"https://root:S3cr3t@[fe80::1]", "[fe80::1]", "https://[fe80::1]:443"},
        {"https://root:S3cr3t@[fe80::1]:8443", "[fe80::1]:8443", "https://[fe80::1]:8443"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto info = parseConnectionInfo(c.text);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->authority(), c.authority);
        EXPECT_EQ(info->display(), c.display);
        EXPECT_EQ(addressStringToDisplay(c.text), c.display);
    }
}

TEST(ConnectionInfo, DisplayOfUnparsableTextDropsCredentialsToo)
{
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"http://root:S3cr3t@cam/bad/path", "http://cam/bad/path"},
        {"rtsp://root:S3cr3t@cam", "rtsp://cam"},
        {"root:S3cr3t@cam", "cam"},
        {"http://root:S3cr3t@cam:99999", "http://cam:99999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string shown = addressStringToDisplay(c.text);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(shown.find("S3cr3t"), std::string::npos);
    }
}

TEST(ConnectionInfo, ResolveAddressTakesNumericAddressesAndLocalhost)
{
    Orix::asio::Endpoint endpoint;
    ASSERT_TRUE(Orix::asio::resolveAddress("127.0.0.1", endpoint, "554"));
    EXPECT_EQ(endpoint.address, "127.0.0.1");
    EXPECT_EQ(endpoint.port, 554);
    ASSERT_TRUE(Orix::asio::resolveAddress("::1", endpoint, "8554"));
    EXPECT_EQ(endpoint.address, "::1");
    EXPECT_TRUE(endpoint.isV6());
    ASSERT_TRUE(Orix::asio::resolveAddress("localhost", endpoint, "554"));
    EXPECT_FALSE(endpoint.address.empty());
    EXPECT_FALSE(Orix::asio::resolveAddress("127.0.0.1", endpoint, "0"));
    EXPECT_FALSE(Orix::asio::resolveAddress("127.0.0.1", endpoint, "rtsp"));
    EXPECT_FALSE(Orix::asio::resolveAddress("no-such-host.invalid", endpoint, "554"));
}

} // namespace
