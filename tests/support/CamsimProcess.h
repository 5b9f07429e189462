#pragma once
// camsim, the simulated camera, as a child process of a test: started with
// port 0 on loopback, its ready line read, its request log fetched and
// faults injected over its HTTP port, killed and reaped when the object goes.
#include "ProcessRunner.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

struct CamsimOptions {
    std::string model = "M1065-LW";
    std::string user = "root";
    std::string password = "pass";
    std::string auth;                    // "", "digest-md5", "digest-sha256" or "basic"
    bool https = false;
    bool rtsp = true;
    std::vector<std::string> faults;     // "PATH=SPEC"
    std::vector<std::string> params;     // "Name=Value"
    std::string requestLog;              // a file for --request-log, or empty
    std::vector<std::string> extraArguments;
};

// One request camsim received, from GET /camsim/requests.
struct LoggedRequest {
    std::string method;
    std::string target;       // password-like query values are masked by camsim
    int status = 0;           // 0: camsim sent no answer
    bool withAuthorization = false; // an Authorization header came along
    std::string fault;        // the injected fault that answered, if any
};

// The answer of a plain HTTP/1.1 request; status 0 when there was none.
struct PlainHttpAnswer {
    int status = 0;
    std::string headers;
    std::string body;
    std::string error; // why there is no answer
};

// A blocking HTTP/1.1 request to 127.0.0.1:port with "Connection: close",
// written here so that reading camsim does not depend on the client under
// test. Handles Content-Length and read-to-close bodies as camsim sends
// them; answers above 16 MiB are an error.
PlainHttpAnswer plainHttpRequest(std::uint16_t port, const std::string& method,
                                 const std::string& target, const std::string& body = {},
                                 const std::string& contentType = "application/json");

// Percent-encoding of a URL's user-info part (RFC 3986 unreserved kept).
std::string encodeUserInfo(const std::string& text);

class CamsimProcess {
public:
    // Starts camsim and waits for its ready line; throws std::runtime_error
    // with camsim's stderr when it does not come.
    explicit CamsimProcess(const CamsimOptions& options = {});
    ~CamsimProcess();

    static std::string executable();
    // Where camsim and vapixcam are: $VAPIXCAM_TOOLS_DIR when set (the
    // sanitizer build runs its tests against the plain build's tools), else
    // this build's bin directory.
    static std::string toolsDirectory();
    static bool available();

    std::uint16_t httpPort() const { return httpPort_; }
    std::uint16_t rtspPort() const { return rtspPort_; }
    std::optional<std::uint16_t> httpsPort() const { return httpsPort_; }
    const std::string& model() const { return model_; }
    const CamsimOptions& options() const { return options_; }

    // "http://user:password@127.0.0.1:port" (user and password
    // percent-encoded; "https" uses the HTTPS port).
    std::string url(const std::string& user, const std::string& password,
                    const std::string& scheme = "http") const;
    // With the credentials camsim was started with.
    std::string url() const { return url(options_.user, options_.password); }

    // The request log so far; throws std::runtime_error when it cannot be read.
    std::vector<LoggedRequest> requests() const;
    // POST /camsim/faults; throws std::runtime_error when camsim refuses.
    void injectFault(const std::string& path, const std::string& fault, int count = 1) const;

    std::string stderrText() const { return process_->stderrText(); }
    bool running() { return process_->running(); }
    // Stops camsim now (SIGTERM, then SIGKILL).
    void stop() { process_->stop(); }

private:
    CamsimOptions options_;
    std::unique_ptr<ChildProcess> process_;
    std::uint16_t httpPort_ = 0;
    std::uint16_t rtspPort_ = 0;
    std::optional<std::uint16_t> httpsPort_;
    std::string model_;
    std::thread drain_;
};

} // namespace TestSupport
