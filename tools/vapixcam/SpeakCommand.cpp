#include "SpeakCommand.h"

#include "CliError.h"
#include "ErrorMeaning.h"
#include "Host.h"
#include "JsonLine.h"
#include "ModuleLoader.h"
#include "WavFile.h"

#include <netkit/audio/G711.h>
#include <netkit/audio/G726.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <iostream>
#include <json/json.h>
#include <orix/ErrorCodes.h>
#include <thread>
#include <netkit/util/Contract.h>

namespace VapixcamCli {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kSpeakerRate = 8000;
constexpr std::size_t kFrameSamples = 160; // 20 ms
constexpr auto kFrameTime = std::chrono::milliseconds(20);
// What the last frames need to leave the destination's queue before the hang-up.
constexpr auto kDrainTime = std::chrono::milliseconds(500);

class SpeakHandler final : public Orix::GDRV::IAudioDestinationHandler {
public:
    Orix::IContract* QueryContract(const char* name) override
    {
        return const_cast<Orix::IContract*>(QueryConstContract(name));
    }
    const Orix::IContract* QueryConstContract(const char* name) const override
    {
        return Orix::Utility::queryContract<Orix::IContract, Orix::GDRV::IAudioDestinationHandler>(this, name);
    }
    void Error(const Orix::IContract*, std::uint32_t result) override
    {
        std::uint32_t none = 0;
        first_.compare_exchange_strong(none, result);
    }
    std::uint32_t result() const { return first_.load(); }

private:
    std::atomic<std::uint32_t> first_{0};
};

struct Encoded {
    std::string algorithm;
    std::uint32_t bitrate = 0;
    std::vector<std::vector<std::uint8_t>> frames;
};

Encoded encode(const std::vector<std::int16_t>& samples, const std::string& codec)
{
    Encoded out;
    std::unique_ptr<Orix::Utility::G726StreamEncoder> g726;
    if (codec == "g711") {
        out.algorithm = "G.711";
        out.bitrate = 64000;
    } else {
        out.algorithm = "G.726";
        out.bitrate = codec == "g726-32" ? 32000 : 24000;
        g726 = std::make_unique<Orix::Utility::G726StreamEncoder>(out.bitrate, Orix::Utility::G726Packing::rfc3551);
    }
    for (std::size_t at = 0; at < samples.size(); at += kFrameSamples) {
        std::vector<std::int16_t> block(kFrameSamples, 0);
        std::copy(samples.begin() + static_cast<std::ptrdiff_t>(at),
                  samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), at + kFrameSamples)),
                  block.begin());
        out.frames.push_back(g726 ? g726->encode(block.data(), block.size())
                                  : Orix::Utility::encodeG711(Orix::Utility::G711Law::mulaw, block.data(), block.size()));
    }
    return out;
}

} // namespace

CLI::App* SpeakCommand::attach(CLI::App& app)
{
    CLI::App* command = app.add_subcommand("speak", "Send a WAV file to a camera's speaker in real time");
    command->add_option("url", device_.url, "Camera address, e.g. http://root:pass@192.168.0.90")->required();
    command->add_option("file", speak_.wavPath, "A PCM WAV file (converted to 8 kHz mono)")->required();
    command->add_option("--channel", speak_.channel, "Audio output, from 0")->capture_default_str();
    command->add_option("--codec", speak_.codec, "How the sound travels")
        ->check(CLI::IsMember({"g711", "g726-32", "g726-24"}))
        ->capture_default_str();
    device_.addTo(*command, "Seconds to wait for the connection");
    module_.addTo(*command);
    return command;
}

int SpeakCommand::run()
{
    const WavSound sound = readWav(speak_.wavPath);
    const Encoded encoded = encode(resample(sound.samples, sound.sampleRate, kSpeakerRate), speak_.codec);

    Host host(module_.logLevel);
    ModuleLoader loader(module_.modulePath);
    Orix::GDRV::IModule& module = loader.init(host);

    std::uint32_t result = 0;
    std::uint64_t sent = 0;
    {
        SpeakHandler handler; // outlives the destination
        DeviceSession session(module, device_);
        session.connect();
        Orix::GDRV::IAudioDestination* destination =
            session.device().CreateAudioDestination(&handler, speak_.channel);
        if (destination == nullptr)
            throw CliError(kExitError, session.displayedAddress() + " has no audio output " +
                                           std::to_string(speak_.channel));
        destination->Call();
        const auto start = Clock::now();
        for (const auto& bytes : encoded.frames) {
            if (handler.result() != 0)
                break;
            Orix::GDRV::AudioFrame frame;
            frame.algorithm = encoded.algorithm.c_str();
            frame.bitrate = encoded.bitrate;
            frame.sampleRate = kSpeakerRate;
            frame.data = bytes.data();
            frame.size = static_cast<std::uint32_t>(bytes.size());
            if (destination->PushAudioFrame(frame) != Orix::Ok)
                break;
            ++sent;
            std::this_thread::sleep_until(start + kFrameTime * static_cast<int>(sent));
        }
        std::this_thread::sleep_for(kDrainTime);
        destination->HangUp();
        destination->Destroy();
        result = handler.result();
    }
    loader.fini();

    Json::Value out(Json::objectValue);
    out["result"] = result;
    out["meaning"] = errorMeaning(result);
    out["codec"] = speak_.codec;
    out["frames"] = Json::UInt64(sent);
    out["seconds"] = double(sent * kFrameSamples) / kSpeakerRate;
    std::cout << compactJson(out) << std::endl;
    return result == 0 ? kExitOk : kExitError;
}

} // namespace VapixcamCli
