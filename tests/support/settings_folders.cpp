/*
 * Redirects the INI files of QSettings to two sub-folders on construction and sends both scopes to
 * Qt's default locations on destruction.
 */
#include "tests/support/settings_folders.h"

#include <QLibraryInfo>
#include <QSettings>
#include <QStandardPaths>

namespace TestSupport {

SettingsFolders::SettingsFolders(const QString& root)
    : m_user(root + QStringLiteral("/user")), m_system(root + QStringLiteral("/system"))
{
    // The path is process-wide and applies to QSettings objects created afterwards; existing ones
    // keep their file.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_user);
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_system);
}

SettingsFolders::~SettingsFolders()
{
    // Qt's own defaults for INI files on this platform.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                       QLibraryInfo::location(QLibraryInfo::SettingsPath));
}

} // namespace TestSupport
