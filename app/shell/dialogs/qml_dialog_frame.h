// What every QML dialog of the application does with its panel: the file it loads and the
// properties it sets on the panel named "zAppDialog".
#pragma once

#include <QString>
#include <QVariant>

#include <initializer_list>
#include <utility>

class QObject;
class ZAppDialog;

namespace QmlDialogs {

// "qrc:/Resources/QML/" followed by the file name.
QString Source(const char* file);
// The dialog's panel; null when its file did not load.
QObject* Frame(ZAppDialog& dialog);
// Sets each property on the panel; nothing without one.
void SetFrameProperties(ZAppDialog& dialog,
                        std::initializer_list<std::pair<const char*, QVariant>> properties);

} // namespace QmlDialogs
