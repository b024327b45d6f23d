// Redirects system-scope INI settings away from the read-only system configuration folders.
#include "platform/settings_folder.h"

#include "platform/folders.h"

#include <QSettings>

namespace Platform {

QString UseWritableSystemSettingsFolder(const QString& folder)
{
    const QString target = folder.isEmpty() ? CommonAppDataFolder() : folder;
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, target);
    return target;
}

} // namespace Platform
