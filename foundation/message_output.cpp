// The log file and the message handler that writes every Qt message into it.
#include "foundation/message_output.h"

#include "platform/folders.h"
#include "platform/standard_error.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ZMessageOutput {
namespace {

// One line at a time, so lines from different threads never mix.
std::mutex g_lineMutex;

QLatin1String Prefix(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QLatin1String("Debug: ");
    case QtWarningMsg:
        return QLatin1String("Warning: ");
    case QtCriticalMsg:
        return QLatin1String("Critical: ");
    case QtFatalMsg:
        return QLatin1String("Fatal: ");
    case QtInfoMsg:
        return QLatin1String("Info:  ");
    }
    return QLatin1String();
}

} // namespace

QString GetLogFilePath(const QString& name)
{
    const QString folder = Platform::CommonAppDataFolder();
    if (folder.isEmpty()) {
        qDebug() << "ZMessageOutput could not find a folder to write log file!";
        return QString();
    }
    return QDir::toNativeSeparators(folder + QLatin1String("/Varnic Roriroreda/") + name +
                                    QLatin1String(".log"));
}

bool Open(const QString& name)
{
    const QString path = GetLogFilePath(name);
    if (path.isEmpty())
        return false;
    // Without its folder the first run's log would be lost.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    if (!Platform::RedirectStandardError(path))
        return false;
    qInstallMessageHandler(&MessageHandler);
    return true;
}

void MessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    const QLatin1String prefix = Prefix(type);
    if (prefix.size() == 0)
        return;

    // Cut the text so that prefix, text and line end stay within the line limit, without
    // splitting a surrogate pair.
    int textUnits = qMin(message.size(), kMaxLineUnits - prefix.size() - 1);
    if (textUnits > 0 && textUnits < message.size() && message.at(textUnits - 1).isHighSurrogate())
        --textUnits;
    QString line;
    line.reserve(prefix.size() + textUnits + 1);
    line.append(prefix).append(message.constData(), textUnits).append(QLatin1Char('\n'));
    const QByteArray bytes = line.toUtf8();
    {
        std::lock_guard<std::mutex> lock(g_lineMutex);
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
        std::fflush(stderr);
    }
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace ZMessageOutput
