// Firmware updates through the real main window, offscreen, written by the program's own
// programmers into the simulated spectrometer's boot loader: the flash rows of revision 1, the
// marked flash and the Bluetooth LE bridge module of revision 2, an update that fails when the
// instrument is unplugged mid-write and completes once it is plugged in again, and an update
// tried as a user would: a missing and a damaged image, a cancel while the instrument is away,
// and one from the question to the instrument running the image's version.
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
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"

#include <QProgressDialog>
#include <QPushButton>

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
        return !Shown().filter(StringText(STR_CONFIRM_FIRMWARE_UPGRADE_FAILED)).isEmpty();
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
    EXPECT_TRUE(shown[1].startsWith(StringText(STR_CONFIRM_FIRMWARE_UPGRADE_FAILED)));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Boot([i](SimulatedBootLoader& boot) { return boot.Row(0, 0x60 + i); }),
                  WriterRow(i));
    }
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return sim->Mode() == 'F'; }));
}

// What the user sees of each status: the progress window with its label and Cancel button.
class WindowWatch : public ZEventHandlerHost {
public:
    explicit WindowWatch(MainWindow* window) : m_window(window)
    {
        VarnicFirmwareManager::Instance()->UpgradeStatus.AddDelegate(this, &WindowWatch::OnStatus);
    }
    void OnStatus(VarnicFirmwareUpgradeStatusEventArgs& status)
    {
        if (status.done) {
            outcomes.append(status.failed ? QStringLiteral("failed") : QStringLiteral("done"));
            reasons.append(status.reason);
            return;
        }
        QProgressDialog* dialog = m_window->ProgressSteps().Dialog();
        if (status.percent < 0 || !dialog)
            return;
        percents.append(status.percent);
        labels.append(dialog->labelText());
        const QPushButton* cancel = dialog->findChild<QPushButton*>();
        cancelButtons.append(cancel ? cancel->text() : QString());
    }

    QList<int> percents;
    QStringList labels;
    QStringList cancelButtons;
    QStringList outcomes;
    QStringList reasons;

private:
    MainWindow* m_window;
};

// The simulated instrument's image of version 1.2: the version is text in its first row.
QByteArray VersionedCyacd()
{
    QByteArray first = WriterRow(0);
    first.replace(16, 12, "Version-0102");
    return "1E9602AA0000\r\n" + TestSupport::CyacdRow(0, 0x60, first) +
           TestSupport::CyacdRow(0, 0x61, WriterRow(1));
}

TEST_F(FirmwareWritersEndToEnd, AnUpdateTriedAsAUserWouldFromMissingImageToNewVersion)
{
    const QString firmware = folder.FilePath(QStringLiteral("firmware/"));
    folder.Write(QStringLiteral("firmware/versions.txt"), "Spectrometer.cyacd 1.2\r\n");
    TestSupport::LogCapture log;
    ASSERT_EQ(core.Start(), 0);
    MainWindow* window = core.GetMainWindow();
    WindowWatch watch(window);
    auto host = Host();
    ASSERT_NE(host, nullptr);
    const auto replug = [&] {
        for (const Platform::UsbDeviceInfo& info : host->Devices()) {
            if (info.productId == sim->ProductId())
                host->Unplug(info.id);
        }
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return Spectrometer() == nullptr; }));
        host->Plug(sim);
    };
    const auto checkedAndLeftAlone = [&](const QString& logged) {
        EXPECT_TRUE(TestSupport::WaitUntil([&] {
            VarnicFirmwareDevice* record = Spectrometer();
            return record && record->State() == VarnicFirmwareDevice::Failed;
        }));
        EXPECT_TRUE(log.HasFragment(logged)) << qPrintable(logged);
        EXPECT_TRUE(prompts.shown.isEmpty());
        EXPECT_EQ(window->ProgressSteps().Dialog(), nullptr);
        EXPECT_EQ(sim->RestartCount(), 0);
        EXPECT_EQ(sim->Mode(), 'F');
    };

    // No image in the folder: not offered; the log names the file and the folder.
    checkedAndLeftAlone(QStringLiteral("Failed to find firmware  \"Spectrometer.cyacd\" in \"") +
                        firmware);
    ASSERT_FALSE(watch.reasons.isEmpty());
    EXPECT_TRUE(watch.reasons.last().contains(firmware));

    // A damaged image (its second row cut short): not offered either, and said to be damaged.
    QByteArray damaged = VersionedCyacd();
    damaged.remove(damaged.lastIndexOf(':') + 40, 100);
    folder.Write(QStringLiteral("firmware/Spectrometer.cyacd"), damaged);
    replug();
    checkedAndLeftAlone(QStringLiteral("Firmware image damaged  \"Spectrometer.cyacd\" in \"") +
                        firmware + QStringLiteral("\" \"line 3 is not a valid record\""));
    EXPECT_TRUE(watch.reasons.last().contains(QStringLiteral("damaged: line 3")));

    // A good image: asked, accepted, restarted into the boot loader; taken off the bus there, it
    // is awaited while the progress window offers Cancel, and a cancel ends the update.
    folder.Write(QStringLiteral("firmware/Spectrometer.cyacd"), VersionedCyacd());
    prompts.Queue(1);
    prompts.Queue(1);
    replug();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return sim->RestartCount() == 1; }, 20000));
    for (const Platform::UsbDeviceInfo& info : host->Devices()) {
        if (info.productId == sim->ProductId())
            host->Unplug(info.id);
    }
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].message,
              StringText(STR_CONFIRM_FIRMWARE_UPGRADE) + " --> " +
                  StringText(STR_UPGRADE_FIRMWARE_VERSION_FROM_TO_FORMAT)
                      .arg(Spectrometer()->Versions().first().displayName, "1", "0", "1", "2"));
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        VarnicFirmwareDevice* record = Spectrometer();
        return record && record->State() == VarnicFirmwareDevice::Awaited && !record->GetUsbDriver();
    }));
    QProgressDialog* dialog = window->ProgressSteps().Dialog();
    ASSERT_NE(dialog, nullptr);
    // Away in its boot loader, the instrument's firmware is named in the window all the same.
    EXPECT_EQ(dialog->labelText(), StringText(STR_CONFIRM_FIRMWARE_UPGRADE_UPGRADING) +
                                       QLatin1Char(' ') +
                                       Spectrometer()->Versions().first().displayName);
    QPushButton* cancel = dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), StringText(STR_FILE_PROGRESS_CANCEL));
    cancel->click();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return prompts.shown.size() == 2; }));
    EXPECT_EQ(prompts.shown[1].message, StringText(STR_CONFIRM_FIRMWARE_UPGRADE_CANCELLED));
    EXPECT_EQ(window->ProgressSteps().Dialog(), nullptr);
    EXPECT_EQ(Spectrometer(), nullptr);
    EXPECT_EQ(watch.outcomes.last(), QStringLiteral("failed"));

    // Plugged in again it is still in its boot loader: asked again, written with progress and
    // Cancel in view, and back on the bus running the image's version 1.2, not asked again.
    prompts.Queue(1);
    watch.labels.clear();
    watch.cancelButtons.clear();
    host->Plug(sim);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return watch.outcomes.size() == 4; }, 20000));
    EXPECT_EQ(watch.outcomes.last(), QStringLiteral("done"));
    ASSERT_EQ(prompts.shown.size(), 3);
    EXPECT_TRUE(prompts.shown[2].message.startsWith(StringText(STR_CONFIRM_FIRMWARE_UPGRADE)));
    ASSERT_FALSE(watch.labels.isEmpty());
    EXPECT_TRUE(watch.labels.last().startsWith(StringText(STR_CONFIRM_FIRMWARE_UPGRADE_UPGRADING)));
    EXPECT_TRUE(watch.cancelButtons.contains(StringText(STR_FILE_PROGRESS_CANCEL)));
    EXPECT_TRUE(watch.percents.contains(100));
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        VarnicFirmwareDevice* record = AtVersion(2);
        return record && record->State() == VarnicFirmwareDevice::Done;
    }));
    EXPECT_EQ(sim->Mode(), 'F');
    EXPECT_EQ(prompts.shown.size(), 3);
    EXPECT_EQ(window->ProgressSteps().Dialog(), nullptr);
}

} // namespace WriterEndToEnd
