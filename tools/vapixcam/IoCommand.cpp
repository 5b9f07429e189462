#include "IoCommand.h"

#include "ActionWaiter.h"
#include "ChannelScope.h"
#include "CliError.h"
#include "ErrorMeaning.h"
#include "ExitCode.h"
#include "Host.h"
#include "InterruptScope.h"
#include "JsonLine.h"
#include "ModuleLoader.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <iostream>
#include <json/value.h>
#include <mutex>
#include <orix/ErrorCodes.h>
#include <orix/gdrv/Channels.h>
#include <thread>
#include <netkit/util/Contract.h>

namespace VapixcamCli {

namespace {

using Orix::GDRV::IIODevice;

// The host's IO handler: prints each state as one line as it arrives.
class PrintingIoHandler final : public Orix::GDRV::IIODeviceHandler {
public:
    Orix::IContract* QueryContract(const char* name) override
    {
        return const_cast<Orix::IContract*>(QueryConstContract(name));
    }
    const Orix::IContract* QueryConstContract(const char* name) const override
    {
        return Orix::Utility::queryContract<Orix::IContract, Orix::GDRV::IIODeviceHandler>(this, name);
    }
    void RayStatusChanged(const Orix::IContract*, std::uint32_t ray, bool active) override
    {
        print("ray", ray, active);
    }
    void RelayStatusChanged(const Orix::IContract*, std::uint32_t relay, bool active) override
    {
        print("relay", relay, active);
    }
    void Failed(const Orix::IContract*, std::uint32_t result) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (printing_)
            std::cerr << "io: " << failureText(result) << std::endl;
    }
    // After this nothing is printed any more.
    void mute()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        printing_ = false;
    }

private:
    void print(const char* type, std::uint32_t number, bool active)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!printing_)
            return;
        Json::Value line(Json::objectValue);
        line["type"] = type;
        line["number"] = number;
        line["active"] = active;
        std::cout << compactJson(line) << std::endl;
    }

    std::mutex mutex_;
    bool printing_ = true;
};

// The channel from CreateIODevice to Destroy.
bool parseState(const std::string& word)
{
    if (word == "on")
        return true;
    if (word == "off")
        return false;
    throw CliError(kExitUsage, "expected on or off, got '" + word + "'");
}

} // namespace

IoOperation parseIoOperation(const std::vector<std::string>& words)
{
    if (words.empty())
        throw CliError(kExitUsage, "io: expected watch, relay N on|off or virtual N on|off");
    IoOperation op;
    const std::string& name = words.front();
    if (name == "watch") {
        if (words.size() != 1)
            throw CliError(kExitUsage, "io watch takes no further arguments");
        return op;
    }
    if (name != "relay" && name != "virtual")
        throw CliError(kExitUsage, "io: unknown operation '" + name + "'");
    if (words.size() != 3)
        throw CliError(kExitUsage, "io " + name + " N on|off");
    op.kind = name == "relay" ? IoOperation::Kind::relay : IoOperation::Kind::virtualInput;
    const std::string& number = words[1];
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
        throw CliError(kExitUsage, "io " + name + ": '" + number + "' is not a number from 0");
    op.number = static_cast<std::uint32_t>(std::stoul(number));
    op.active = parseState(words[2]);
    return op;
}

CLI::App* IoCommand::attach(CLI::App& app)
{
    CLI::App* command = app.add_subcommand("io", "Inputs, relays and virtual inputs of a camera");
    command->add_option("url", device_.url, "Camera address, e.g. http://root:pass@192.168.0.90")->required();
    command->add_option("operation", words_, "watch | relay N on|off | virtual N on|off")->required();
    command->add_option("--seconds", seconds_, "watch: stop after this many seconds (default: until interrupted)")
        ->check(CLI::PositiveNumber);
    device_.addTo(*command, "Seconds to wait for the connection, and then for the answer");
    module_.addTo(*command);
    return command;
}

int IoCommand::run()
{
    const IoOperation op = parseIoOperation(words_);
    Host host(module_.logLevel);
    ModuleLoader loader(module_.modulePath);
    Orix::GDRV::IModule& module = loader.init(host);
    int exit = kExitOk;
    {
        DeviceSession session(module, device_);
        session.connect();
        exit = op.kind == IoOperation::Kind::watch ? watch(session.device()) : setRelay(session.device(), op);
    }
    loader.fini();
    return exit;
}

int IoCommand::watch(Orix::GDRV::IDevice& device)
{
    PrintingIoHandler handler;
    {
        ChannelScope<IIODevice> io(device.CreateIODevice(&handler, 0));
        if (!io)
            throw CliError(kExitError, "the camera has no IO channel 0");
        InterruptScope interrupts;
        io.start(handler);
        const auto end = seconds_ ? std::chrono::steady_clock::now() +
                                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                            std::chrono::duration<double>(*seconds_))
                                  : std::chrono::steady_clock::time_point::max();
        while (!InterruptScope::interrupted() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        handler.mute();
        io.stop();
    }
    return kExitOk;
}

int IoCommand::setRelay(Orix::GDRV::IDevice& device, const IoOperation& op)
{
    PrintingIoHandler handler;
    handler.mute(); // a command prints its result only
    std::uint32_t result = Orix::GenericFailure;
    {
        // Index 0 is the camera's physical IO (or its virtual inputs when it
        // has none); every other index is a virtual IO channel.
        const std::uint32_t index = op.kind == IoOperation::Kind::relay ? 0 : 1;
        ChannelScope<IIODevice> io(device.CreateIODevice(&handler, index));
        if (!io)
            throw CliError(kExitError, "the camera has no IO channel " + std::to_string(index));
        io.start(handler);
        ActionWaiter waiter;
        io->SetRelayStatus(&waiter, op.number, op.active);
        result = waiter.wait(std::chrono::seconds(device_.timeoutSeconds)).value_or(Orix::Timeout);
        io.stop();
    }
    Json::Value document(Json::objectValue);
    document["result"] = result;
    document["meaning"] = errorMeaning(result);
    std::cout << compactJson(document) << std::endl;
    return result == Orix::Ok ? kExitOk : kExitError;
}

} // namespace VapixcamCli
