#include "support/FakeHost.h"

#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <netkit/discovery/GenericAutodetect.h>

namespace {

using Orix::Utility::AutodetectException;
using Orix::Utility::IPDeviceDescription;

class RecordingAutodetectHandler final : public Orix::GDRV::IAutodetectHandler {
public:
    Orix::IContract* QueryContract(const char*) override { return nullptr; }
    const Orix::IContract* QueryConstContract(const char*) const override { return nullptr; }
    void Detected(Orix::GDRV::IAutodetect*, const Orix::GDRV::IIPDeviceDescription* d) override
    {
        record("detected " + std::string(d->GetMacAddress()));
    }
    void Failed(Orix::GDRV::IAutodetect*, std::uint32_t result, const char* message) override
    {
        record("failed " + std::to_string(result) + " " + message);
    }
    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// A detection that waits until the test lets it finish.
class GatedAutodetect final : public Orix::Utility::GenericAutodetect {
public:
    GatedAutodetect(Orix::GDRV::IAutodetectHandler* handler, std::shared_future<void> gate)
        : GenericAutodetect(handler, nullptr, std::make_shared<TestSupport::CapturingLogger>(0)), gate_(gate)
    {
    }
    IPDeviceDescription doAutodetect(const std::string& connectionString) override
    {
        gate_.wait();
        if (connectionString == "bad")
            throw AutodetectException(0xB00, "bad connection string");
        IPDeviceDescription d;
        d.macAddress = "ACCC8E0CBE87";
        return d;
    }

private:
    std::shared_future<void> gate_;
};

// Each run answers the handler at most once; Stop drops the answer; Destroy
// returns only after the worker is done, so nothing calls in afterwards.
TEST(GenericAutodetect, AnswersOnceUnlessStopped)
{
    const struct {
        const char* name;
        const char* connection;
        bool stop;
        std::vector<std::string> calls;
    } cases[] = {
        {"detected", "http://root:pass@192.168.0.90", false, {"detected ACCC8E0CBE87"}},
        {"failed", "bad", false, {"failed 2816 bad connection string"}},
        {"stopped before the answer", "http://root:pass@192.168.0.90", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingAutodetectHandler handler;
        std::promise<void> open;
        auto* tool = new GatedAutodetect(&handler, open.get_future().share());
        ASSERT_EQ(tool->Start(c.connection, nullptr), 0u);
        EXPECT_EQ(tool->Start(c.connection, nullptr), 3u);
        if (c.stop) {
            EXPECT_EQ(tool->Stop(), 0u);
        }
        open.set_value();
        if (!c.stop) {
            for (int i = 0; i < 200 && handler.calls().empty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        tool->Destroy();
        EXPECT_EQ(handler.calls(), c.calls);
    }
}

} // namespace
