#include "PlayCommand.h"

#include "ActionWaiter.h"
#include "CliError.h"
#include "JsonLine.h"
#include "ErrorMeaning.h"
#include "Host.h"
#include "MediaOutput.h"
#include "ModuleLoader.h"
#include "RecordingsCommand.h"
#include "VideoSink.h"

#include <CLI/CLI.hpp>
#include <condition_variable>
#include <iostream>
#include <json/json.h>
#include <mutex>
#include <optional>
#include <orix/ErrorCodes.h>
#include <orix/gdrv/Storage.h>
#include <thread>

namespace VapixcamCli {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kAnswerLimit{30};
constexpr std::chrono::milliseconds kPollStep{50};

// What a played-back stream brought: frames go on to a VideoSink, which
// writes them as `live` does; the frame times and recordings are kept here.
class PlaybackSink final : public Orix::GDRV::IRecordingPlaybackHandler {
public:
    explicit PlaybackSink(const std::string& outputPath) : video_(outputPath) {}

    Orix::IContract* QueryContract(const char*) override { return nullptr; }
    const Orix::IContract* QueryConstContract(const char*) const override { return nullptr; }

    void OnFrame(const Orix::IContract* source, const Orix::GDRV::MediaFrame& frame) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!first_)
                first_ = frame.timestamp;
            if (last_) {
                if (frame.timestamp <= *last_)
                    ++notIncreasing_;
                else
                    maxStep_ = std::max(maxStep_, frame.timestamp - *last_);
            }
            last_ = frame.timestamp;
        }
        video_.OnFrame(source, frame);
    }
    void OnRecordingStarted(const Orix::IContract*, const char* id, std::uint64_t begin) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Json::Value r(Json::objectValue);
        r["id"] = id ? id : "";
        r["from"] = formatUtcTime(begin);
        recordings_.append(r);
    }
    void Ended(const Orix::IContract*, std::uint32_t result) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ended_)
            ended_ = result;
        changed_.notify_all();
    }
    void TornDown(const Orix::IContract*) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tornDown_ = true;
        changed_.notify_all();
    }

    std::optional<std::uint32_t> ended() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return ended_;
    }
    bool waitTornDown(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return tornDown_; });
    }
    VideoSink& video() { return video_; }

    void report(Json::Value& root) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        root["firstFrame"] = first_ ? Json::Value(formatUtcTime(*first_)) : Json::Value(Json::nullValue);
        root["lastFrame"] = last_ ? Json::Value(formatUtcTime(*last_)) : Json::Value(Json::nullValue);
        root["largestStepMs"] = Json::UInt64(maxStep_);
        root["framesNotLater"] = Json::UInt64(notIncreasing_);
        root["recordings"] = recordings_;
        if (ended_) {
            root["ended"] = *ended_ == Orix::Ok ? Json::Value("after the last recording")
                                                : Json::Value(failureText(*ended_));
        } else {
            root["ended"] = Json::nullValue;
        }
    }

private:
    VideoSink video_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::uint64_t> first_;
    std::optional<std::uint64_t> last_;
    std::uint64_t maxStep_ = 0;
    std::uint64_t notIncreasing_ = 0;
    Json::Value recordings_{Json::arrayValue};
    std::optional<std::uint32_t> ended_;
    bool tornDown_ = false;
};

void require(ActionWaiter& waiter, const std::string& what)
{
    const auto result = waiter.wait(kAnswerLimit);
    if (!result)
        throw CliError(kExitNoAnswer, "no answer to " + what);
    if (*result != Orix::Ok)
        throw CliError(kExitError, what + " failed: " + failureText(*result));
}

} // namespace

CLI::App* PlayCommand::attach(CLI::App& app)
{
    CLI::App* command = app.add_subcommand(
        "play", "Play a camera's recordings from a time on, write the frames and print a JSON summary");
    command->add_option("url", device_.url, "Camera address, e.g. http://root:pass@192.168.0.90")->required();
    command->add_option("--source", play_.source, "Storage source, e.g. 0.SD_DISK")->required();
    command->add_option("--from", play_.from, "Where to start, UTC, e.g. 2024-06-21T07:17:25Z")->required();
    command->add_option("--speed", play_.speed, "1 plays in real time; 1000 lets the host pull")
        ->check(CLI::Range(0.0, 1000.0))
        ->capture_default_str();
    command->add_option("--seconds", play_.seconds, "Seconds to play after the first frame; 0 until the end")
        ->check(CLI::Range(0u, 86400u))
        ->capture_default_str();
    command->add_option("--out", play_.outputPath,
                        "Write the frames here (H.264/H.265 Annex B, MJPEG as concatenated JPEG); '-' writes "
                        "them to standard output and the summary to standard error");
    device_.addTo(*command, "Seconds to wait for the connection, and then for the first frame");
    module_.addTo(*command);
    return command;
}

int PlayCommand::run()
{
    const auto from = parseUtcTime(play_.from);
    if (!from)
        throw CliError(kExitUsage, "--from " + play_.from + " is not a UTC time such as 2024-06-21T07:17:25Z");
    Host host(module_.logLevel);
    ModuleLoader loader(module_.modulePath);
    Orix::GDRV::IModule& module = loader.init(host);

    Json::Value result(Json::objectValue);
    std::string writeError;
    {
        PlaybackSink sink(play_.outputPath); // outlives the playback
        ActionWaiter sought, played;
        DeviceSession session(module, device_);
        session.connect();
        auto* storage = session.contract<Orix::GDRV::IStorageDevice>();
        if (storage == nullptr)
            throw CliError(kExitError, "the module offers no storage device");
        auto* playback = storage->CreateRecordingPlayback(play_.source.c_str(), &sink);
        if (playback == nullptr)
            throw CliError(kExitError, "the storage device refuses to play " + play_.source);
        struct Release {
            Orix::GDRV::IRecordingPlayback* p;
            ~Release() { p->Destroy(); }
        } release{playback};

        playback->Seek(*from, &sought);
        require(sought, "seeking to " + play_.from);
        const auto started = Clock::now();
        playback->Play(play_.speed, &played);
        require(played, "playing " + play_.source + " from " + play_.from);

        std::optional<Clock::time_point> endAt;
        for (;;) {
            const auto counters = sink.video().snapshot();
            if (sink.ended() || counters.readerGone)
                break;
            const auto now = Clock::now();
            if (!endAt && counters.firstFrameAt && play_.seconds > 0)
                endAt = *counters.firstFrameAt + std::chrono::seconds(play_.seconds);
            if (endAt && now >= *endAt)
                break;
            if (!counters.firstFrameAt && now - started > std::chrono::seconds(device_.timeoutSeconds))
                throw CliError(kExitNoAnswer, "no frame within " + std::to_string(device_.timeoutSeconds) + " s");
            std::this_thread::sleep_for(kPollStep);
        }
        playback->Teardown();
        sink.waitTornDown(std::chrono::seconds(5));

        const auto c = sink.video().snapshot();
        result["source"] = play_.source;
        result["codec"] = c.codec;
        result["frames"] = Json::UInt64(c.frames);
        result["keyFrames"] = Json::UInt64(c.keyFrames);
        result["bytes"] = Json::UInt64(c.bytes);
        sink.report(result);
        if (!play_.outputPath.empty()) {
            result["file"] = play_.outputPath;
            result["framesWritten"] = Json::UInt64(c.framesWritten);
        }
        if (const auto ended = sink.ended(); ended && *ended != Orix::Ok && c.frames == 0)
            throw CliError(kExitError, "playback failed: " + failureText(*ended));
        writeError = sink.video().finish();
    }
    loader.fini();
    if (!writeError.empty())
        throw CliError(kExitError, writeError);
    printSummary(result, play_.outputPath);
    return kExitOk;
}

} // namespace VapixcamCli
