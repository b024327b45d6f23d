// System-scope settings redirected to a writable folder.
#include "platform/folders.h"
#include "platform/settings_folder.h"
#include "tests/support/settings_folders.h"
#include "tests/support/temp_folder.h"

#include <QSettings>
#include <gtest/gtest.h>

TEST(SettingsFolder, SystemSettingsDefaultToTheCommonDataFolder)
{
    TestSupport::TempFolder temp; // also points the common data folder into itself
    TestSupport::SettingsFolders restore(temp.FilePath(QStringLiteral("settings")));

    const QString folder = Platform::UseWritableSystemSettingsFolder();
    EXPECT_EQ(folder, Platform::CommonAppDataFolder());
    EXPECT_TRUE(folder.startsWith(temp.Path()));

    QSettings settings(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Org"),
                       QStringLiteral("App"));
    EXPECT_EQ(settings.fileName(), folder + QStringLiteral("/Org/App.ini"));
    EXPECT_TRUE(settings.isWritable());
}
