#include "SnapshotCommand.h"

#include "CliError.h"
#include "JsonLine.h"
#include "ErrorMeaning.h"
#include "MediaOutput.h"

#include <CLI/CLI.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdio>
#include <iostream>
#include <json/json.h>
#include <netkit/asio/ConnectionInfo.h>
#include <netkit/http/HttpClient.h>
#include <netkit/util/ErrorTranslation.h>
#include <orix/ErrorCodes.h>

namespace VapixcamCli {

namespace {

// What a camera says in a refusal, as much as fits one line.
constexpr std::size_t kReasonChars = 200;

std::uint16_t be16(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                      static_cast<unsigned char>(bytes[at + 1]));
}

bool isFrameHeader(unsigned char marker)
{
    // SOF0..SOF15 without DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

int exitCodeFor(std::uint32_t code)
{
    switch (code) {
    case Orix::ConnectionRefused:
    case Orix::HostUnreachable:
    case Orix::TlsFailure:
    case Orix::Unauthorized:
    case Orix::Forbidden:
        return kExitNotConnected;
    case Orix::Timeout:
        return kExitNoAnswer;
    default:
        return kExitError;
    }
}

std::string firstLine(const std::string& text)
{
    std::string line = text.substr(0, text.find_first_of("\r\n"));
    if (line.size() > kReasonChars)
        line = line.substr(0, kReasonChars) + "...";
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F)
            c = '?';
    return line;
}

// The camera's reason for a refusal: the first line of a plain-text answer
// (an HTML error page says nothing the status does not).
std::string reasonOf(const Orix::http::HttpResponse& response, const std::string& body)
{
    const std::string* type = response.find("Content-Type");
    if (body.empty() || type == nullptr || type->rfind("text/plain", 0) != 0)
        return {};
    return ": " + firstLine(body);
}

} // namespace

std::optional<JpegInfo> inspectJpeg(const std::string& bytes, std::string& error)
{
    if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xD8) {
        error = "it does not start with a JPEG start-of-image marker";
        return std::nullopt;
    }
    std::optional<JpegInfo> info;
    std::size_t at = 2;
    for (;;) {
        if (at + 4 > bytes.size() || static_cast<unsigned char>(bytes[at]) != 0xFF) {
            error = "its marker segments end at byte " + std::to_string(at) + " before the picture data";
            return std::nullopt;
        }
        const unsigned char marker = static_cast<unsigned char>(bytes[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        const std::size_t length = be16(bytes, at + 2);
        if (length < 2 || at + 2 + length > bytes.size()) {
            error = "a marker segment at byte " + std::to_string(at) + " runs past the end";
            return std::nullopt;
        }
        if (isFrameHeader(marker)) {
            if (length < 8) {
                error = "its frame header is too short";
                return std::nullopt;
            }
            info = JpegInfo{be16(bytes, at + 7), be16(bytes, at + 5)};
        }
        at += 2 + length;
        if (marker == 0xDA) // start of scan: the entropy-coded data follows
            break;
    }
    if (!info || info->width == 0 || info->height == 0) {
        error = "it has no frame header with a picture size";
        return std::nullopt;
    }
    if (static_cast<unsigned char>(bytes[bytes.size() - 2]) != 0xFF ||
        static_cast<unsigned char>(bytes[bytes.size() - 1]) != 0xD9 || bytes.size() < at + 2) {
        error = "it is cut short (no end-of-image marker after " + std::to_string(bytes.size()) + " bytes)";
        return std::nullopt;
    }
    return info;
}

CLI::App* SnapshotCommand::attach(CLI::App& app)
{
    CLI::App* command = app.add_subcommand("snapshot", "Take one JPEG picture from a camera channel");
    command->add_option("url", url_, "Camera address, e.g. http://root:pass@192.168.0.90")->required();
    command->add_option("--channel", channel_, "Video channel, from 0")->capture_default_str();
    command->add_option("--resolution", resolution_, "Picture size WxH, e.g. 1280x720 (default: the camera's)")
        ->check([](const std::string& text) -> std::string {
            const auto x = text.find('x');
            const bool ok = x != std::string::npos && x > 0 && x + 1 < text.size() && x <= 5 &&
                            text.size() - x - 1 <= 5 &&
                            text.find_first_not_of("0123456789x") == std::string::npos &&
                            text.find('x', x + 1) == std::string::npos;
            return ok ? std::string() : "resolution must be WIDTHxHEIGHT, e.g. 1280x720";
        });
    command->add_option("--out", outputPath_, "The JPEG file; '-' writes it to standard output")->required();
    command->add_option("--timeout", timeoutSeconds_, "Seconds to wait for the picture")
        ->check(CLI::Range(1u, 3600u))
        ->capture_default_str();
    return command;
}

int SnapshotCommand::run()
{
    MediaOutput::refuseTerminal(outputPath_);
    const auto info = Orix::asio::parseConnectionInfo(url_);
    if (!info)
        throw CliError(kExitUsage, "not a camera address: " + Orix::asio::addressStringToDisplay(url_));
    std::string target = "/axis-cgi/jpg/image.cgi?camera=" + std::to_string(channel_ + 1);
    if (!resolution_.empty())
        target += "&resolution=" + resolution_;

    boost::system::error_code error;
    std::string body;
    Orix::http::HttpResponse response;
    boost::asio::io_context io;
    Orix::http::asyncGetEx(info, target, io, std::chrono::seconds(timeoutSeconds_),
                           [&](const boost::system::error_code& ec, const std::string& b,
                               const Orix::http::HttpResponse& r) {
                               error = ec;
                               body = b;
                               response = r;
                           });
    io.run();

    const std::string from = "no picture from " + info->display();
    auto describe = [](std::uint32_t code) {
        return errorMeaning(code) + " (code " + formatResultCode(code) + ")";
    };
    if (error) {
        const std::uint32_t code = Orix::Utility::translateSystemError(error);
        throw CliError(exitCodeFor(code), from + ": " + describe(code) + reasonOf(response, body));
    }
    if (response.status != 200) {
        const std::uint32_t code = Orix::Utility::translateResponseError(response);
        throw CliError(exitCodeFor(code), from + ": HTTP " + std::to_string(response.status) + ", " +
                                              describe(code) + reasonOf(response, body));
    }
    std::string why;
    const auto picture = inspectJpeg(body, why);
    if (!picture) {
        const std::string* type = response.find("Content-Type");
        throw CliError(kExitError, from + ": the answer (" + (type ? *type : std::string("no Content-Type")) +
                                       ", " + std::to_string(body.size()) + " bytes) is not a whole JPEG: " +
                                       why);
    }

    MediaOutput output(outputPath_);
    MediaOutput::Result written = output.write(body.data(), body.size());
    if (written == MediaOutput::Result::Written)
        written = output.finish();
    if (written == MediaOutput::Result::Failed) {
        if (!output.toStandardOutput())
            std::remove(outputPath_.c_str()); // no partial picture left behind
        throw CliError(kExitError, output.error());
    }

    Json::Value result(Json::objectValue);
    result["file"] = outputPath_;
    result["bytes"] = Json::UInt64(body.size());
    result["width"] = picture->width;
    result["height"] = picture->height;
    if (written == MediaOutput::Result::ReaderGone)
        result["readerClosed"] = true;
    printSummary(result, outputPath_);
    return kExitOk;
}

} // namespace VapixcamCli
