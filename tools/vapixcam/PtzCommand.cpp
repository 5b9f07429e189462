#include "PtzCommand.h"

#include "ActionWaiter.h"
#include "CliError.h"
#include "JsonLine.h"
#include "ErrorMeaning.h"
#include "Host.h"
#include "ModuleLoader.h"
#include "ParametersCollector.h"
#include "SetCommand.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <json/json.h>
#include <map>
#include <memory>
#include <orix/ErrorCodes.h>
#include <orix/Handlers.h>
#include <orix/gdrv/Telemetry.h>

namespace VapixcamCli {

namespace {

using Orix::GDRV::IDeviceChannel;

struct Shape {
    unsigned numbers;  // numeric arguments
    bool fractions;    // numbers are 0..1 fractions, else whole numbers
    bool byName;       // accepts --name instead of the number
    unsigned minTexts; // further words
    unsigned maxTexts;
};

const std::map<std::string, Shape>& shapes()
{
    static const std::map<std::string, Shape> table{
        {"move", {2, false, false, 0, 0}},       {"stop", {0, false, false, 0, 0}},
        {"step", {2, false, false, 0, 0}},       {"zoom", {1, false, false, 0, 0}},
        {"zoom-step", {1, false, false, 0, 0}},  {"focus", {1, false, false, 0, 0}},
        {"focus-step", {1, false, false, 0, 0}}, {"iris", {1, false, false, 0, 0}},
        {"iris-step", {1, false, false, 0, 0}},  {"autofocus", {0, false, false, 0, 0}},
        {"absolute", {3, false, false, 0, 0}},   {"area-zoom", {4, true, false, 0, 0}},
        {"center", {2, true, false, 0, 0}},      {"position", {0, false, false, 0, 0}},
        {"preset-set", {1, false, true, 0, 0}},  {"preset-go", {1, false, true, 0, 0}},
        {"preset-clear", {1, false, true, 0, 0}}, {"presets", {0, false, false, 0, 0}},
        {"home", {0, false, false, 0, 0}},       {"tour-start", {1, false, false, 0, 0}},
        {"tour-stop", {1, false, false, 0, 0}},  {"tour-build", {1, false, false, 1, 64}},
        {"aux", {0, false, false, 0, 0}},        {"aux-run", {0, false, false, 1, 1}},
        {"queue", {0, false, false, 0, 0}},      {"queue-set", {0, false, false, 1, 16}},
    };
    return table;
}

double numberArgument(const std::string& operation, const std::string& text, bool fraction)
{
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value))
        throw CliError(kExitUsage, operation + " takes numbers, got '" + text + "'");
    if (fraction && (value < 0.0 || value > 1.0))
        throw CliError(kExitUsage, operation + " takes fractions of the picture (0..1), got '" + text + "'");
    if (!fraction && (value != std::trunc(value) || value < INT_MIN || value > INT_MAX))
        throw CliError(kExitUsage, operation + " takes whole numbers, got '" + text + "'");
    return value;
}

std::uint32_t unsignedArgument(const std::string& operation, double value)
{
    if (value < 0)
        throw CliError(kExitUsage, operation + " takes a number from 0");
    return static_cast<std::uint32_t>(value);
}

// "PRESET:SPEED:WAIT"
std::vector<std::uint32_t> tourPoint(const std::string& text)
{
    std::vector<std::uint32_t> values;
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t colon = text.find(':', start);
        const std::string piece = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        const double value = numberArgument("tour-build", piece, false);
        values.push_back(unsignedArgument("tour-build", value));
        if ((i < 2) != (colon != std::string::npos))
            throw CliError(kExitUsage, "a tour point is PRESET:SPEED:WAIT, got '" + text + "'");
        start = colon + 1;
    }
    return values;
}

struct ChannelHolder {
    IDeviceChannel* channel;
    ~ChannelHolder()
    {
        if (channel != nullptr)
            channel->Destroy();
    }
};

Json::Value parseJson(const std::string& text)
{
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
        throw CliError(kExitError, "the queue settings are not JSON: " + errors);
    return root;
}

class Runner {
public:
    Runner(IDeviceChannel& channel, const PtzOperation& op, std::chrono::seconds limit)
        : channel_(channel), op_(op), limit_(limit)
    {
    }

    std::uint32_t run(Json::Value& out)
    {
        const std::string& n = op_.name;
        const auto i = [&](std::size_t k) { return static_cast<std::int32_t>(op_.numbers.at(k)); };
        const auto u = [&](std::size_t k) { return unsignedArgument(n, op_.numbers.at(k)); };
        if (n == "presets" || n == "aux" || n == "aux-run" || n == "home" ||
            (!op_.presetName.empty() && n.rfind("preset-", 0) == 0))
            return runByName(out);
        if (n == "queue" || n == "queue-set")
            return runQueue(out);
        if (n == "area-zoom" || n == "center") {
            auto* click = need<Orix::GDRV::ITelemetryPointClick>();
            return n == "center" ? click->CenterOnPoint(op_.numbers[0], op_.numbers[1])
                                 : click->AreaZoom(op_.numbers[0], op_.numbers[1], op_.numbers[2], op_.numbers[3]);
        }
        if (n == "absolute" || n == "position") {
            auto* absolute = need<Orix::GDRV::IAbsoluteTelemetry>();
            if (n == "absolute")
                return absolute->MoveAbsolute(i(0), 0, i(1), 0, i(2));
            std::int32_t pan = 0, tilt = 0, zoom = 0;
            std::uint32_t mask = 0;
            const std::uint32_t result = absolute->GetPositionParams(pan, tilt, zoom, mask);
            if (result == Orix::Ok) {
                if (mask & Orix::GDRV::PositionPan)
                    out["pan"] = pan;
                if (mask & Orix::GDRV::PositionTilt)
                    out["tilt"] = tilt;
                if (mask & Orix::GDRV::PositionZoom)
                    out["zoom"] = zoom;
            }
            return result;
        }
        if (n == "preset-set" || n == "preset-clear" || n == "tour-build") {
            auto* adjuster = need<Orix::GDRV::ITelemetryAdjuster>();
            if (n == "preset-set")
                return adjuster->SetPreset(u(0));
            if (n == "preset-clear")
                return adjuster->ClearPreset(u(0));
            return buildTour(*adjuster, u(0));
        }
        auto* t = need<Orix::GDRV::ITelemetry>();
        if (n == "move")
            return t->MovePanTilt(i(0), i(1));
        if (n == "stop")
            return t->MovePanTilt(0, 0);
        if (n == "step")
            return t->StepPanTilt(i(0), 0, i(1));
        if (n == "zoom")
            return t->MoveZoom(i(0));
        if (n == "zoom-step")
            return t->StepZoom(i(0));
        if (n == "focus")
            return t->MoveFocus(i(0));
        if (n == "focus-step")
            return t->StepFocus(i(0));
        if (n == "iris")
            return t->MoveIris(i(0));
        if (n == "iris-step")
            return t->StepIris(i(0));
        if (n == "autofocus")
            return t->AutoFocus();
        if (n == "preset-go")
            return t->GoPreset(u(0), op_.speed);
        if (n == "tour-start")
            return t->StartTour(u(0));
        return t->StopTour(u(0)); // tour-stop
    }

private:
    // A channel that lacks the interface does not support the operation.
    template <class Interface>
    Interface* need()
    {
        Orix::IContract* found = channel_.QueryContract(Orix::contractName<Interface>());
        if (found == nullptr)
            throw Unsupported{};
        // ITelemetry begins with its IDeviceChannel, the address its contract answers.
        if constexpr (std::is_same_v<Interface, Orix::GDRV::ITelemetry>)
            return static_cast<Orix::GDRV::ITelemetry*>(static_cast<IDeviceChannel*>(found));
        else
            return static_cast<Interface*>(found);
    }

    std::uint32_t runByName(Json::Value& out)
    {
        auto* named = need<Orix::GDRV::ITelemetry2>();
        const std::string& n = op_.name;
        if (n == "presets") {
            std::vector<Orix::GDRV::PresetInfo> presets;
            const std::uint32_t result = named->GetPresets(presets);
            Json::Value list(Json::arrayValue);
            for (const auto& p : presets) {
                Json::Value item(Json::objectValue);
                char* end = nullptr;
                const unsigned long number = std::strtoul(p.id.c_str(), &end, 10);
                if (!p.id.empty() && end == p.id.c_str() + p.id.size())
                    item["number"] = Json::UInt64(number);
                else
                    item["number"] = p.id;
                item["name"] = p.name;
                if (p.hasPosition) {
                    item["pan"] = p.pan;
                    item["tilt"] = p.tilt;
                    item["zoom"] = p.zoom;
                }
                list.append(item);
            }
            if (result == Orix::Ok)
                out["presets"] = list;
            return result;
        }
        if (n == "aux") {
            std::vector<std::string> operations;
            const std::uint32_t result = named->GetAuxiliaryOperations(operations);
            Json::Value list(Json::arrayValue);
            for (const auto& o : operations)
                list.append(o);
            if (result == Orix::Ok)
                out["operations"] = list;
            return result;
        }
        if (n == "aux-run")
            return named->PerformAuxiliaryOperation(op_.texts.at(0).c_str());
        if (n == "home")
            return named->GoPreset("Home");
        const char* name = op_.presetName.c_str();
        if (n == "preset-set")
            return named->SetPreset(name);
        if (n == "preset-clear")
            return named->ClearPreset(name);
        return named->GoPreset(name);
    }

    std::uint32_t buildTour(Orix::GDRV::ITelemetryAdjuster& adjuster, std::uint32_t tour)
    {
        std::uint32_t result = adjuster.BeginTour(tour);
        std::uint32_t point = 0;
        for (const auto& text : op_.texts) {
            if (result != Orix::Ok)
                break;
            const auto values = tourPoint(text);
            result = adjuster.AddTourPoint(++point, values[0], values[1], values[2]);
        }
        const std::uint32_t ended = adjuster.EndTour();
        return result != Orix::Ok ? result : ended;
    }

    std::uint32_t runQueue(Json::Value& out)
    {
        auto* provider = need<Orix::IDynamicParametersProvider>();
        auto* adjuster = need<Orix::IAsyncAdjuster>();
        // Kept until the module is unloaded, in case an answer comes late.
        static std::vector<std::unique_ptr<Orix::IContract>> abandoned;
        auto collector = std::make_unique<ParametersCollector>();
        provider->AcquireDynamicParameters(collector.get());
        if (!collector->wait(limit_)) {
            abandoned.push_back(std::move(collector));
            return Orix::Timeout;
        }
        if (!collector->succeeded())
            return collector->failure();
        const std::string json = collector->json();
        if (op_.name == "queue") {
            out["queue"] = parseJson(json);
            return Orix::Ok;
        }
        const auto types = reportedTypes(json);
        for (const auto& text : op_.texts) {
            const auto [name, value] = splitSetting(text);
            const auto type = types.find(name);
            if (type == types.end())
                throw CliError(kExitUsage, "the PTZ queue offers no setting '" + name + "'");
            const SettingValue typed = settingValue(name, value, type->second);
            std::uint32_t code = Orix::Ok;
            if (const int* number = std::get_if<int>(&typed))
                code = adjuster->SetValue(name.c_str(), *number);
            else if (const bool* flag = std::get_if<bool>(&typed))
                code = adjuster->SetValue(name.c_str(), *flag);
            else if (const double* real = std::get_if<double>(&typed))
                code = adjuster->SetValue(name.c_str(), *real);
            else
                code = adjuster->SetValue(name.c_str(), std::get<std::string>(typed).c_str());
            if (code != Orix::Ok)
                return code;
        }
        auto waiter = std::make_unique<ActionWaiter>();
        adjuster->ApplySettings(waiter.get());
        const auto result = waiter->wait(limit_);
        if (!result) {
            abandoned.push_back(std::move(waiter));
            return Orix::Timeout;
        }
        return *result;
    }

public:
    struct Unsupported {};

private:
    IDeviceChannel& channel_;
    const PtzOperation& op_;
    std::chrono::seconds limit_;
};

std::string meaningOf(std::uint32_t code)
{
    // Telemetry gives 10 its own meaning.
    return code == Orix::GDRV::NoSuchPreset ? "no such preset" : errorMeaning(code);
}

} // namespace

PtzOperation parsePtzOperation(const std::vector<std::string>& words, const std::string& presetName,
                               unsigned speed)
{
    if (words.empty())
        throw CliError(kExitUsage, "ptz needs an operation (move, stop, zoom, position, presets, ...)");
    PtzOperation op;
    op.name = words[0];
    op.presetName = presetName;
    op.speed = speed;
    const auto shape = shapes().find(op.name);
    if (shape == shapes().end())
        throw CliError(kExitUsage, "unknown PTZ operation '" + op.name + "'");
    const Shape& s = shape->second;
    const bool byName = s.byName && !presetName.empty();
    if (!presetName.empty() && !s.byName)
        throw CliError(kExitUsage, op.name + " takes no --name");
    const std::size_t wantNumbers = byName ? 0 : s.numbers;
    const std::size_t given = words.size() - 1;
    if (given < wantNumbers + s.minTexts || given > wantNumbers + s.maxTexts)
        throw CliError(kExitUsage, op.name + " takes " + std::to_string(wantNumbers) + " number(s)" +
                                       (s.maxTexts ? " and further arguments" : ""));
    for (std::size_t k = 1; k <= wantNumbers; ++k)
        op.numbers.push_back(numberArgument(op.name, words[k], s.fractions));
    op.texts.assign(words.begin() + 1 + wantNumbers, words.end());
    if (op.name == "tour-build") {
        for (const auto& text : op.texts)
            tourPoint(text);
    }
    return op;
}

CLI::App* PtzCommand::attach(CLI::App& app)
{
    CLI::App* command = app.add_subcommand("ptz", "Pan, tilt, zoom, presets, tours and the PTZ queue of a camera");
    command->add_option("url", device_.url, "Camera address, e.g. http://root:pass@192.168.0.90")->required();
    command->add_option("--channel", channel_, "Video channel, from 0")->capture_default_str();
    command->add_option("--name", presetName_, "preset-set, preset-go, preset-clear: the preset by name");
    command->add_option("--speed", speed_, "preset-go: speed 1..100")->check(CLI::Range(1u, 100u))->capture_default_str();
    command->add_option("operation", words_,
                        "move PAN TILT | stop | step PAN TILT | zoom SPEED | zoom-step STEP | focus SPEED |\n"
                        "focus-step STEP | iris SPEED | iris-step STEP | autofocus | absolute PAN TILT ZOOM |\n"
                        "area-zoom X Y W H | center X Y | position | preset-set N | preset-go N |\n"
                        "preset-clear N | presets | home | tour-start T | tour-stop T |\n"
                        "tour-build T PRESET:SPEED:WAIT... | aux | aux-run NAME | queue | queue-set NAME=VALUE...")
        ->required();
    device_.addTo(*command, "Seconds to wait for the connection, and then for the answer");
    module_.addTo(*command);
    return command;
}

int PtzCommand::run()
{
    const PtzOperation op = parsePtzOperation(words_, presetName_, speed_);
    Host host(module_.logLevel);
    ModuleLoader loader(module_.modulePath);
    Orix::GDRV::IModule& module = loader.init(host);
    Json::Value out(Json::objectValue);
    std::uint32_t result = Orix::Ok;
    {
        DeviceSession session(module, device_);
        session.connect();
        ChannelHolder holder{session.device().CreateTelemetryChannel(channel_)};
        if (holder.channel == nullptr)
            throw CliError(kExitError, session.displayedAddress() + " has no PTZ channel " + std::to_string(channel_));
        Runner runner(*holder.channel, op, std::chrono::seconds(device_.timeoutSeconds));
        try {
            result = runner.run(out);
        } catch (const Runner::Unsupported&) {
            result = Orix::NotSupported;
        }
    }
    loader.fini();
    Json::Value document(Json::objectValue);
    document["result"] = result;
    document["meaning"] = meaningOf(result);
    for (const auto& name : out.getMemberNames())
        document[name] = out[name];
    std::cout << compactJson(document) << std::endl;
    return result == Orix::Ok ? kExitOk : kExitError;
}

} // namespace VapixcamCli
