// A temporary folder removed with its contents at the end of the test, with the all-users
// data folder of the program pointed into it while it lives.
#pragma once

#include <QString>
#include <QTemporaryDir>

namespace TestSupport {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    QString Path() const { return m_dir.path(); }
    // Absolute path of a file or folder inside the temporary folder.
    QString FilePath(const QString& relative) const { return m_dir.filePath(relative); }
    // Writes bytes to a file inside the folder, creating folders on the way; true on success.
    bool Write(const QString& relative, const QByteArray& bytes) const;
    QByteArray Read(const QString& relative) const;

private:
    QTemporaryDir m_dir;
};

} // namespace TestSupport
