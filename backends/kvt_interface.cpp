// The file access of the handheld datalogger.
#include "backends/kvt_interface.h"

#include "backends/pelmor_device.h"
#include "backends/pelmor_protocol.h"
#include "hardware/root/interface_factory.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace {

const QString kKvtExtension = QStringLiteral(".kvt");

QString KvtLocalSlashes(QString path)
{
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

void KvtLogLocalFailure(const QSaveFile& local)
{
    qDebug().noquote() << QStringLiteral("Could not write the experiment to %1: %2")
                              .arg(local.fileName(), local.errorString());
}

} // namespace

KVTInterface::KVTInterface() : PelmorInterface(Kind) {}

bool KVTInterface::IsPlainName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1Char(':'));
}

QString KVTInterface::ExperimentFolder(const QString& volume)
{
    return QStringLiteral("\\\\") + volume + QStringLiteral("\\experiments");
}

void KVTInterface::ListFolder(const QString& path, QStringList* names)
{
    PelmorDevice* device = GetDevice();
    if (!device)
        return;
    const quint16 folder = device->OpenFile(path, 0, 0, 0);
    if (folder == 0)
        return;
    std::vector<quint8> record(PelmorWire::FileRecordSize);
    for (int i = 0; i < MaxFolderEntries; ++i) {
        const quint16 entry = device->NextDirectoryEntry(folder);
        if (entry == 0)
            break;
        int actual = 0;
        if (!device->ReadFileInfo(entry, record.data(), int(record.size()), &actual) ||
            actual < PelmorWire::FileRecordMinimum)
            break;
        if (names)
            names->append(PelmorWire::DecodeRecordName(record.data(), actual));
    }
    // The handheld keeps few handles open at once; the folder's is given back.
    device->CloseFile(folder);
}

void KVTInterface::RefreshFolders()
{
    ListFolder(QStringLiteral("\\\\"), nullptr);
    ListFolder(ExperimentFolder(QStringLiteral("__ram")), nullptr);
    ListFolder(ExperimentFolder(QStringLiteral("__flash")), nullptr);
}

void KVTInterface::ListExperiments(const QString& volume, QStringList& names)
{
    ListFolder(ExperimentFolder(volume), &names);
}

bool KVTInterface::DownloadExperiment(const QString& volume, const QString& name,
                                      const QString& localFolder, bool appendName)
{
    PelmorDevice* device = GetDevice();
    if (!device)
        return false;
    if (!IsPlainName(name)) {
        qDebug().noquote() << QStringLiteral("Refused experiment name from the handheld: %1")
                                  .arg(name);
        return false;
    }
    const quint16 handle =
        device->OpenFile(ExperimentFolder(volume) + QStringLiteral("\\") + name, 0, 0, 0);
    if (handle == 0)
        return false;
    std::vector<quint8> record(PelmorWire::FileRecordSize);
    int actual = 0;
    if (!device->ReadFileInfo(handle, record.data(), int(record.size()), &actual) ||
        actual < PelmorWire::FileRecordMinimum) {
        device->CloseFile(handle);
        return false;
    }
    const qint64 size = qFromLittleEndian<quint32>(record.data() + 12);
    if (size < 1 || size > MaxDownloadBytes) {
        device->CloseFile(handle);
        return false;
    }

    QString localPath = localFolder;
    if (appendName)
        localPath += QStringLiteral("\\") + name + kKvtExtension;
    // The copy goes to a file beside the target that takes its place only once every byte is
    // written: a download that fails leaves the previous copy as it was. Unbuffered, a piece
    // the disk takes only in part shows as a short write at once (a buffered flush would let
    // it pass).
    QSaveFile local(KvtLocalSlashes(localPath));
    if (!local.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        KvtLogLocalFailure(local);
        device->CloseFile(handle);
        return false;
    }
    std::vector<quint8> piece(DownloadPieceBytes);
    for (qint64 copied = 0; copied < size;) {
        const int want = int(std::min<qint64>(DownloadPieceBytes, size - copied));
        int read = 0;
        if (!device->ReadFile(handle, piece.data(), want, &read) || read != want) {
            local.cancelWriting();
            device->CloseFile(handle);
            return false;
        }
        if (local.write(reinterpret_cast<const char*>(piece.data()), want) != want) {
            KvtLogLocalFailure(local);
            local.cancelWriting();
            device->CloseFile(handle);
            return false;
        }
        copied += want;
    }
    device->CloseFile(handle);
    if (!local.commit()) {
        KvtLogLocalFailure(local);
        return false;
    }
    return true;
}

bool KVTInterface::UploadExperiment(const QString& volume, const QString& localFolder,
                                    const QString& fileName)
{
    PelmorDevice* device = GetDevice();
    if (!device)
        return false;
    const QString localPath = KvtLocalSlashes(localFolder + QStringLiteral("\\") + fileName);
    const QString devicePath = DeviceExperimentPath(volume, fileName);
    if (devicePath.isEmpty())
        return false;

    if (const quint16 existing = device->OpenFile(devicePath, 0, 0, 0)) {
        device->CloseFile(existing);
        device->DeleteFile(devicePath);
    }
    const quint16 handle = device->OpenFile(devicePath, 0, 0, 1);
    if (handle == 0)
        return false;
    QFile local(localPath);
    if (!local.open(QIODevice::ReadOnly)) {
        device->CloseFile(handle);
        return false;
    }
    bool written = false;
    if (local.size() > 0) {
        while (!local.atEnd()) {
            const QByteArray piece = local.readLine(UploadPieceBytes + 1);
            if (piece.isEmpty())
                break;
            written = device->WriteFile(handle, piece.constData(), piece.size());
            if (!written)
                break;
        }
    }
    local.close();
    device->CloseFile(handle);
    return written;
}

bool KVTInterface::DeleteExperiment(const QString& volume, const QString& name)
{
    PelmorDevice* device = GetDevice();
    return device && device->DeleteFile(ExperimentFolder(volume) + QStringLiteral("\\") + name);
}

QString KVTInterface::LocalExperimentPath(const QString& localFolder, const QString& name)
{
    if (!IsPlainName(name))
        return {};
    return KvtLocalSlashes(localFolder + QStringLiteral("\\") + name + kKvtExtension);
}

QString KVTInterface::DeviceExperimentPath(const QString& volume, const QString& fileName)
{
    if (!fileName.endsWith(kKvtExtension, Qt::CaseInsensitive))
        return {};
    return ExperimentFolder(volume) + QStringLiteral("\\") + fileName.chopped(4);
}

bool KVTInterface::FileExists(const QString& path)
{
    PelmorDevice* device = GetDevice();
    if (path.isEmpty() || !device)
        return false;
    const quint16 handle = device->OpenFile(path, 0, 0, 0);
    if (handle == 0)
        return false;
    device->CloseFile(handle);
    return true;
}
