#include "LiveCommand.h"

#include "ChannelScope.h"
#include "InterruptScope.h"

#include "ActionWaiter.h"

#include "CliError.h"
#include "JsonLine.h"
#include "ErrorMeaning.h"
#include "Host.h"
#include "MediaOutput.h"
#include "ModuleLoader.h"
#include "StatusLine.h"
#include "VideoSink.h"

#include <CLI/CLI.hpp>
#include <atomic>
#include <condition_variable>
#include <iostream>
#include <json/json.h>
#include <mutex>
#include <optional>
#include <orix/ErrorCodes.h>
#include <orix/Handlers.h>
#include <thread>

#ifdef _WIN32
#include <io.h>
#define VAPIXCAM_STDERR_IS_TERMINAL() (_isatty(_fileno(stderr)) != 0)
#else
#include <unistd.h>
#define VAPIXCAM_STDERR_IS_TERMINAL() (isatty(STDERR_FILENO) != 0)
#endif

namespace VapixcamCli {

namespace {

using Clock = std::chrono::steady_clock;

// Settings applied before Start are carried out when the stream starts; this
// only guards against a module that never answers.
constexpr std::chrono::seconds kApplyLimit{10};
constexpr std::chrono::milliseconds kPollStep{50};



// Sets transport, codec and signal-lost time through the source's adjuster
// and applies them; the source carries them out when it starts, so the
// answer arrives through `waiter` after Start.
void applyStreamSettings(Orix::GDRV::IVideoSource& source, const LiveOptions& options,
                         ActionWaiter& waiter)
{
    auto* adjuster =
        static_cast<Orix::IAsyncAdjuster*>(source.QueryContract(Orix::contractName<Orix::IAsyncAdjuster>()));
    if (adjuster == nullptr)
        throw CliError(kExitError, "the video source takes no settings (no IAsyncAdjuster)");
    auto check = [](std::uint32_t code, const std::string& what) {
        if (code != Orix::Ok)
            throw CliError(kExitError, "the video source refuses " + what + ": " + failureText(code));
    };
    // Without --transport the source keeps its own default (tcp) and may fall
    // back to udp and the HTTP tunnel when the camera refuses it.
    if (options.transportGiven)
        check(adjuster->SetValue("transportProtocol", options.transport.c_str()),
              "transport " + options.transport);
    if (!options.codec.empty())
        check(adjuster->SetValue("codec", options.codec.c_str()), "codec " + options.codec);
    if (options.signalLostSeconds >= 0)
        check(adjuster->SetValue("signalLostTimeout", options.signalLostSeconds),
              "signal-lost time " + std::to_string(options.signalLostSeconds));
    adjuster->ApplySettings(&waiter);
}

void checkApplied(ActionWaiter& waiter)
{
    const auto result = waiter.wait(kApplyLimit);
    if (!result)
        throw CliError(kExitError, "the video source did not answer ApplySettings");
    if (*result != Orix::Ok)
        throw CliError(kExitError, "the video source refuses its settings: " + failureText(*result));
}

std::string channelName(const LiveOptions& options)
{
    return "channel " + std::to_string(options.channel) + " stream " + std::to_string(options.stream);
}

std::string streamName(const LiveOptions& options)
{
    return channelName(options) + " over " + options.transport;
}

struct Reception {
    LiveCounters counters;
    Clock::time_point started;
    Clock::time_point ended;
};

// Waits for the first frame (at most `timeout`), then receives for the
// chosen time or until Ctrl-C.
Reception receive(VideoSink& sink, const LiveOptions& options, std::chrono::seconds timeout,
                  StatusLine& status)
{
    Reception r;
    r.started = Clock::now();
    const auto firstFrameDeadline = r.started + timeout;
    std::optional<Clock::time_point> endAt;
    for (;;) {
        const Clock::time_point now = Clock::now();
        r.counters = sink.snapshot();
        status.update(r.counters, now);
        if (InterruptScope::interrupted() || r.counters.readerGone)
            break;
        if (!endAt && r.counters.firstFrameAt && options.seconds > 0)
            endAt = *r.counters.firstFrameAt + std::chrono::seconds(options.seconds);
        if (endAt && now >= *endAt)
            break;
        if (!r.counters.firstFrameAt && now >= firstFrameDeadline)
            break;
        std::this_thread::sleep_for(kPollStep);
    }
    r.ended = Clock::now();
    status.clear();
    return r;
}

Json::Value report(const Reception& r, const LiveOptions& options, const Clock::time_point& startCalled)
{
    const LiveCounters& c = r.counters;
    Json::Value root(Json::objectValue);
    root["codec"] = c.codec;
    root["frames"] = Json::UInt64(c.frames);
    root["keyFrames"] = Json::UInt64(c.keyFrames);
    root["bytes"] = Json::UInt64(c.bytes);
    root["lostFrames"] = Json::UInt64(c.lostFrames);
    root["reconnects"] = Json::UInt64(c.reconnects);
    root["signalLost"] = Json::UInt64(c.failures);
    root["firstFrameMs"] =
        c.firstFrameAt ? Json::Value(Json::Int64(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      *c.firstFrameAt - startCalled)
                                                      .count()))
                       : Json::Value(Json::nullValue);
    const auto from = c.firstFrameAt ? *c.firstFrameAt : r.started;
    root["receivedMs"] = Json::Int64(
        std::chrono::duration_cast<std::chrono::milliseconds>(r.ended - from).count());
    root["transport"] = options.transport;
    root["channel"] = options.channel;
    root["stream"] = options.stream;
    if (!options.outputPath.empty()) {
        root["file"] = options.outputPath;
        root["framesWritten"] = Json::UInt64(c.framesWritten);
        if (c.readerGone)
            root["readerClosed"] = true;
    }
    return root;
}

} // namespace

CLI::App* LiveCommand::attach(CLI::App& app)
{
    CLI::App* command = app.add_subcommand(
        "live", "Receive live video of one camera channel and print what arrived as JSON");
    command->add_option("url", device_.url,
                        "Camera address, e.g. http://root:pass@192.168.0.90")
        ->required();
    command->add_option("--channel", live_.channel, "Video channel, from 0")->capture_default_str();
    command->add_option("--stream", live_.stream, "0 main stream, 1 second stream")
        ->check(CLI::Range(0u, 1u))
        ->capture_default_str();
    transportOption_ = command->add_option("--transport", live_.transport,
                                           "How the video travels (default: tcp, then udp and the HTTP "
                                           "tunnel if the camera refuses tcp)")
                           ->check(CLI::IsMember({"tcp", "udp", "multicast", "rtspoverhttp"}));
    command->add_option("--codec", live_.codec, "Ask the camera for this codec (H264, H265, MJPEG)");
    command
        ->add_option("--seconds", live_.seconds,
                     "Seconds to receive after the first frame; 0 until Ctrl-C")
        ->check(CLI::Range(0u, 86400u))
        ->capture_default_str();
    command->add_option("--out", live_.outputPath,
                        "Write the elementary stream here (H.264/H.265 Annex B, MJPEG as "
                        "concatenated JPEG), from the first key frame; '-' writes it to standard "
                        "output and the summary to standard error");
    command
        ->add_option("--signal-lost", live_.signalLostSeconds,
                     "Seconds without frames after a failure before the source reports a lost "
                     "signal (default: the source's)")
        ->check(CLI::Range(0, 3600));
    device_.addTo(*command, "Seconds to wait for the connection, and then for the first frame");
    module_.addTo(*command);
    return command;
}

int LiveCommand::run()
{
    live_.transportGiven = transportOption_ != nullptr && transportOption_->count() > 0;
    Host host(module_.logLevel);
    ModuleLoader loader(module_.modulePath);
    Orix::GDRV::IModule& module = loader.init(host);

    Json::Value result;
    std::string writeError;
    {
        // Declared before the device so that it outlives the video source.
        VideoSink sink(live_.outputPath);
        DeviceSession session(module, device_);
        session.connect();

        Orix::GDRV::IVideoSource* created =
            session.device().CreateVideoSource(&sink, live_.channel, live_.stream, nullptr);
        if (created == nullptr)
            throw CliError(kExitError,
                           session.displayedAddress() + " has no video " + channelName(live_));
        ActionWaiter applied; // outlives the source, which answers it
        ChannelScope<Orix::GDRV::IVideoSource> source(created);
        applyStreamSettings(*source, live_, applied);

        InterruptScope interrupts;
        StatusLine status(std::cerr, VAPIXCAM_STDERR_IS_TERMINAL());
        const Clock::time_point startCalled = Clock::now();
        source.start(sink);
        checkApplied(applied);
        const Reception reception =
            receive(sink, live_, std::chrono::seconds(device_.timeoutSeconds), status);
        source.release();

        const LiveCounters& c = reception.counters;
        if (!c.firstFrameAt) {
            std::string message = "no frame from " + session.displayedAddress() + " " +
                                  streamName(live_);
            message += InterruptScope::interrupted() ? " before the interruption"
                                   : " within " + std::to_string(device_.timeoutSeconds) + " s";
            if (c.failures > 0)
                message += "; the stream failed: " + failureText(c.lastFailure);
            throw CliError(kExitNoAnswer, message);
        }
        result = report(reception, live_, startCalled);
        writeError = sink.finish();
    }
    loader.fini();
    if (!writeError.empty())
        throw CliError(kExitError, writeError);

    printSummary(result, live_.outputPath);
    return kExitOk;
}

} // namespace VapixcamCli
