// Firmware updates through the real main window, offscreen, written by the program's own
// programmers into the simulated spectrometer's boot loader: the flash rows of revision 1, the
// marked flash and the Bluetooth LE bridge module of revision 2, and an update that fails when
// the instrument is unplugged mid-write and completes once it is plugged in again.
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "firmware/varnic_firmware_manager.h"
#include "foundation/string_ids.h"
#include "foundation/undo/undo_stack.h"
#include "platform/devices/simulated_spectrometer.h"
#include "platform/usb/simulated_usb.h"
#include "platform/usb/usb_host.h"
#include "tests/app/shell/firmware_shell_fixture.h"
#include "tests/support/firmware/image_text.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

namespace WriterEndToEnd {

using Platform::SimulatedBootLoader;
using Platform::SimulatedSpectrometer;
using ShellTest::StringText;

// The name the test's own instrument is registered under for the program to find.
const char* const kWriterModelName = "firmware-writer-spectrometer";

QByteArray WriterRow(int seed)
{
    QByteArray row;
    for (int i = 0; i < 288; ++i)
        row.append(char(i * 5 + seed));
    return row;
}

QByteArray WriterCyacd(int rows)
{
    QByteArray text = "1E9602AA0000\r\n";
    for (int i = 0; i < rows; ++i)
        text += TestSupport::CyacdRow(0, 0x60 + i, WriterRow(i));
    return text;
}

// Intel hex of the bytes from the address, in 16-byte records.
QByteArray WriterHex(quint16 address, const QByteArray& bytes)
{
    QByteArray text;
    for (int offset = 0; offset < bytes.size(); offset += 16)
        text += TestSupport::HexRecord(0, quint16(address + offset), bytes.mid(offset, 16));
    return text + TestSupport::HexEnd();
}

QByteArray WriterBytes(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + seed) & 0x7F);
    return bytes;
}

// What the manager asked and reported, seen after the main window answered.
class WriterWatch : public ZEventHandlerHost {
public:
    WriterWatch()
    {
        VarnicFirmwareManager::Instance()->UpgradeRequest.AddDelegate(this, &WriterWatch::OnRequest);
        VarnicFirmwareManager::Instance()->UpgradeStatus.AddDelegate(this, &WriterWatch::OnStatus);
    }
    void OnRequest(VarnicFirmwareUpgradeRequestEventArgs& request)
    {
        mandatory.append(request.mandatory);
    }
    void OnStatus(VarnicFirmwareUpgradeStatusEventArgs& status)
    {
        if (status.done)
            outcomes.append(status.failed ? QStringLiteral("failed") : QStringLiteral("done"));
    }

    QList<bool> mandatory;
    QStringList outcomes;
};

class FirmwareWritersEndToEnd : public ShellTest::FirmwareShellFixture {
protected:
    FirmwareWritersEndToEnd()
        : FirmwareShellFixture(kWriterModelName, false),
          sim(Platform::MakeDefaultSimulatedSpectrometer())
    {
        Platform::RegisterSimulatedUsbModel(QString::fromLatin1(kWriterModelName),
                                            [device = sim] { return device; });
    }

    template <typename Function>
    auto Boot(Function function)
    {
        return sim->WithBootLoader(function);
    }

    // A record of the instrument reporting firmware 1.minor.
    VarnicFirmwareDevice* AtVersion(int minor) const
    {
        for (VarnicFirmwareDevice* device : VarnicFirmwareManager::Instance()->Devices()) {
            if (device->Kind() == 32 && !device->Versions().isEmpty() &&
                device->Versions().first().deviceVersion[0] == 1 &&
                device->Versions().first().deviceVersion[1] == minor)
                return device;
        }
        return nullptr;
    }

    std::shared_ptr<Platform::SimulatedUsbHost> Host() const
    {
        return std::dynamic_pointer_cast<Platform::SimulatedUsbHost>(Platform::UsbHost());
    }

    QStringList Shown() const
    {
        QStringList messages;
        for (const PromptRequest& prompt : prompts.shown)
            messages.append(prompt.message);
        return messages;
    }

    std::shared_ptr<SimulatedSpectrometer> sim;
};

TEST_F(FirmwareWritersEndToEnd, TheRowsLandInTheBootLoaderAndTheInstrumentReturnsAtTheNewVersion)
{
    folder.Write(QStringLiteral("firmware/versions.txt"), "Spectrometer.cyacd 1.2\r\n");
    folder.Write(QStringLiteral("firmware/Spectrometer.cyacd"), WriterCyacd(3));
    sim->SetImageVersion(1, 2);
    prompts.Queue(1);
    ASSERT_EQ(core.Start(), 0);
    WriterWatch watch;
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !watch.outcomes.isEmpty(); }, 20000));
    EXPECT_EQ(watch.outcomes, QStringList{QStringLiteral("done")});

    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Boot([i](SimulatedBootLoader& boot) { return boot.Row(0, 0x60 + i); }),
                  WriterRow(i));
    }
    // Started, back on the bus running 1.2, and not asked about again.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return sim->RestartCount() == 2; }));
    EXPECT_EQ(sim->Mode(), 'F');
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return AtVersion(2) != nullptr; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(watch.mandatory.size(), 1);
    EXPECT_EQ(watch.outcomes, QStringList{QStringLiteral("done")});
}

TEST_F(FirmwareWritersEndToEnd, RevisionTwoGetsMarkedFlashAndTheBridgeModuleImage)
{
    sim->SetHardwareRevision(2);
    sim->SetImageVersion(1, 2);
    const QByteArray main = WriterBytes(3000, 1);
    const QByteArray bridge = WriterBytes(700, 9);
    folder.Write(QStringLiteral("firmware/versions.txt"),
                 "Spectrometer2.hex 1.2\r\nBleBridge.hex 2.1\r\n");
    folder.Write(QStringLiteral("firmware/Spectrometer2.hex"), WriterHex(0x6000, main));
    folder.Write(QStringLiteral("firmware/BleBridge.hex"), WriterHex(0x0000, bridge));
    prompts.Queue(1);
    ASSERT_EQ(core.Start(), 0);
    WriterWatch watch;
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !watch.outcomes.isEmpty(); }, 20000));
    EXPECT_EQ(watch.outcomes, QStringList{QStringLiteral("done")});
    VarnicFirmwareDevice* record = Spectrometer();
    ASSERT_NE(record, nullptr);

    EXPECT_TRUE(Boot([](SimulatedBootLoader& boot) { return boot.MarkedImageValid(0x6000); }));
    const QByteArray flash = Boot([](SimulatedBootLoader& boot) { return boot.Memory(0x6000, 3000); });
    quint32 sum = 0;
    for (int offset = 0; offset < 3000; offset += 4) {
        quint32 word = 0;
        for (int i = 0; i < 4; ++i)
            word |= quint32(quint8(flash[offset + i])) << (8 * i);
        sum += word;
    }
    EXPECT_EQ(sum, 0u);
    EXPECT_EQ(flash.left(1024), main.left(1024));
    EXPECT_EQ(flash.mid(1036), main.mid(1036));
    EXPECT_EQ(Boot([](SimulatedBootLoader& boot) { return boot.Module().Flash(0, 700); }), bridge);
    EXPECT_FALSE(Boot([](SimulatedBootLoader& boot) { return boot.Module().InBootLoader(); }));
    EXPECT_EQ(record->FirmwareId(), 30);
    EXPECT_EQ(prompts.shown.size(), 1);
}

TEST_F(FirmwareWritersEndToEnd, UnpluggedMidRowsFailsAndIsOfferedAgainInTheBootLoader)
{
    folder.Write(QStringLiteral("firmware/versions.txt"), "Spectrometer.cyacd 1.2\r\n");
    folder.Write(QStringLiteral("firmware/Spectrometer.cyacd"), WriterCyacd(3));
    sim->SetImageVersion(1, 2);
    Boot([](SimulatedBootLoader& boot) {
        boot.UnplugAfterWrites(1);
        return true;
    });
    prompts.Queue(1);
    prompts.Queue(1);
    prompts.Queue(1);
    ASSERT_EQ(core.Start(), 0);
    WriterWatch watch;
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !watch.outcomes.isEmpty(); }, 20000));
    EXPECT_EQ(watch.outcomes, QStringList{QStringLiteral("failed")});
    VarnicFirmwareDevice* record = Spectrometer();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->State(), VarnicFirmwareDevice::Failed);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        return Shown().contains(StringText(STR_CONFIRM_FIRMWARE_UPGRADE_FAILED));
    }));
    EXPECT_EQ(sim->Mode(), 'B');
    EXPECT_TRUE(Boot([](SimulatedBootLoader& boot) { return boot.Unplugged(); }));

    // Off the bus, then back in its boot loader: asked again as a mandatory update.
    auto host = Host();
    ASSERT_NE(host, nullptr);
    for (const Platform::UsbDeviceInfo& info : host->Devices()) {
        if (info.productId == sim->ProductId())
            host->Unplug(info.id);
    }
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Spectrometer() == nullptr; }));
    sim->PowerCycle();
    host->Plug(sim);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return watch.outcomes.size() == 2; }, 20000));
    EXPECT_EQ(watch.outcomes, (QStringList{QStringLiteral("failed"), QStringLiteral("done")}));
    EXPECT_EQ(watch.mandatory, (QList<bool>{false, true}));
    const QStringList shown = Shown();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[1], StringText(STR_CONFIRM_FIRMWARE_UPGRADE_FAILED));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Boot([i](SimulatedBootLoader& boot) { return boot.Row(0, 0x60 + i); }),
                  WriterRow(i));
    }
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return sim->Mode() == 'F'; }));
}

} // namespace WriterEndToEnd
