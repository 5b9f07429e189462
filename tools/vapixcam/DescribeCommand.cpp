#include "DescribeCommand.h"

#include "CliError.h"
#include "ErrorMeaning.h"
#include "Host.h"
#include "ModuleLoader.h"

#include <CLI/CLI.hpp>
#include <condition_variable>
#include <iostream>
#include <json/json.h>
#include <memory>
#include <mutex>
#include <netkit/util/Contract.h>

namespace VapixcamCli {

namespace {

// The host's autodetect handler: keeps the one answer.
class AutodetectCollector final : public Orix::GDRV::IAutodetectHandler {
public:
    Orix::IContract* QueryContract(const char* name) override
    {
        return const_cast<Orix::IContract*>(QueryConstContract(name));
    }
    const Orix::IContract* QueryConstContract(const char* name) const override
    {
        return Orix::Utility::queryContract<Orix::IContract, Orix::GDRV::IAutodetectHandler>(this, name);
    }
    void Detected(Orix::GDRV::IAutodetect*, const Orix::GDRV::IIPDeviceDescription* description) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answered_ = true;
        json_ = description != nullptr && description->GetDescription() != nullptr
                    ? description->GetDescription()
                    : "";
        done_.notify_all();
    }
    void Failed(Orix::GDRV::IAutodetect*, std::uint32_t result, const char* message) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answered_ = true;
        failure_ = result == 0 ? 1 : result;
        message_ = message != nullptr ? message : "";
        done_.notify_all();
    }
    bool wait(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return done_.wait_for(lock, limit, [this] { return answered_; });
    }

    std::mutex mutex_;
    std::condition_variable done_;
    bool answered_ = false;
    std::uint32_t failure_ = 0;
    std::string message_;
    std::string json_;
};

} // namespace

std::string indentedDescription(const std::string& text)
{
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject())
        throw CliError(kExitError, "the device description is not a JSON object: " + errors);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "  ";
    return Json::writeString(writer, root);
}

CLI::App* DescribeCommand::attach(CLI::App& app)
{
    CLI::App* command = app.add_subcommand(
        "describe", "Describe a camera's channels and capabilities as the autodetect tool sees them");
    command->add_option("url", url_, "Camera address, e.g. http://root:pass@192.168.0.90")->required();
    command->add_option("--timeout", timeoutSeconds_, "Seconds to wait for the description")
        ->check(CLI::Range(1, 3600))
        ->capture_default_str();
    module_.addTo(*command);
    return command;
}

int DescribeCommand::run()
{
    Host host(module_.logLevel);
    ModuleLoader loader(module_.modulePath);
    Orix::GDRV::IModule& module = loader.init(host);

    std::string json;
    {
        AutodetectCollector collector;
        Orix::GDRV::IAutodetect* tool = module.CreateAutodetect(&collector);
        if (tool == nullptr)
            throw CliError(kExitError, "the module offers no autodetect tool");
        const std::uint32_t started = tool->Start(url_.c_str(), nullptr);
        const bool answered = started == 0 && collector.wait(std::chrono::seconds(timeoutSeconds_));
        tool->Destroy();
        if (started != 0)
            throw CliError(kExitError, "the autodetect tool did not start: " + failureText(started));
        if (!answered)
            throw CliError(kExitNoAnswer, "no description within " + std::to_string(timeoutSeconds_) + " s");
        if (collector.failure_ != 0)
            throw CliError(kExitNotConnected, "cannot describe the camera: " + failureText(collector.failure_) +
                                                  (collector.message_.empty() ? "" : " (" + collector.message_ + ")"));
        json = collector.json_;
    }
    loader.fini();
    std::cout << indentedDescription(json) << std::endl;
    return kExitOk;
}

} // namespace VapixcamCli
