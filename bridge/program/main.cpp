// The bridge program's entry point: no window and no options. It names itself, finds its
// resource folders for the language and datasheet strings, installs the Bluetooth LE host
// (simulated models while LUMETRA_SIMULATED_DEVICES is set) and serves the main program until
// the main program ends it.
#include "bridge/win_ble_server.h"
#include "foundation/settings.h"
#include "platform/ble/ble_host.h"
#include "platform/devices/simulated_ble_sensor.h"
#include "platform/devices/simulated_ble_spectrometer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <memory>

namespace {

void SetUpFolders()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                       QCoreApplication::organizationName(), QCoreApplication::applicationName());
    // Each setter writes its own debug line.
    SetCommonAppPath(QFileInfo(settings.fileName()).absoluteDir());
    const QString resources = QCoreApplication::applicationDirPath() + QStringLiteral("/Resources");
    SetResourcePath(QDir(resources));
    SetCommonResourcePath(resources);
}

} // namespace

int main(int argc, char** argv)
{
    SetSettingsApplicationName(QStringLiteral("Keystep"));
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationDomain(QStringLiteral("com.varnic"));
    QCoreApplication::setOrganizationName(QStringLiteral("Varnic Roriroreda"));
    QCoreApplication::setApplicationName(QStringLiteral("Varnic Keystep"));
    SetSettingsApplicationName(QStringLiteral("Keystep"));
    SetUpFolders();

    Platform::RegisterSimulatedBleSensor();
    Platform::RegisterSimulatedBleSpectrometer();
    auto server = std::make_unique<WinBLEServer>(Platform::CreateSystemBleHost());
    const int result = app.exec();
    server.reset();
    return result;
}
