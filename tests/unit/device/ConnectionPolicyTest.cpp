#include "support/FakeHost.h"
#include "support/ScriptedDevice.h"

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <future>
#include <gtest/gtest.h>
#include <orix/ErrorCodes.h>

using Orix::GDRV::ConnectionState;
using TestSupport::ScriptedDevice;

namespace {

Orix::GDRV::DeviceDescription describedDevice()
{
    Orix::GDRV::DeviceDescription description;
    description.models.push_back({"Axis", "P7214", {"5.51.2"}});
    return description;
}

TEST(RetryDelay, GrowsWithEachFailureUpToHalfAMinute)
{
    const struct {
        unsigned failures;
        double jitter;
        long long ms;
    } cases[] = {
        {0, 0.0, 0},      {1, 0.0, 1000},   {2, 0.0, 2000},   {3, 0.0, 4000},
        {4, 0.0, 8000},   {5, 0.0, 16000},  {6, 0.0, 30000},  {100, 0.0, 30000},
        {1, 0.5, 1050},   {3, 0.99, 4396},  {6, 1.0, 33000},  {2, -1.0, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.failures) + " failures, jitter " + std::to_string(c.jitter));
        EXPECT_EQ(Orix::Utility::retryDelay(c.failures, c.jitter).count(), c.ms);
    }
}

TEST(ConnectionPolicy, FailedAttemptsAreRetriedUntilOneSucceeds)
{
    TestSupport::RecordingDeviceHandler handler;
    std::vector<unsigned> askedDelays;
    {
        ScriptedDevice device(&handler, std::make_shared<TestSupport::CapturingLogger>(3),
                              describedDevice(), [](unsigned attempt) {
                                  return attempt < 3
                                             ? boost::system::error_code(boost::asio::error::connection_refused)
                                             : boost::system::error_code();
                              });
        device.setRetryDelayFunction([&askedDelays](unsigned failures) {
            askedDelays.push_back(failures);
            return std::chrono::milliseconds(1);
        });
        device.Connect("http://root:pass@127.0.0.1:1");
        ASSERT_TRUE(handler.waitFor(ConnectionState::Connected));
        EXPECT_EQ(device.connectionState(), ConnectionState::Connected);
        EXPECT_EQ(device.displayAddress(), "http://127.0.0.1:1");
        device.Disconnect();
        ASSERT_TRUE(handler.waitFor(ConnectionState::Disconnected));
        EXPECT_EQ(device.disconnects, 1u);
        EXPECT_EQ(device.seenConnectionStrings.size(), 3u);
    }
    EXPECT_EQ(askedDelays, (std::vector<unsigned>{1, 2}));
    const auto changes = handler.changes();
    const std::vector<ConnectionState> expected = {
        ConnectionState::Connecting, ConnectionState::Failed,    ConnectionState::Connecting,
        ConnectionState::Failed,     ConnectionState::Connecting, ConnectionState::Connected,
        ConnectionState::Disconnected};
    ASSERT_EQ(changes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(changes[i].state, expected[i]);
        EXPECT_EQ(changes[i].result,
                  expected[i] == ConnectionState::Failed ? Orix::ConnectionRefused : Orix::Ok);
    }
}

TEST(ConnectionPolicy, DisconnectStopsRetrying)
{
    TestSupport::RecordingDeviceHandler handler;
    ScriptedDevice device(&handler, std::make_shared<TestSupport::CapturingLogger>(3),
                          describedDevice(), [](unsigned) {
                              return boost::system::error_code(boost::asio::error::timed_out);
                          });
    device.setRetryDelayFunction([](unsigned) { return std::chrono::milliseconds(60000); });
    device.Connect("http://root:pass@127.0.0.1:1");
    ASSERT_TRUE(handler.waitFor(ConnectionState::Failed));
    EXPECT_EQ(handler.lastResult(), Orix::Timeout);
    device.Disconnect();
    ASSERT_TRUE(handler.waitFor(ConnectionState::Disconnected));
    // A new Connect starts afresh at once, whatever the pending delay was.
    device.Connect("http://root:pass@127.0.0.1:2");
    ASSERT_TRUE(handler.waitFor(ConnectionState::Failed, 2));
    EXPECT_EQ(device.seenConnectionStrings.back(), "http://root:pass@127.0.0.1:2");
}

TEST(ConnectionPolicy, ConnectionThreadIsTheDevicesOwn)
{
    TestSupport::RecordingDeviceHandler handler;
    ScriptedDevice device(&handler, nullptr, describedDevice());
    EXPECT_FALSE(device.isCalledFromConnectionThread());
    std::promise<bool> onThread;
    boost::asio::post(device.service(),
                      [&] { onThread.set_value(device.isCalledFromConnectionThread()); });
    EXPECT_TRUE(onThread.get_future().get());
}

TEST(ChannelFactory, RequestsOutsideTheDescriptionCreateNothing)
{
    Orix::GDRV::DeviceDescription encoder = describedDevice();
    encoder.videoSources = {{{"main", "second"}, {}}, {{"main"}, {}}};
    encoder.audioSources = {{"in"}};
    encoder.telemetryChannels = {{"ptz"}};
    encoder.ioDevices = {{"io"}};
    Orix::GDRV::DeviceDescription generic;
    generic.models.push_back({"Axis", "generic", {"auto"}});

    struct Case {
        const char* name;
        bool generic;
        std::function<void(ScriptedDevice&)> request;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"video in range", false, [](ScriptedDevice& d) { d.CreateVideoSource(nullptr, 1, 0, nullptr); }, {"video 1/0"}},
        {"second stream in range", false, [](ScriptedDevice& d) { d.CreateVideoSource(nullptr, 0, 1, nullptr); }, {"video 0/1"}},
        {"stream beyond the channel's list", false, [](ScriptedDevice& d) { d.CreateVideoSource(nullptr, 1, 1, nullptr); }, {}},
        {"channel beyond the list", false, [](ScriptedDevice& d) { d.CreateVideoSource(nullptr, 2, 0, nullptr); }, {}},
        {"generic accepts any channel", true, [](ScriptedDevice& d) { d.CreateVideoSource(nullptr, 5, 3, nullptr); }, {"video 5/3"}},
        {"audio in range", false, [](ScriptedDevice& d) { d.CreateAudioSource(nullptr, 0, nullptr); }, {"audio 0"}},
        {"audio beyond", false, [](ScriptedDevice& d) { d.CreateAudioSource(nullptr, 1, nullptr); }, {}},
        {"speaker not listed", false, [](ScriptedDevice& d) { d.CreateAudioDestination(nullptr, 0); }, {}},
        {"speaker on generic", true, [](ScriptedDevice& d) { d.CreateAudioDestination(nullptr, 0); }, {"speaker 0"}},
        {"ptz in range", false, [](ScriptedDevice& d) { d.CreateTelemetryChannel(0); }, {"ptz 0"}},
        {"ptz beyond", false, [](ScriptedDevice& d) { d.CreateTelemetryChannel(1); }, {}},
        {"io 0 without physical io is virtual", false, [](ScriptedDevice& d) { d.CreateIODevice(nullptr, 0); }, {"virtual io 0"}},
        {"io 0 with inputs is configurable", false, [](ScriptedDevice& d) { d.inputs = 1; d.CreateIODevice(nullptr, 0); }, {"io 0"}},
        {"io 0 with outputs is configurable", false, [](ScriptedDevice& d) { d.outputs = 4; d.CreateIODevice(nullptr, 0); }, {"io 0"}},
        {"io 3 with inputs is virtual, unchecked", false, [](ScriptedDevice& d) { d.inputs = 1; d.CreateIODevice(nullptr, 3); }, {"virtual io 3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::RecordingTraits::calls().clear();
        ScriptedDevice device(nullptr, nullptr, c.generic ? generic : encoder);
        c.request(device);
        EXPECT_EQ(TestSupport::RecordingTraits::calls(), c.calls);
    }
}

} // namespace
