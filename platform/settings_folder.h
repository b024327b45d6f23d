// Where system-scope settings live: on Windows the all-users application-data folder; here a
// folder the user can write, chosen once at start-up before any settings object is opened.
#pragma once

#include <QString>

namespace Platform {

// Points system-scope INI settings at `folder`, or at CommonAppDataFolder() when it is empty, so
// that the organisation's settings folder can be created and written without privileges.
// Returns the folder now used.
QString UseWritableSystemSettingsFolder(const QString& folder = QString());

} // namespace Platform
