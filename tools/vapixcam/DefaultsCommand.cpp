#include "DefaultsCommand.h"

#include "CliError.h"
#include "DescribeCommand.h"
#include "ErrorMeaning.h"
#include "Host.h"
#include "ModuleLoader.h"
#include "ParametersCollector.h"

#include <CLI/CLI.hpp>
#include <iostream>

namespace VapixcamCli {

CLI::App* DefaultsCommand::attach(CLI::App& app)
{
    CLI::App* command = app.add_subcommand(
        "defaults", "Write the driver's default stream settings to every channel and print the device's answer");
    command->add_option("url", device_.url, "Camera address, e.g. http://root:pass@192.168.0.90")->required();
    device_.addTo(*command, "Seconds to wait for the connection outcome");
    command->add_option("--answer-timeout", answerSeconds_, "Seconds to wait for the device's answer")
        ->check(CLI::Range(1, 3600))
        ->capture_default_str();
    module_.addTo(*command);
    return command;
}

int DefaultsCommand::run()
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
        auto* setter = session.contract<Orix::IDefaultPropertiesSetter>();
        if (setter == nullptr)
            throw CliError(kExitError, "the device does not set default properties");
        setter->SetDefaultProperties(&collector);
        if (!collector.wait(std::chrono::seconds(answerSeconds_)))
            throw CliError(kExitNoAnswer, "the device did not answer SetDefaultProperties");
        if (!collector.succeeded())
            throw CliError(kExitError, "setting default properties failed: " + failureText(collector.failure()));
        description = collector.json();
    }
    loader.fini();
    std::cout << indentedDescription(description) << std::endl;
    return kExitOk;
}

} // namespace VapixcamCli
