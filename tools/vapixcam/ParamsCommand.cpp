#include "ParamsCommand.h"

#include "CliError.h"
#include "ErrorMeaning.h"
#include "Host.h"
#include "ModuleLoader.h"
#include "ParametersCollector.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <json/json.h>
#include <memory>
#include <orix/ErrorCodes.h>
#include <orix/Handlers.h>
#include <orix/gdrv/Channels.h>
#include <netkit/util/Contract.h>

namespace VapixcamCli {

namespace {

// The host's video handler while only settings matter: frames are dropped.
class IdleVideoHandler final : public Orix::GDRV::IVideoSourceHandler {
public:
    Orix::IContract* QueryContract(const char* name) override
    {
        return const_cast<Orix::IContract*>(QueryConstContract(name));
    }
    const Orix::IContract* QueryConstContract(const char* name) const override
    {
        return Orix::Utility::queryContract<Orix::IContract, Orix::GDRV::IVideoSourceHandler>(this, name);
    }
    void OnFrame(const Orix::IContract*, const Orix::GDRV::MediaFrame&) override {}
    void OnStatistic(const Orix::IContract*, const char*, double) override {}
    void OnStreamStarted(const Orix::IContract*) override {}
    void Failed(const Orix::IContract*, std::uint32_t) override {}
};

template <class Interface>
Interface* contractOf(Orix::IContract& object)
{
    return static_cast<Interface*>(object.QueryContract(Orix::contractName<Interface>()));
}

Json::Value parseDocument(const std::string& text)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject())
        throw CliError(kExitError, "the settings are not a JSON object: " + errors);
    return root;
}

} // namespace

void addSettingsTargetOptions(CLI::App& command, DeviceOptions& device, SettingsTargetOptions& target)
{
    command.add_option("url", device.url, "Camera address, e.g. http://root:pass@192.168.0.90")->required();
    auto* channel =
        command.add_option("--channel", target.channel, "Video channel, from 0")->capture_default_str();
    auto* stream = command.add_option("--stream", target.stream, "0 main stream, 1 second stream")
                       ->check(CLI::Range(0u, 1u))
                       ->capture_default_str();
    command.add_flag("--device", target.device, "The device's own settings (the fisheye view)")
        ->excludes(channel)
        ->excludes(stream);
    device.addTo(command, "Seconds to wait for the connection, and then for each answer");
}

SettingsTarget::SettingsTarget(DeviceSession& session, const SettingsTargetOptions& options)
{
    if (options.device) {
        name_ = "the device";
        Orix::IContract& device = session.device();
        provider_ = contractOf<Orix::IDynamicParametersProvider>(device);
        adjuster_ = contractOf<Orix::IAsyncAdjuster>(device);
    } else {
        name_ = "video channel " + std::to_string(options.channel) + " stream " + std::to_string(options.stream);
        handler_ = std::make_unique<IdleVideoHandler>();
        source_ = session.device().CreateVideoSource(handler_.get(), options.channel, options.stream, nullptr);
        if (source_ == nullptr)
            throw CliError(kExitError, session.displayedAddress() + " has no " + name_);
        provider_ = contractOf<Orix::IDynamicParametersProvider>(*source_);
        adjuster_ = contractOf<Orix::IAsyncAdjuster>(*source_);
        if (provider_ != nullptr && adjuster_ != nullptr)
            source_->Start(handler_.get());
    }
    if (provider_ == nullptr || adjuster_ == nullptr) {
        if (source_ != nullptr)
            source_->Destroy();
        throw CliError(kExitError, name_ + " offers no settings");
    }
}

SettingsTarget::~SettingsTarget()
{
    if (source_ != nullptr) {
        source_->Stop();
        source_->Destroy();
    }
}

std::string SettingsTarget::acquire(std::chrono::milliseconds limit)
{
    // Kept alive until the module is unloaded, in case the answer comes late.
    static std::vector<std::unique_ptr<ParametersCollector>> abandoned;
    auto collector = std::make_unique<ParametersCollector>();
    provider_->AcquireDynamicParameters(collector.get());
    if (!collector->wait(limit)) {
        abandoned.push_back(std::move(collector));
        throw CliError(kExitNoAnswer, name_ + " gave no settings within " +
                                          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
                                          " s");
    }
    if (!collector->succeeded())
        throw CliError(kExitError, name_ + " cannot read its settings: " + failureText(collector->failure()));
    return collector->json();
}

CLI::App* ParamsCommand::attach(CLI::App& app)
{
    CLI::App* command = app.add_subcommand(
        "params", "Print the settings a camera channel (or the device) offers, as the JSON the host receives");
    addSettingsTargetOptions(*command, device_, target_);
    module_.addTo(*command);
    return command;
}

int ParamsCommand::run()
{
    Host host(module_.logLevel);
    ModuleLoader loader(module_.modulePath);
    Orix::GDRV::IModule& module = loader.init(host);

    std::string text;
    {
        DeviceSession session(module, device_);
        session.connect();
        SettingsTarget target(session, target_);
        text = target.acquire(std::chrono::seconds(device_.timeoutSeconds));
    }
    loader.fini();

    Json::StreamWriterBuilder writer;
    writer["indentation"] = "  ";
    std::cout << Json::writeString(writer, parseDocument(text)) << std::endl;
    return kExitOk;
}

} // namespace VapixcamCli
