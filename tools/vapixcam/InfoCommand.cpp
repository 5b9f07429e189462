#include "InfoCommand.h"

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
#include <orix/gdrv/IDeviceInfo.h>

namespace VapixcamCli {

namespace {

// The device answers DescribeDevice at once; this only guards against a
// module that never calls back.
constexpr std::chrono::seconds kDescribeLimit{10};

Json::Value parseDescription(const std::string& text)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
        throw CliError(kExitError, "the device description is not JSON: " + errors);
    if (!root.isObject())
        throw CliError(kExitError, "the device description is not a JSON object");
    for (const std::string& key : InfoCommand::requiredKeys())
        if (!root.isMember(key))
            throw CliError(kExitError, "the device description has no \"" + key + "\"");
    return root;
}

} // namespace

const std::vector<std::string>& InfoCommand::requiredKeys()
{
    static const std::vector<std::string> keys = {
        "connected", "product",   "firmware",      "modelKey",     "videoCodecs",
        "audioCodecs", "resolutions", "videoChannels", "audioSources", "inputs",
        "outputs",   "virtualInputs", "rtspPort",  "rtspOverHttp", "opticsSetup",
        "ptzControlQueue"};
    return keys;
}

CLI::App* InfoCommand::attach(CLI::App& app)
{
    CLI::App* command = app.add_subcommand(
        "info", "Connect to a camera and print what the driver learnt about it as JSON");
    command->add_option("url", device_.url,
                        "Camera address, e.g. http://root:pass@192.168.0.90 or "
                        "https://root:pass@cam:443/?tls-accept-self-signed=1")
        ->required();
    device_.addTo(*command, "Seconds to wait for the connection outcome");
    module_.addTo(*command);
    return command;
}

int InfoCommand::run()
{
    Host host(module_.logLevel);
    ModuleLoader loader(module_.modulePath);
    Orix::GDRV::IModule& module = loader.init(host);

    std::string description;
    {
        // Declared before the session so that it outlives the device.
        ParametersCollector collector;
        DeviceSession session(module, device_);
        session.connect();

        auto* info = session.contract<Orix::GDRV::IDeviceInfo>();
        if (info == nullptr)
            throw CliError(kExitError, "the device does not describe itself (no IDeviceInfo)");
        info->DescribeDevice(&collector);
        if (!collector.wait(kDescribeLimit))
            throw CliError(kExitError, "the device did not answer DescribeDevice");
        if (!collector.succeeded())
            throw CliError(kExitError, "the device cannot describe itself: " +
                                           failureText(collector.failure()));
        description = collector.json();
    }
    loader.fini();

    const Json::Value root = parseDescription(description);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "  ";
    std::cout << Json::writeString(writer, root) << std::endl;
    return kExitOk;
}

} // namespace VapixcamCli
