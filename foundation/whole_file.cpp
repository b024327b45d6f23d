#include "foundation/whole_file.h"

#include <QSaveFile>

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
    const bool written = write(file, writeError);
    // A device that failed says why in the system's words; a writer that gave up, in its own.
    if (file.error() != QFileDevice::NoError || !written) {
        errorText = file.error() != QFileDevice::NoError || writeError.isEmpty()
                        ? file.errorString()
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
