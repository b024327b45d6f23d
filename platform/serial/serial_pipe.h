// A serial line whose far end is played in memory, by a test's script or by a simulated device,
// and a host that offers such lines under port names.
#pragma once

#include "platform/serial/serial_host.h"

#include <QByteArray>
#include <QStringList>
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

// A simulated instrument on a serial port: the port it appears as and the peer that plays it.
class SimulatedSerialDevice {
public:
    virtual ~SimulatedSerialDevice() = default;
    virtual SerialPortInfo PortInfo() const = 0;
    virtual std::shared_ptr<SerialPeer> Peer() const = 0;
};

class SerialPipeHost : public ISerialHost {
public:
    void Add(const SerialPortInfo& info, std::shared_ptr<SerialPeer> peer);
    // Offers the device's port; the host keeps the device alive.
    void Add(std::shared_ptr<SimulatedSerialDevice> device);
    void Remove(const QString& name);

    std::vector<SerialPortInfo> Ports() override;
    std::unique_ptr<ISerialLine> Open(const QString& name) override;

private:
    std::mutex m_mutex;
    std::map<QString, std::pair<SerialPortInfo, std::shared_ptr<SerialPeer>>> m_ports;
    std::map<QString, std::shared_ptr<SimulatedSerialDevice>> m_devices;
};

using SimulatedSerialModelFactory = std::function<std::shared_ptr<SimulatedSerialDevice>()>;

// Makes a serial model available under a name for LUMETRA_SIMULATED_DEVICES (a later
// registration of the name replaces it).
void RegisterSimulatedSerialModel(const QString& name, SimulatedSerialModelFactory factory);

bool IsSimulatedSerialModel(const QString& name);

// A host with the port of each named model the registry knows, in order; names that belong to
// other seams are passed over.
std::shared_ptr<SerialPipeHost> CreateSimulatedSerialHost(const QStringList& modelNames);

} // namespace Platform
