// The real program started offscreen with the simulated devices a firmware test names and the
// firmware manager's services pointed at the test's folder; the program is shut down before the
// fixture's own members go, so the manager never outlives the writers it was given.
#pragma once

#include "app/shell/spectrometer_app_core.h"
#include "firmware/firmware_table.h"
#include "firmware/varnic_firmware_manager.h"
#include "foundation/undo/undo_stack.h"
#include "platform/usb/usb_host.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/firmware/fake_interface_driver.h"
#include "tests/support/firmware/image_text.h"

namespace ShellTest {

class FirmwareShellSubsystems : public ProgramSubsystems {
public:
    FirmwareShellSubsystems() : m_previousHost(Platform::UsbHost()) {}
    ~FirmwareShellSubsystems() override { Platform::SetUsbHost(m_previousHost); }

private:
    std::shared_ptr<Platform::IUsbHost> m_previousHost;
};

class FirmwareShellFixture : public ShellFixture {
protected:
    // The simulated device names, and whether the update writes through the recording writers
    // or the program's own programmers.
    FirmwareShellFixture(const char* devices, bool recordingWriters)
        : m_previousDevices(qgetenv("LUMETRA_SIMULATED_DEVICES"))
    {
        qputenv("LUMETRA_SIMULATED_DEVICES", devices);
        SetShellSubsystems(&program);
        prompts.AnswerAlways(PromptRequest::ConnectionWarning, -1);
        services.firmwareFolder = folder.FilePath(QStringLiteral("firmware/"));
        if (recordingWriters) {
            services.table = &table;
            services.writers = &writers;
        } else {
            services.sleep = [](int) {};
        }
        VarnicFirmwareManager::SetDefaultServices(services);
    }
    ~FirmwareShellFixture() override
    {
        ZUndoStack::Shutdown();
        core.Shutdown();
        VarnicFirmwareManager::SetDefaultServices(FirmwareServices());
        SetShellSubsystems(&subsystems);
        qputenv("LUMETRA_SIMULATED_DEVICES", m_previousDevices);
    }

    // The bytes of the spectrometer image's one row.
    static QByteArray SpectrometerRow()
    {
        QByteArray row;
        for (int i = 0; i < 288; ++i)
            row.append(char(i * 3));
        return row;
    }

    // The spectrometer's firmware 1.2 in the test's folder: one row numbered 0x60, which lands
    // at the start of the window from 0x6000.
    void WriteSpectrometerImage()
    {
        folder.Write(QStringLiteral("firmware/versions.txt"), "Spectrometer.cyacd 1.2\r\n");
        folder.Write(QStringLiteral("firmware/Spectrometer.cyacd"),
                     TestSupport::CyacdFile(0x60, SpectrometerRow()));
    }

    // The manager's first record of a spectrometer.
    VarnicFirmwareDevice* Spectrometer() const
    {
        for (VarnicFirmwareDevice* device : VarnicFirmwareManager::Instance()->Devices()) {
            if (device->Kind() == 32)
                return device;
        }
        return nullptr;
    }

    FirmwareTable table;
    TestSupport::RecordingFirmwareWriters writers;
    FirmwareServices services;
    FirmwareShellSubsystems program;
    SpectrometerAppCore core;

private:
    QByteArray m_previousDevices;
};

} // namespace ShellTest
