// The panel of the application's QML dialogs.
#include "app/shell/dialogs/qml_dialog_frame.h"

#include "widgets/app_dialog.h"

#include <QQuickItem>

namespace QmlDialogs {

QString Source(const char* file)
{
    return QStringLiteral("qrc:/Resources/QML/") + QLatin1String(file);
}

QObject* Frame(ZAppDialog& dialog)
{
    QQuickItem* root = dialog.rootObject();
    return root ? root->findChild<QObject*>(QStringLiteral("zAppDialog")) : nullptr;
}

void SetFrameProperties(ZAppDialog& dialog,
                        std::initializer_list<std::pair<const char*, QVariant>> properties)
{
    QObject* frame = Frame(dialog);
    if (!frame)
        return;
    for (const auto& [name, value] : properties)
        frame->setProperty(name, value);
}

} // namespace QmlDialogs
