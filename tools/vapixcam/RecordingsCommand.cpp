#include "RecordingsCommand.h"

#include "CliError.h"
#include "JsonLine.h"
#include "ErrorMeaning.h"
#include "Host.h"
#include "ModuleLoader.h"

#include <CLI/CLI.hpp>
#include <condition_variable>
#include <iostream>
#include <json/json.h>
#include <mutex>
#include <netkit/sdp/SdpRange.h>
#include <orix/ErrorCodes.h>
#include <orix/gdrv/Storage.h>
#include <vector>

namespace VapixcamCli {

namespace {

constexpr std::chrono::seconds kAnswerLimit{30};

// Answers of ListStorageSources and FindRecordings, copied out of the call.
class StorageAnswers final : public Orix::GDRV::IStorageSourcesHandler,
                             public Orix::GDRV::IRecordingSearchHandler {
public:
    Orix::IContract* QueryContract(const char*) override { return nullptr; }
    const Orix::IContract* QueryConstContract(const char*) const override { return nullptr; }

    void Completed(const Orix::IContract*, const Orix::GDRV::StorageSourceDescription* sources,
                   std::uint32_t count) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::uint32_t i = 0; i < count; ++i) {
            Json::Value s(Json::objectValue);
            s["id"] = sources[i].id;
            s["name"] = sources[i].name;
            Json::Value tracks(Json::arrayValue);
            for (std::uint32_t t = 0; t < sources[i].trackCount; ++t)
                tracks.append(sources[i].tracks[t].name);
            s["tracks"] = tracks;
            sources_.append(s);
            ids_.push_back(sources[i].id);
        }
        finish(Orix::Ok);
    }
    void Completed(const Orix::IContract*, const Orix::GDRV::RecordingRange* ranges, std::uint32_t count) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::uint32_t i = 0; i < count; ++i) {
            Json::Value r(Json::objectValue);
            r["source"] = source_;
            r["id"] = ranges[i].id;
            r["status"] = ranges[i].status == 2 ? "recording" : ranges[i].status == 1 ? "finished" : "other";
            r["begin"] = formatUtcTime(ranges[i].begin);
            r["end"] = formatUtcTime(ranges[i].end);
            recordings_.append(r);
        }
        finish(Orix::Ok);
    }
    void Failed(const Orix::IContract*, std::uint32_t result) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finish(result);
    }

    // Prepares for the next answer.
    void expect(const std::string& source)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        result_.reset();
        source_ = source;
    }
    std::optional<std::uint32_t> wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait_for(lock, kAnswerLimit, [this] { return result_.has_value(); });
        return result_;
    }

    Json::Value sources() const { return sources_; }
    Json::Value recordings() const { return recordings_; }
    std::vector<std::string> ids() const { return ids_; }

private:
    void finish(std::uint32_t result)
    {
        if (!result_)
            result_ = result;
        done_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable done_;
    std::optional<std::uint32_t> result_;
    std::string source_;
    Json::Value sources_{Json::arrayValue};
    Json::Value recordings_{Json::arrayValue};
    std::vector<std::string> ids_;
};

std::uint64_t requireTime(const std::string& text, const char* option)
{
    const auto time = parseUtcTime(text);
    if (!time)
        throw CliError(kExitUsage, std::string(option) + " " + text +
                                       " is not a UTC time such as 2024-06-21T07:17:25Z");
    return *time;
}

} // namespace

std::optional<std::uint64_t> parseUtcTime(const std::string& text)
{
    const auto micros = Orix::Utility::parseIsoUtc(text);
    if (!micros || *micros < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(*micros / 1000);
}

std::string formatUtcTime(std::uint64_t hostTime)
{
    return Orix::Utility::formatIsoUtc(static_cast<std::int64_t>(hostTime) * 1000, 3);
}

CLI::App* RecordingsCommand::attach(CLI::App& app)
{
    CLI::App* command =
        app.add_subcommand("recordings", "List a camera's storage sources and the recordings in an interval as JSON");
    command->add_option("url", device_.url, "Camera address, e.g. http://root:pass@192.168.0.90")->required();
    command->add_option("--source", source_, "Storage source, e.g. 0.SD_DISK (default: every source)");
    command->add_option("--from", from_, "Start of the interval, UTC, e.g. 2024-06-21T07:00:00Z")->required();
    command->add_option("--to", to_, "End of the interval, UTC (a time to come means now)")->required();
    device_.addTo(*command, "Seconds to wait for the connection");
    module_.addTo(*command);
    return command;
}

int RecordingsCommand::run()
{
    const std::uint64_t from = requireTime(from_, "--from");
    const std::uint64_t to = requireTime(to_, "--to");
    if (to < from)
        throw CliError(kExitUsage, "--to lies before --from");
    Host host(module_.logLevel);
    ModuleLoader loader(module_.modulePath);
    Orix::GDRV::IModule& module = loader.init(host);

    Json::Value result(Json::objectValue);
    {
        StorageAnswers answers; // outlives the device and its searches
        DeviceSession session(module, device_);
        session.connect();
        auto* storage = session.contract<Orix::GDRV::IStorageDevice>();
        if (storage == nullptr)
            throw CliError(kExitError, "the module offers no storage device");

        answers.expect({});
        storage->ListStorageSources(&answers);
        if (const auto r = answers.wait(); !r || *r != Orix::Ok)
            throw CliError(kExitError, "listing the storage sources failed: " + (r ? failureText(*r) : "no answer"));

        if (!source_.empty()) {
            StorageAnswers described;
            storage->DescribeStorageSource(source_.c_str(), &described);
            if (const auto r = described.wait(); !r || *r != Orix::Ok)
                throw CliError(kExitError, session.displayedAddress() + " has no storage source " + source_);
        }
        std::vector<std::string> searched = source_.empty() ? answers.ids() : std::vector<std::string>{source_};
        for (const auto& id : searched) {
            auto* search = storage->CreateRecordingSearch(id.c_str());
            if (search == nullptr)
                throw CliError(kExitError, "the storage device refuses a search of " + id);
            answers.expect(id);
            search->FindRecordings(from, to, &answers);
            const auto r = answers.wait();
            search->Destroy();
            if (!r)
                throw CliError(kExitNoAnswer, "no answer to the search of " + id);
            if (*r != Orix::Ok)
                throw CliError(kExitError, "searching " + id + " failed: " + failureText(*r));
        }
        result["sources"] = answers.sources();
        result["recordings"] = answers.recordings();
    }
    loader.fini();
    std::cout << compactJson(result) << std::endl;
    return kExitOk;
}

} // namespace VapixcamCli
