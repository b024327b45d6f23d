// A serial line whose far end is played in memory, by a test's script or by a simulated device,
// and a host that offers such lines under port names.
#pragma once

#include "platform/serial/serial_host.h"

#include <QByteArray>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

namespace Platform {

// The far end of a line. Thread-safe; the write handler runs on the writer's thread without
// the peer's lock held, so it may answer with Send.
class SerialPeer {
public:
    using WriteHandler = std::function<void(const QByteArray& bytes)>;

    SerialPeer();
    ~SerialPeer();
    SerialPeer(const SerialPeer&) = delete;
    SerialPeer& operator=(const SerialPeer&) = delete;

    // Bytes the port will read.
    void Send(const QByteArray& bytes);
    // Everything the port wrote since the last call.
    QByteArray TakeWritten();
    // Sees each write as it happens instead of (or besides) collecting it.
    void SetWriteHandler(WriteHandler handler);
    // The peer is gone: pending and later reads fail with the given system code.
    void Vanish(int errorCode);
    // While set, the port rejects every line setting.
    void RefuseSettings(bool refuse);
    // The port takes at most this many bytes of a write (-1: all).
    void LimitWrites(int bytes);

    bool IsOpen() const;
    SerialLineSettings LastSettings() const;
    int ConfigureCount() const;
    int PurgeRxCount() const;
    int PurgeTxCount() const;
    int DrainCount() const;

    // One line at a time; null while another is open.
    std::unique_ptr<ISerialLine> Open();

private:
    class Line;
    struct State;
    std::shared_ptr<State> m_state;
};

class SerialPipeHost : public ISerialHost {
public:
    void Add(const SerialPortInfo& info, std::shared_ptr<SerialPeer> peer);
    void Remove(const QString& name);

    std::vector<SerialPortInfo> Ports() override;
    std::unique_ptr<ISerialLine> Open(const QString& name) override;

private:
    std::mutex m_mutex;
    std::map<QString, std::pair<SerialPortInfo, std::shared_ptr<SerialPeer>>> m_ports;
};

} // namespace Platform
