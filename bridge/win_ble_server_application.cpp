// The bridge program's application object: names, folders and the server.
#include "bridge/win_ble_server_application.h"

#include "bridge/win_ble_server.h"
#include "foundation/settings.h"
#include "platform/ble/ble_host.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

WinBLEServerApplication::WinBLEServerApplication(int& argc, char** argv)
    : QCoreApplication(argc, argv)
{
    setOrganizationDomain(QStringLiteral("com.varnic"));
    setOrganizationName(QStringLiteral("Varnic Roriroreda"));
    setApplicationName(QStringLiteral("Varnic Keystep"));
    SetSettingsApplicationName(QStringLiteral("Keystep"));
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, organizationName(),
                       applicationName());
    // Each setter writes its own debug line.
    SetCommonAppPath(QFileInfo(settings.fileName()).absoluteDir());
    const QString resources = applicationDirPath() + QStringLiteral("/Resources");
    SetResourcePath(QDir(resources));
    SetCommonResourcePath(resources);
    m_server = std::make_unique<WinBLEServer>(Platform::CreateSystemBleHost());
}

WinBLEServerApplication::~WinBLEServerApplication() = default;
