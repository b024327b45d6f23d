// The handheld's log store and file system, reached through the sensor-bus command layer.
#include "backends/pelmor_device.h"

#include "backends/pelmor_protocol.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <atomic>

using namespace PelmorWire;

namespace {

// Shared by every device object, like the request sequence numbers.
std::atomic<quint16> g_fileSequence{0};

quint16 NextFileOpenSequence()
{
    quint16 current = g_fileSequence.load();
    while (!g_fileSequence.compare_exchange_weak(current, NextFileSequence(current))) {
    }
    return NextFileSequence(current);
}

} // namespace

quint16 PelmorDevice::FileSequence() { return g_fileSequence.load(); }

void PelmorDevice::SetFileSequence(quint16 sequence) { g_fileSequence.store(sequence); }

bool PelmorDevice::ReadLogDirectory(quint16* words, int count, int* actual)
{
    QByteArray bytes(2 * count, '\0');
    int got = 0;
    if (!VendorRequestIn(ReadLogDirectoryRequest, 0, 0, bytes.data(), bytes.size(), &got))
        return false;
    const int whole = std::min(got, int(bytes.size())) / 2;
    for (int i = 0; i < whole; ++i)
        words[i] = qFromLittleEndian<quint16>(bytes.constData() + 2 * i);
    if (actual)
        *actual = whole;
    return true;
}

bool PelmorDevice::GetLogFileSize(quint16 fileId, quint32& size)
{
    quint8 bytes[4] = {};
    int got = 0;
    if (!VendorRequestIn(GetLogFileSizeRequest, fileId, 0, bytes, 4, &got) || got != 4)
        return false;
    size = qFromLittleEndian<quint32>(bytes);
    return true;
}

bool PelmorDevice::SetLogFilePosition(quint16 fileId, quint32 position)
{
    quint8 bytes[4];
    qToLittleEndian<quint32>(position, bytes);
    return VendorRequestOut(SetLogFilePositionRequest, fileId, 0, bytes, 4);
}

bool PelmorDevice::ReadLogFile(quint16 fileId, void* buffer, int length, int* actual)
{
    return VendorRequestIn(ReadLogFileRequest, fileId, 0, buffer, length, actual);
}

bool PelmorDevice::SetHostMode(int mode)
{
    int got = 0;
    return VendorRequestIn(SetHostModeRequest, quint16(mode & 0xFF), 0, nullptr, 0, &got);
}

quint16 PelmorDevice::OpenFile(const QString& path, quint32 mode, quint32 flags, quint32 create)
{
    const quint16 sequence = NextFileOpenSequence();
    const QByteArray record = EncodeOpenRecord(path, mode, flags, create);
    if (!VendorRequestOut(FileRequest, FileOpen, sequence, record.constData(), record.size()))
        return 0;
    quint8 handle[2] = {};
    int got = 0;
    if (!VendorRequestIn(FileRequest, FileOpenHandle, sequence, handle, 2, &got) || got != 2)
        return 0;
    return qFromLittleEndian<quint16>(handle);
}

bool PelmorDevice::CloseFile(quint16 handle)
{
    return VendorRequestOut(FileRequest, FileClose, handle, nullptr, 0);
}

bool PelmorDevice::ReadFile(quint16 handle, void* buffer, int length, int* actual)
{
    return VendorRequestIn(FileRequest, FileRead, handle, buffer, length, actual);
}

bool PelmorDevice::WriteFile(quint16 handle, const void* buffer, int length)
{
    return VendorRequestOut(FileRequest, FileWrite, handle, buffer, length);
}

bool PelmorDevice::ReadFileInfo(quint16 handle, void* record, int length, int* actual)
{
    int got = 0;
    if (!VendorRequestIn(FileRequest, FileInfo, handle, record, length, &got))
        return false;
    if (actual)
        *actual = got;
    return got >= FileRecordMinimum;
}

quint16 PelmorDevice::NextDirectoryEntry(quint16 directory)
{
    quint8 entry[2] = {};
    int got = 0;
    if (!VendorRequestIn(FileRequest, FileNextEntry, directory, entry, 2, &got) || got != 2)
        return 0;
    return qFromLittleEndian<quint16>(entry);
}

bool PelmorDevice::DeleteFile(const QString& path)
{
    const QByteArray name = EncodeUtf16Path(path);
    return VendorRequestOut(FileRequest, FileDelete, 0, name.constData(), name.size());
}
