// The stream threads of the sensor-bus, universal and legacy USB interfaces end with their
// device objects even when the device stops answering a stream read that waits without limit.
#include "backends/brevo_usb_driver.h"
#include "backends/dalen_device.h"
#include "backends/pelmor_device.h"
#include "platform/devices/simulated_brevo.h"
#include "platform/devices/simulated_dalen.h"
#include "platform/devices/simulated_pelmor.h"
#include "platform/usb/simulated_usb.h"
#include "platform/usb/usb_host.h"
#include "transports/win_usb_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

class StreamThreadEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_shared<Platform::SimulatedUsbHost>();
        previousHost = Platform::SetUsbHost(host);
    }
    void TearDown() override { Platform::SetUsbHost(previousHost); }

    // Plugs the model and opens it with the direct USB manager.
    UsbDriver* Open(std::shared_ptr<Platform::SimulatedUsbDevice> model)
    {
        plugged = host->Plug(std::move(model));
        manager = std::make_unique<WinUsbDriverMgr>();
        manager->Enumerate(nullptr);
        std::vector<UsbDriver*> drivers;
        manager->ListDrivers(drivers, -1);
        return drivers.size() == 1 ? drivers.front() : nullptr;
    }

    std::shared_ptr<Platform::SimulatedUsbHost> host;
    std::shared_ptr<Platform::IUsbHost> previousHost;
    std::unique_ptr<WinUsbDriverMgr> manager;
    QString plugged;
};

// Each device object starts streaming into a device that then answers nothing; destroying the
// object must end its thread (a thread left running would abort the program).
TEST_F(StreamThreadEndTest, ADeviceObjectEndsItsThreadThroughAnUnansweredRead)
{
    struct Case {
        const char* name;
        std::function<std::shared_ptr<Platform::SimulatedUsbDevice>()> model;
        // Creates the device object over the driver and starts its stream; returns its owner.
        std::function<std::shared_ptr<void>(UsbDriver*)> start;
    };
    const Case cases[] = {
        {"sensor-bus interface",
         [] {
             return std::make_shared<Platform::SimulatedPelmorInterface>(
                 Platform::SimulatedPelmorInterface::Product::Tavrel, false);
         },
         [](UsbDriver* driver) {
             auto device = std::make_shared<PelmorDevice>(true);
             device->SetDriver(driver);
             device->CreateChannelFifos(1);
             device->StartStream({0});
             return std::shared_ptr<void>(device);
         }},
        {"universal interface",
         [] { return std::make_shared<Platform::SimulatedDalen>(Platform::SimulatedDalen::Model::Dalen); },
         [](UsbDriver* driver) {
             auto device = std::make_shared<DalenDevice>();
             device->SetDriver(driver);
             device->StartSampling(0);
             return std::shared_ptr<void>(device);
         }},
        {"legacy interface",
         [] { return std::make_shared<Platform::SimulatedBrevoUsb>(); },
         [](UsbDriver* driver) {
             auto device = std::make_shared<BrevoUSBDriver>(driver);
             const unsigned char start[5] = {0x02, 0, 0, 0, 0};
             device->SendCommand(start, true, nullptr, 0, nullptr, 0);
             return std::shared_ptr<void>(device);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Platform::SimulatedUsbDevice> model = c.model();
        model->HoldPipe(0x82);
        UsbDriver* driver = Open(model);
        ASSERT_NE(driver, nullptr);
        std::shared_ptr<void> device = c.start(driver);
        ASSERT_TRUE(model->WaitForHeldTransfer(10000)) << "the stream read is under way";
        device.reset();
        model->ReleasePipes();
        manager.reset();
        host->Unplug(plugged);
    }
}

} // namespace
