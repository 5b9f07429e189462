#include "AudioCommand.h"

#include "ActionWaiter.h"
#include "AudioRecorder.h"
#include "ChannelScope.h"
#include "CliError.h"
#include "ErrorMeaning.h"
#include "Host.h"
#include "InterruptScope.h"
#include "JsonLine.h"
#include "ModuleLoader.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <json/json.h>
#include <orix/ErrorCodes.h>
#include <orix/Handlers.h>
#include <thread>

namespace VapixcamCli {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kApplyLimit{10};
constexpr std::chrono::milliseconds kPollStep{50};

} // namespace

CLI::App* AudioCommand::attach(CLI::App& app)
{
    CLI::App* command =
        app.add_subcommand("audio", "Receive live sound of one audio input, write it as WAV and print a summary");
    command->add_option("url", device_.url, "Camera address, e.g. http://root:pass@192.168.0.90")->required();
    command->add_option("--channel", audio_.channel, "Audio input, from 0")->capture_default_str();
    command->add_option("--transport", audio_.transport, "RTSP over tcp or udp, or the camera's HTTP audio stream")
        ->check(CLI::IsMember({"tcp", "udp", "http"}))
        ->capture_default_str();
    command->add_option("--seconds", audio_.seconds, "Seconds to receive after the first frame; 0 until Ctrl-C")
        ->check(CLI::Range(0u, 86400u))
        ->capture_default_str();
    command
        ->add_option("--out", audio_.outputPath,
                     "Write 16-bit PCM WAV at the stream's rate here; '-' writes it to standard output and the "
                     "summary to standard error")
        ->required();
    device_.addTo(*command, "Seconds to wait for the connection, and then for the first frame");
    module_.addTo(*command);
    return command;
}

int AudioCommand::run()
{
    MediaOutput::refuseTerminal(audio_.outputPath);
    Host host(module_.logLevel);
    ModuleLoader loader(module_.modulePath);
    Orix::GDRV::IModule& module = loader.init(host);

    Json::Value result(Json::objectValue);
    std::string writeError;
    {
        AudioRecorder recorder(audio_.outputPath); // outlives the source
        DeviceSession session(module, device_);
        session.connect();
        Orix::GDRV::IAudioSource* created = session.device().CreateAudioSource(&recorder, audio_.channel, nullptr);
        if (created == nullptr)
            throw CliError(kExitError, session.displayedAddress() + " has no audio input " +
                                           std::to_string(audio_.channel));
        ActionWaiter applied;
        ChannelScope<Orix::GDRV::IAudioSource> source(created);
        auto* adjuster = static_cast<Orix::IAsyncAdjuster*>(
            (*source).QueryContract(Orix::contractName<Orix::IAsyncAdjuster>()));
        if (adjuster == nullptr)
            throw CliError(kExitError, "the audio source takes no settings (no IAsyncAdjuster)");
        if (const auto code = adjuster->SetValue("transportProtocol", audio_.transport.c_str()))
            throw CliError(kExitError, "the audio source refuses transport " + audio_.transport + ": " +
                                           failureText(code));
        adjuster->ApplySettings(&applied);
        const auto applyResult = applied.wait(kApplyLimit);
        if (!applyResult || *applyResult != Orix::Ok)
            throw CliError(kExitError, "the audio source refuses its settings" +
                                           (applyResult ? ": " + failureText(*applyResult) : std::string()));

        std::optional<InterruptScope> interrupts(std::in_place);
        source.start(recorder);
        const auto started = Clock::now();
        std::optional<Clock::time_point> endAt;
        AudioCounters c;
        for (;;) {
            c = recorder.snapshot();
            const auto now = Clock::now();
            if (InterruptScope::interrupted() || c.readerGone)
                break;
            if (!endAt && c.firstFrameAt && audio_.seconds > 0)
                endAt = *c.firstFrameAt + std::chrono::seconds(audio_.seconds);
            if (endAt && now >= *endAt)
                break;
            if (!c.firstFrameAt && now >= started + std::chrono::seconds(device_.timeoutSeconds))
                break;
            std::this_thread::sleep_for(kPollStep);
        }
        source.release();
        interrupts.reset();
        c = recorder.snapshot();
        if (!c.firstFrameAt) {
            std::string message = "no audio from " + session.displayedAddress() + " input " +
                                  std::to_string(audio_.channel) + " over " + audio_.transport;
            if (c.failures > 0)
                message += "; the stream failed: " + failureText(c.lastFailure);
            throw CliError(kExitNoAnswer, message);
        }
        writeError = recorder.finish();
        result["codec"] = c.codec;
        result["sampleRate"] = c.sampleRate;
        result["frames"] = Json::UInt64(c.frames);
        result["seconds"] = c.sampleRate ? double(c.samples) / c.sampleRate : 0.0;
        result["lostFrames"] = Json::UInt64(c.lostFrames);
        result["transport"] = audio_.transport;
        result["channel"] = audio_.channel;
        result["file"] = audio_.outputPath;
        if (c.readerGone)
            result["readerClosed"] = true;
    }
    loader.fini();
    if (!writeError.empty())
        throw CliError(kExitError, writeError);
    printSummary(result, audio_.outputPath);
    return kExitOk;
}

} // namespace VapixcamCli
