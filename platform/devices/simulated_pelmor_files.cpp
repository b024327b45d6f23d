// The simulated sensor-bus interface's stored data: the log store's datasheet and log files,
// the sample logged runs, and the file system its file requests reach.
#include "platform/devices/simulated_pelmor.h"
#include "platform/little_endian.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace Platform {

namespace {

constexpr int kSimPelmorFileRecordSize = 540;
constexpr int kSimPelmorPathOffset = 28;

QString SimPelmorPathOf(const QByteArray& record)
{
    QString path;
    for (int offset = kSimPelmorPathOffset; offset + 1 < record.size(); offset += 2) {
        const ushort unit = qFromLittleEndian<quint16>(record.constData() + offset);
        if (unit == 0)
            break;
        path.append(QChar(unit));
    }
    return path;
}

// The folder a path lies in, and its last name.
QString SimPelmorParent(const QString& path)
{
    const int cut = path.lastIndexOf(QLatin1Char('\\'));
    return cut <= 0 ? QString() : path.left(cut);
}

} // namespace

void SimulatedPelmorInterface::SetLogStore(const QList<QByteArray>& datasheetFiles,
                                           const QList<QByteArray>& logFiles)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_datasheetFiles = datasheetFiles;
    m_logFiles = logFiles;
    m_logPositions.clear();
}

QList<SimulatedPelmorInterface::LoggedRun> SimulatedPelmorInterface::SampleLoggedRuns()
{
    LoggedRun morning;
    morning.name = QStringLiteral("Greenhouse morning");
    morning.startSeconds = 851472000; // 2026-12-25 00:00
    morning.periodMilliseconds = 500;
    morning.temperatures = {18.25f, 18.5f, 18.75f, 19.0f, 19.5f, 20.0f};
    LoggedRun noon;
    noon.name = QStringLiteral("Greenhouse noon");
    noon.startSeconds = 851515200; // 12:00 the same day
    noon.startMilliseconds = 250;
    noon.periodMilliseconds = 1000;
    noon.temperatures = {24.5f, 24.75f, 25.0f, 25.25f};
    return {morning, noon};
}

void SimulatedPelmorInterface::StoreLoggedRuns(const QList<LoggedRun>& runs)
{
    const auto record = [](int tag, const QByteArray& body) {
        return LittleEndian::Bytes<quint16>(tag) + LittleEndian::Bytes<quint16>(body.size()) + body;
    };
    const auto timeRecord = [&record](const LoggedRun& run, qint64 offsetMs) {
        const qint64 ms = qint64(run.startMilliseconds) + offsetMs;
        return record(2, LittleEndian::Bytes<quint32>(quint32(run.startSeconds + ms / 1000)) +
                             LittleEndian::Bytes<quint16>(int(ms % 1000)));
    };
    QList<QByteArray> logs;
    for (const LoggedRun& run : runs) {
        QByteArray log = record(1, run.name.toUtf8() + QByteArray(1, '\0'));
        for (int k = 0; k < run.temperatures.size(); ++k) {
            log += timeRecord(run, qint64(k) * run.periodMilliseconds);
            if (k == 0)
                log += record(3, LittleEndian::Bytes<quint16>(TemperatureSensorId) +
                                     QByteArray(1, '\0'));
            quint32 bits = 0;
            std::memcpy(&bits, &run.temperatures[k], sizeof bits);
            // Value kind 1 (float), then the temperature measurement's id and its reading.
            log += record(5, QByteArray(1, '\1') + LittleEndian::Bytes<quint16>(1) +
                                 LittleEndian::Bytes<quint32>(bits));
        }
        if (!run.temperatures.isEmpty())
            log += timeRecord(run, qint64(run.temperatures.size() - 1) * run.periodMilliseconds);
        logs.append(log);
    }
    SetLogStore({LittleEndian::Bytes<quint16>(TemperatureSensorId)}, logs);
}

void SimulatedPelmorInterface::PutFile(const QString& path, const QByteArray& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files[path] = bytes;
}

QByteArray SimulatedPelmorInterface::File(const QString& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_files.value(path);
}

bool SimulatedPelmorInterface::HasFile(const QString& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_files.contains(path);
}

int SimulatedPelmorInterface::OpenHandles() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handles.size();
}

void SimulatedPelmorInterface::CutFileReadsAfter(int bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fileReadCut = bytes;
}

bool SimulatedPelmorInterface::AnswerLogStore(bool in, quint8 request, quint16 value, quint16 index,
                                              const QByteArray& out, int length, QByteArray& reply)
{
    switch (request) {
    case 0x85: {
        QByteArray words = LittleEndian::Bytes<quint16>(m_datasheetFiles.size()) +
                           LittleEndian::Bytes<quint16>(m_logFiles.size());
        reply = words.left(length);
        return true;
    }
    case 0x86:
    case 0x87:
    case 0x88: {
        const int kind = value >> 12;
        const int number = (value & 0xFFF) - 1;
        const QList<QByteArray>& files = kind == 1 ? m_datasheetFiles : m_logFiles;
        if ((kind != 1 && kind != 2) || number < 0 || number >= files.size())
            return false;
        const QByteArray& file = files[number];
        if (request == 0x86) {
            reply = LittleEndian::Bytes<quint32>(quint32(file.size()));
        } else if (request == 0x87) {
            if (out.size() != 4)
                return false;
            m_logPositions[value] = int(qFromLittleEndian<quint32>(out.constData()));
        } else {
            const int position = m_logPositions.value(value);
            reply = file.mid(position, length);
            m_logPositions[value] = position + reply.size();
        }
        return true;
    }
    case 0x8A:
        return true;
    case 0x90:
        return AnswerFile(in, value, index, out, length, reply);
    default:
        return false;
    }
}

bool SimulatedPelmorInterface::AnswerFile(bool in, quint16 operation, quint16 index,
                                          const QByteArray& out, int length, QByteArray& reply)
{
    switch (operation) {
    case 1: {
        const QString path = SimPelmorPathOf(out);
        const bool create = out.size() >= 20 && qFromLittleEndian<quint32>(out.constData() + 16);
        bool isFolder = false;
        for (auto it = m_files.cbegin(); it != m_files.cend() && !isFolder; ++it)
            isFolder = it.key().startsWith(path + QLatin1Char('\\')) || path == QLatin1String("\\\\");
        if (!m_files.contains(path) && !isFolder && !create) {
            m_pendingOpens.remove(index);
            m_openedBySequence.remove(index);
            return true;
        }
        if (create && !m_files.contains(path))
            m_files[path] = QByteArray();
        OpenFile file;
        file.path = path;
        file.directory = isFolder && !m_files.contains(path);
        for (auto it = m_files.cbegin(); file.directory && it != m_files.cend(); ++it) {
            if (SimPelmorParent(it.key()) == path)
                file.entries.append(it.key());
        }
        const quint16 handle = m_nextHandle++;
        m_handles[handle] = file;
        m_openedBySequence[index] = handle;
        return true;
    }
    case 14:
        if (!in)
            return false;
        reply = LittleEndian::Bytes<quint16>(m_openedBySequence.take(index)).left(length);
        return true;
    case 2:
        return m_handles.remove(index) > 0;
    case 4: {
        if (!m_handles.contains(index))
            return false;
        OpenFile& file = m_handles[index];
        int allowed = length;
        if (m_fileReadCut >= 0)
            allowed = std::max(0, std::min(length, m_fileReadCut - int(file.position)));
        reply = m_files.value(file.path).mid(file.position, allowed);
        file.position += reply.size();
        return true;
    }
    case 5: {
        if (!m_handles.contains(index))
            return false;
        OpenFile& file = m_handles[index];
        m_files[file.path].append(out);
        file.position += out.size();
        return true;
    }
    case 9: {
        if (!m_handles.contains(index))
            return false;
        const OpenFile& file = m_handles[index];
        QByteArray record(kSimPelmorFileRecordSize, '\0');
        qToLittleEndian<quint32>(quint32(m_files.value(file.path).size()), record.data() + 12);
        const QString name = file.path.mid(file.path.lastIndexOf(QLatin1Char('\\')) + 1);
        for (int i = 0; i < name.size() && kSimPelmorPathOffset + 2 * i + 1 < record.size(); ++i)
            qToLittleEndian<quint16>(name[i].unicode(), record.data() + kSimPelmorPathOffset + 2 * i);
        reply = record.left(length);
        return true;
    }
    case 10: {
        if (!m_handles.contains(index) || !m_handles[index].directory)
            return false;
        OpenFile& folder = m_handles[index];
        const QStringList& entries = folder.entries;
        quint16 handle = 0;
        if (folder.nextEntry < entries.size()) {
            OpenFile entry;
            entry.path = entries[folder.nextEntry++];
            entry.isEntry = true;
            handle = m_nextHandle++;
            m_handles[handle] = entry;
        }
        reply = LittleEndian::Bytes<quint16>(handle).left(length);
        return true;
    }
    case 15: {
        QByteArray record = QByteArray(kSimPelmorPathOffset, '\0') + out;
        return m_files.remove(SimPelmorPathOf(record)) > 0;
    }
    default:
        return false;
    }
}

} // namespace Platform
