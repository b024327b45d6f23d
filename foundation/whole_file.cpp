#include "foundation/whole_file.h"

#include <QSaveFile>

#include <cerrno>
#include <cstring>

namespace {

// The system's words for the failure that stopped the last write, when the device has none of
// its own: a write the system took only in part is no error to the device.
QString FailureText(const QSaveFile& file, int systemError)
{
    if (systemError != 0 && (file.error() == QFileDevice::NoError ||
                             file.errorString() == QSaveFile().errorString()))
        return QString::fromLocal8Bit(std::strerror(systemError));
    return file.errorString();
}

} // namespace

bool WriteWholeFile(const QString& path, QIODevice::OpenMode mode,
                    const std::function<bool(QIODevice& file, QString& errorText)>& write,
                    QString& errorText)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | mode)) {
        errorText = file.errorString();
        return false;
    }
    QString writeError;
    errno = 0;
    bool written = write(file, writeError);
    int systemError = errno;
    if (written && file.error() == QFileDevice::NoError) {
        // Small writes wait in the file's buffer; one that fails there fails only as the buffer
        // goes out, and the commit would not say so.
        errno = 0;
        written = file.flush();
        systemError = errno;
    }
    // A device that failed says why in the system's words; a writer that gave up, in its own.
    if (file.error() != QFileDevice::NoError || !written) {
        errorText = file.error() != QFileDevice::NoError || writeError.isEmpty()
                        ? FailureText(file, systemError)
                        : writeError;
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        errorText = file.errorString();
        return false;
    }
    return true;
}
