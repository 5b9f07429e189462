#pragma once
// A camera's address and credentials, parsed from the host's connection string:
//
//   http://user:password@host:port
//   https://user:password@[fe80::1]:8443/?tls-accept-self-signed=1
//   https://root:pass@camera.local/?tls-fingerprint=AB:CD:...  (SHA-256 of the DER certificate)
//
// Credentials may be percent-encoded ("p%40ss" is "p@ss"). Default ports are
// 80 for http and 443 for https. Options after "?" are "&"-separated:
//   tls-accept-self-signed=1|0   accept a certificate that fails verification
//   tls-fingerprint=HEX          accept exactly the certificate with this SHA-256
//                                fingerprint (colons and case are ignored)
#include <cstdint>
#include <memory>
#include <string>

namespace Orix::asio {

// Where to open a TCP connection: a host (numeric address or name) and a port.
struct Endpoint {
    std::string address; // IPv6 without brackets
    std::uint16_t port = 0;
    bool isV6() const { return address.find(':') != std::string::npos; }
};

struct ConnectionInfo {
    std::string scheme = "http"; // "http" or "https"
    std::string host;            // as given, IPv6 without brackets
    std::uint16_t port = 80;     // the HTTP(S) port
    std::string user;
    std::string password;
    bool acceptSelfSigned = false;
    std::string certificateFingerprint; // lower-case hex, no separators; empty: none
    Endpoint endpoint;                  // where connections go; initially host:port

    bool secure() const { return scheme == "https"; }
    bool hasCredentials() const { return !user.empty(); }
    // host for a URL or a Host header: IPv6 in brackets, ":port" when not the default.
    std::string authority() const;
    // "http://host:port" without credentials.
    std::string display() const;
};

using ConnectionInfoPtr = std::shared_ptr<const ConnectionInfo>;

// Null when the text is not a connection string as above.
std::shared_ptr<ConnectionInfo> parseConnectionInfo(const std::string& text);

// The connection string as it may be shown or logged: the credentials are
// dropped. A text that does not parse is shown with anything before the last
// '@' removed.
std::string addressStringToDisplay(const std::string& text);

// Resolves address (numeric or a name) into endpoint with the given port
// (decimal text). Blocks for name resolution. False when it cannot resolve
// or the port is not a number in 1..65535.
bool resolveAddress(const std::string& address, Endpoint& endpoint, const std::string& port);

// Percent-decoding of URL parts; false on a bad escape.
bool percentDecode(const std::string& in, std::string& out);
// Percent-encoding of a query value (unreserved characters kept).
std::string percentEncode(const std::string& in);

} // namespace Orix::asio
