// Points the user-scope and system-scope INI settings of the process at folders inside a
// temporary folder for the lifetime of the object, so tests never touch the real settings.
#pragma once

#include <QString>

namespace TestSupport {

class SettingsFolders {
public:
    // Both scopes get their own sub-folder ("user", "system") of `root`.
    explicit SettingsFolders(const QString& root);
    ~SettingsFolders();
    SettingsFolders(const SettingsFolders&) = delete;
    SettingsFolders& operator=(const SettingsFolders&) = delete;

    QString UserFolder() const { return m_user; }
    QString SystemFolder() const { return m_system; }

private:
    QString m_user;
    QString m_system;
};

} // namespace TestSupport
