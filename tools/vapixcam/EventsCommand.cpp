#include "EventsCommand.h"

#include "ActionWaiter.h"
#include "CliError.h"
#include "ErrorMeaning.h"
#include "Host.h"
#include "InterruptScope.h"
#include "JsonLine.h"
#include "ModuleLoader.h"
#include "SetCommand.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <netkit/sdp/SdpRange.h>
#include <orix/ErrorCodes.h>
#include <orix/analytics/IEventSink.h>
#include <orix/analytics/ITargetEnumerator.h>
#include <orix/analytics/IVideoAnalytics.h>
#include <orix/analytics/IVisualAsyncAdjuster.h>
#include <sstream>
#include <thread>
#include <netkit/util/Contract.h>

namespace VapixcamCli {

namespace {

using namespace Orix::Analytics;

// The detector the module refused: unknown, or not offered on the channel.
constexpr int kExitDetectorRefused = 2;
constexpr std::chrono::milliseconds kPollStep{50};

std::optional<double> numberText(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Lines from the module's threads, one at a time and flushed, so that a
// reader of the pipe sees each as it happens.
class LinePrinter {
public:
    void print(const Json::Value& line)
    {
        const std::string text = compactJson(line);
        std::lock_guard<std::mutex> lock(mutex_);
        std::cout << text << std::endl;
    }

private:
    std::mutex mutex_;
};

// The host's side of one detector: its handler and event sink.
class DetectorHost final : public IVideoAnalyticsHandler, public IEventSink {
public:
    DetectorHost(std::string id, std::uint32_t channel, LinePrinter& printer)
        : id_(std::move(id)), channel_(channel), printer_(printer) {}

    IContract* QueryContract(const char* name) override
    {
        return const_cast<IContract*>(QueryConstContract(name));
    }
    const IContract* QueryConstContract(const char* name) const override
    {
        // IContract is both bases' root: answered by the first.
        if (Orix::Utility::isContract<IContract>(name))
            return static_cast<const IVideoAnalyticsHandler*>(this);
        return Orix::Utility::queryContract<IVideoAnalyticsHandler, IEventSink>(this, name);
        const std::string wanted = name;
        if (wanted == Orix::contractName<IContract>() || wanted == Orix::contractName<IVideoAnalyticsHandler>())
            return static_cast<const IVideoAnalyticsHandler*>(this);
        if (wanted == Orix::contractName<IEventSink>())
            return static_cast<const IEventSink*>(this);
        return nullptr;
    }

    void Failed(const IContract*, std::uint32_t result) override
    {
        printer_.print(failure("failure", result, failureText(result)));
        settle();
    }
    void Started(const IContract*) override { printer_.print(line("started")); }
    void Stopped(const IContract*) override
    {
        printer_.print(line("stopped"));
        settle();
    }
    void StreamError(const IContract*, std::uint32_t result) override
    {
        printer_.print(failure("streamError", result, errorMeaning(result)));
    }

    void ImmediateEvent(const IContract*, const char* name, std::uint64_t timestamp, const char*,
                        const EventProperty*, std::uint32_t) override
    {
        printer_.print(event(name, "immediate", timestamp));
    }
    void TwoPhaseEvent(const IContract*, const char* name, bool state, std::uint64_t timestamp, const char*,
                       const char*, const EventProperty*, std::uint32_t) override
    {
        Json::Value out = event(name, "two-phase", timestamp);
        out["state"] = state;
        printer_.print(out);
    }
    void PeriodicalEvent(const IContract*, const char* name, std::uint64_t timestamp, const EventProperty*,
                         std::uint32_t, const EventAttachment* attachments, std::uint32_t attachmentCount) override
    {
        Json::Value out = event(name, "targets", timestamp);
        Json::Value& targets = out["targets"] = Json::Value(Json::arrayValue);
        for (std::uint32_t i = 0; attachments != nullptr && i < attachmentCount; ++i) {
            if (attachments[i].object == nullptr || std::string(attachments[i].name) != "TargetList")
                continue;
            const auto* list = static_cast<const ITargetEnumerator*>(
                attachments[i].object->QueryConstContract(Orix::contractName<ITargetEnumerator>()));
            if (list != nullptr)
                appendTargets(*list, targets);
        }
        printer_.print(out);
    }

    // After Stop: waits for Stopped or Failed.
    bool waitSettled(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return settled_.wait_for(lock, limit, [this] { return settledCount_ > settledBefore_; });
    }
    void expectSettle()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        settledBefore_ = settledCount_;
    }

    const std::string& id() const { return id_; }

private:
    Json::Value line(const char* type) const
    {
        Json::Value out(Json::objectValue);
        out["type"] = type;
        out["detector"] = id_;
        out["channel"] = channel_;
        return out;
    }
    Json::Value failure(const char* type, std::uint32_t code, const std::string& message) const
    {
        Json::Value out = line(type);
        out["code"] = code;
        out["message"] = message;
        return out;
    }
    Json::Value event(const char* name, const char* kind, std::uint64_t timestamp) const
    {
        Json::Value out = line("event");
        out["name"] = name == nullptr ? "" : name;
        out["kind"] = kind;
        out["time"] = eventTime(timestamp);
        return out;
    }
    static void appendTargets(const ITargetEnumerator& list, Json::Value& targets)
    {
        for (std::uint32_t k = 0; k < list.GetCount(); ++k) {
            TargetInfo info;
            if (!list.GetTarget(k, info))
                break;
            Json::Value target(Json::objectValue);
            target["id"] = Json::UInt64(info.id);
            if (info.hasArea) {
                Json::Value& box = target["box"] = Json::Value(Json::arrayValue);
                for (const double v : {info.area.x, info.area.y, info.area.width, info.area.height})
                    box.append(v);
            }
            std::optional<double> h, s, v;
            for (std::uint32_t p = 0; info.properties != nullptr && p < info.propertyCount; ++p) {
                const std::string property = info.properties[p].name == nullptr ? "" : info.properties[p].name;
                if (property == "ColorH")
                    h = info.properties[p].value;
                else if (property == "ColorS")
                    s = info.properties[p].value;
                else if (property == "ColorV")
                    v = info.properties[p].value;
            }
            if (h && s && v) {
                Json::Value& color = target["color"] = Json::Value(Json::arrayValue);
                for (const int channel : hsvToRgb(*h, *s, *v))
                    color.append(channel);
            }
            targets.append(target);
        }
    }
    void settle()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++settledCount_;
        }
        settled_.notify_all();
    }

    std::string id_;
    std::uint32_t channel_;
    LinePrinter& printer_;
    std::mutex mutex_;
    std::condition_variable settled_;
    unsigned settledCount_ = 0;
    unsigned settledBefore_ = 0;
};

struct Detector {
    std::unique_ptr<DetectorHost> host;
    IVideoAnalytics* analytics = nullptr;
    bool started = false;
};

// Detectors from CreateVideoAnalytics to Destroy, whichever way the command
// ends; the hosts and apply waiters outlive Destroy, after which nothing
// calls them.
class DetectorSet {
public:
    ~DetectorSet()
    {
        for (Detector& d : detectors_)
            if (d.analytics != nullptr)
                d.analytics->Destroy();
    }
    std::vector<Detector>& all() { return detectors_; }
    std::vector<std::unique_ptr<ActionWaiter>>& waiters() { return waiters_; }

private:
    std::vector<std::unique_ptr<ActionWaiter>> waiters_;
    std::vector<Detector> detectors_;
};

std::uint32_t setAreas(IVisualAsyncAdjuster& adjuster, const char* name,
                       const std::vector<std::vector<NormalizedPoint>>& areas)
{
    if (areas.empty())
        return Orix::Ok;
    std::vector<Polyline> lines;
    for (const auto& area : areas)
        lines.push_back({area.data(), static_cast<std::uint32_t>(area.size())});
    return adjuster.SetPolylineArray(name, lines.data(), static_cast<std::uint32_t>(lines.size()));
}

} // namespace

std::vector<NormalizedPoint> parseArea(const std::string& text)
{
    std::vector<NormalizedPoint> points;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        const auto comma = word.find(',');
        const auto x = comma == std::string::npos ? std::nullopt : numberText(word.substr(0, comma));
        const auto y = comma == std::string::npos ? std::nullopt : numberText(word.substr(comma + 1));
        if (!x || !y || *x < 0.0 || *x > 1.0 || *y < 0.0 || *y > 1.0)
            throw CliError(kExitUsage, "an area point is x,y with both in 0..1 of the picture, got '" + word + "'");
        points.push_back({*x, *y});
    }
    if (points.size() < 3)
        throw CliError(kExitUsage, "an area needs at least three points, got '" + text + "'");
    return points;
}

std::array<int, 3> hsvToRgb(double hue, double saturation, double value)
{
    const double h = std::fmod(std::fmod(hue, 360.0) + 360.0, 360.0) / 60.0;
    const double c = value * saturation;
    const double x = c * (1.0 - std::fabs(std::fmod(h, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(h)) {
    case 0: r = c; g = x; break;
    case 1: r = x; g = c; break;
    case 2: g = c; b = x; break;
    case 3: g = x; b = c; break;
    case 4: r = x; b = c; break;
    default: r = c; b = x; break;
    }
    const double m = value - c;
    const auto channel = [m](double part) {
        return static_cast<int>(std::lround(std::min(1.0, std::max(0.0, part + m)) * 255.0));
    };
    return {channel(r), channel(g), channel(b)};
}

std::string eventTime(std::uint64_t timestamp)
{
    return Orix::Utility::formatIsoUtc(static_cast<std::int64_t>(timestamp) * 1000, 3);
}

CLI::App* EventsCommand::attach(CLI::App& app)
{
    CLI::App* command = app.add_subcommand("events", "Run detectors of a camera and print what they report");
    command->add_option("url", device_.url, "Camera address, e.g. http://root:pass@192.168.0.90")->required();
    // One value per --detector and --exclude, so that NAME=VALUE settings
    // after them stay settings.
    command->add_option("--detector", detectors_, "Detector id (motionDetection, tamperingDetection, ...)")
        ->required()
        ->allow_extra_args(false);
    command->add_option("--channel", channel_, "Video channel, from 0")->capture_default_str();
    command->add_option("--seconds", seconds_, "Run this long, then stop the detectors (default: until interrupted)");
    command->add_option("--area", area_, "Detection area \"x,y x,y ...\" in 0..1 of the picture");
    command->add_option("--exclude", excludes_, "An area left out \"x,y x,y ...\"; may be repeated")
        ->allow_extra_args(false);
    command->add_option("settings", settings_, "NAME=VALUE settings given to every detector");
    device_.addTo(*command, "Seconds to wait for the connection, and then for each answer");
    module_.addTo(*command);
    return command;
}

int EventsCommand::run()
{
    std::vector<std::vector<NormalizedPoint>> detection, exclusions;
    if (!area_.empty())
        detection.push_back(parseArea(area_));
    for (const auto& text : excludes_)
        exclusions.push_back(parseArea(text));
    std::vector<std::pair<std::string, SettingValue>> settings;
    for (const auto& text : settings_) {
        const auto [name, value] = splitSetting(text);
        settings.emplace_back(name, settingValue(name, value, ""));
    }
    const std::chrono::seconds limit(device_.timeoutSeconds);

    Host host(module_.logLevel);
    ModuleLoader loader(module_.modulePath);
    Orix::GDRV::IModule& module = loader.init(host);
    LinePrinter printer;
    {
        DeviceSession session(module, device_);
        session.connect();
        DetectorSet set;
        for (const auto& id : detectors_) {
            Detector d;
            d.host = std::make_unique<DetectorHost>(id, channel_, printer);
            d.analytics = session.device().CreateVideoAnalytics(d.host.get(), channel_, id.c_str());
            const bool refused = d.analytics == nullptr;
            set.all().push_back(std::move(d));
            if (refused)
                throw CliError(kExitDetectorRefused, "detector '" + id + "' is not available on channel " +
                                                         std::to_string(channel_) + " of " +
                                                         session.displayedAddress());
        }

        for (Detector& d : set.all()) {
            if (settings.empty() && detection.empty() && exclusions.empty())
                break;
            auto* adjuster = static_cast<IVisualAsyncAdjuster*>(
                d.analytics->QueryContract(Orix::contractName<IVisualAsyncAdjuster>()));
            if (adjuster == nullptr)
                continue;
            std::uint32_t code = Orix::Ok;
            for (const auto& [name, value] : settings)
                if (code == Orix::Ok)
                    code = setOne(*adjuster, name, value);
            if (code == Orix::Ok)
                code = setAreas(*adjuster, "detectionArea", detection);
            if (code == Orix::Ok)
                code = setAreas(*adjuster, "excludeArea", exclusions);
            if (code == Orix::Ok) {
                auto& waiter = set.waiters().emplace_back(std::make_unique<ActionWaiter>());
                adjuster->ApplySettings(waiter.get());
                code = waiter->wait(limit).value_or(Orix::Timeout);
            }
            if (code != Orix::Ok) {
                Json::Value out(Json::objectValue);
                out["type"] = "failure";
                out["detector"] = d.host->id();
                out["channel"] = channel_;
                out["code"] = code;
                out["message"] = "settings not applied: " + failureText(code);
                printer.print(out);
            }
        }

        InterruptScope interrupts;
        for (Detector& d : set.all()) {
            d.analytics->Start();
            d.started = true;
        }
        const auto end = seconds_ ? std::chrono::steady_clock::now() + std::chrono::seconds(*seconds_)
                                  : std::chrono::steady_clock::time_point::max();
        while (!InterruptScope::interrupted() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(kPollStep);

        for (Detector& d : set.all()) {
            d.host->expectSettle();
            d.analytics->Stop();
        }
        for (Detector& d : set.all())
            d.host->waitSettled(limit);
    }
    loader.fini();
    return kExitOk;
}

} // namespace VapixcamCli
