// The in-memory serial line and its host.
#include "platform/serial/serial_pipe.h"

#include <chrono>

namespace Platform {

// Plays serial ports in memory. A SerialPeer and the Line it opens share one State under one
// mutex: Send fills toPort for Read to take, and Write fills fromPort or calls the handler.
// SerialPipeHost maps port names to peers, and CreateSimulatedSerialHost fills such a host from
// the registry of model factories. Locks are released before a write handler, a factory or a
// peer's Open is called.
struct SerialPeer::State {
    mutable std::mutex mutex;
    std::condition_variable arrived;
    QByteArray toPort;
    QByteArray fromPort;
    WriteHandler handler;
    bool open = false;
    bool refuseSettings = false;
    // 0 while the peer is there; any other value is the code that reads and writes fail with.
    int vanishedError = 0;
    int writeLimit = -1;
    SerialLineSettings settings;
    int configures = 0;
    int purgesRx = 0;
    int purgesTx = 0;
    int drains = 0;
};

class SerialPeer::Line : public ISerialLine {
public:
    explicit Line(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    ~Line() override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // Lets the peer be opened again. The line shares ownership of the State, so this holds
        // even when the SerialPeer has gone first.
        m_state->open = false;
    }

    bool Configure(const SerialLineSettings& settings) override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // Refused attempts count too, while settings keeps the last ones accepted.
        ++m_state->configures;
        if (m_state->refuseSettings)
            return false;
        m_state->settings = settings;
        return true;
    }

    int Read(char* buffer, int size, int timeoutMs) override
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        // The wait gives up the mutex while it sleeps, so Send and Vanish can get in. The
        // condition is tested before sleeping, so a timeout of 0 still finds bytes that are
        // already queued.
        m_state->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            return !m_state->toPort.isEmpty() || m_state->vanishedError != 0;
        });
        // Tested before the bytes are taken: what was still queued when the peer vanished is not
        // delivered.
        if (m_state->vanishedError != 0) {
            m_lastError = m_state->vanishedError;
            return -1;
        }
        // With 10 bytes queued and a size of 4, the first 4 are taken and 6 stay for the next
        // read.
        const int count = std::min(size, int(m_state->toPort.size()));
        std::copy_n(m_state->toPort.constData(), count, buffer);
        m_state->toPort.remove(0, count);
        return count;
    }

    int Write(const char* data, int length, int) override
    {
        WriteHandler handler;
        QByteArray taken;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            if (m_state->vanishedError != 0) {
                m_lastError = m_state->vanishedError;
                return -1;
            }
            // With a limit of 3, a write of 10 bytes passes on the first 3 and returns 3; a
            // negative limit takes them all.
            const int count =
                m_state->writeLimit < 0 ? length : std::min(length, m_state->writeLimit);
            taken = QByteArray(data, count);
            handler = m_state->handler;
            // With a handler set, the bytes go to it alone and TakeWritten does not see them.
            if (!handler)
                m_state->fromPort.append(taken);
        }
        // Runs on a copy after the lock is released: a handler that answers with Send takes the
        // same mutex and would otherwise deadlock.
        if (handler)
            handler(taken);
        return int(taken.size());
    }

    void PurgeRx() override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        ++m_state->purgesRx;
        m_state->toPort.clear();
    }

    void PurgeTx() override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // Writes reach the far end at once, so there is nothing unsent to discard and just the
        // call is counted.
        ++m_state->purgesTx;
    }

    void Drain() override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        ++m_state->drains;
    }

    int LastError() const override { return m_lastError; }

private:
    std::shared_ptr<State> m_state;
    int m_lastError = 0;
};

SerialPeer::SerialPeer() : m_state(std::make_shared<State>()) {}

SerialPeer::~SerialPeer() = default;

void SerialPeer::Send(const QByteArray& bytes)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Queued whether or not a line is open; a line opened later reads these bytes first.
    m_state->toPort.append(bytes);
    m_state->arrived.notify_all();
}

QByteArray SerialPeer::TakeWritten()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    QByteArray written;
    // The swap empties fromPort in the same step, so each byte is handed out once.
    written.swap(m_state->fromPort);
    return written;
}

void SerialPeer::SetWriteHandler(WriteHandler handler)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // An empty handler goes back to collecting. A Write already under way may still call the old
    // handler, since it holds a copy.
    m_state->handler = std::move(handler);
}

void SerialPeer::Vanish(int errorCode)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Writes fail from now on as well. The code outlasts the line, so a newly opened one fails
    // too, until a call with 0 clears it.
    m_state->vanishedError = errorCode;
    m_state->arrived.notify_all();
}

void SerialPeer::RefuseSettings(bool refuse)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->refuseSettings = refuse;
}

void SerialPeer::LimitWrites(int bytes)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->writeLimit = bytes;
}

bool SerialPeer::IsOpen() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->open;
}

SerialLineSettings SerialPeer::LastSettings() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->settings;
}

int SerialPeer::ConfigureCount() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->configures;
}

int SerialPeer::PurgeRxCount() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->purgesRx;
}

int SerialPeer::PurgeTxCount() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->purgesTx;
}

int SerialPeer::DrainCount() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->drains;
}

std::unique_ptr<ISerialLine> SerialPeer::Open()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Tested and set under one lock, so two callers cannot both get a line.
    if (m_state->open)
        return nullptr;
    m_state->open = true;
    return std::make_unique<Line>(m_state);
}

void SerialPipeHost::Add(const SerialPortInfo& info, std::shared_ptr<SerialPeer> peer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ports[info.name] = {info, std::move(peer)};
}

void SerialPipeHost::Add(std::shared_ptr<SimulatedSerialDevice> device)
{
    if (!device)
        return;
    const SerialPortInfo info = device->PortInfo();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ports[info.name] = {info, device->Peer()};
    // Keeps the device alive for as long as its port is offered, since m_ports holds just the
    // peer.
    m_devices[info.name] = std::move(device);
}

void SerialPipeHost::Remove(const QString& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A line already open has its own hold on the State and is not closed by this.
    m_ports.erase(name);
    m_devices.erase(name);
}

std::vector<SerialPortInfo> SerialPipeHost::Ports()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<SerialPortInfo> ports;
    // The map sorts by name, so the ports do not come in the order they were added.
    for (const auto& entry : m_ports)
        ports.push_back(entry.second.first);
    return ports;
}

std::unique_ptr<ISerialLine> SerialPipeHost::Open(const QString& name)
{
    std::shared_ptr<SerialPeer> peer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_ports.find(name);
        if (found == m_ports.end())
            return nullptr;
        // The copy keeps the peer alive if Remove runs before it is opened.
        peer = found->second.second;
    }
    return peer->Open();
}

namespace {

struct SerialModelRegistry {
    std::mutex mutex;
    std::map<QString, SimulatedSerialModelFactory> factories;
};

SerialModelRegistry& SerialModels()
{
    // Built on first use, so models can register from static initialisers in any order.
    static SerialModelRegistry registry;
    return registry;
}

} // namespace

void RegisterSimulatedSerialModel(const QString& name, SimulatedSerialModelFactory factory)
{
    std::lock_guard<std::mutex> lock(SerialModels().mutex);
    SerialModels().factories[name] = std::move(factory);
}

bool IsSimulatedSerialModel(const QString& name)
{
    std::lock_guard<std::mutex> lock(SerialModels().mutex);
    // Lookups trim the name but registration does not, so a model registered with outer spaces is
    // not found.
    return SerialModels().factories.count(name.trimmed()) > 0;
}

std::shared_ptr<SerialPipeHost> CreateSimulatedSerialHost(const QStringList& modelNames)
{
    auto host = std::make_shared<SerialPipeHost>();
    for (const QString& name : modelNames) {
        SimulatedSerialModelFactory factory;
        {
            std::lock_guard<std::mutex> lock(SerialModels().mutex);
            // Trimmed because a list such as "a, b" split at the comma leaves " b".
            const auto found = SerialModels().factories.find(name.trimmed());
            if (found != SerialModels().factories.end())
                factory = found->second;
        }
        // Called without the lock, so a factory may use the registry itself. An unknown name
        // leaves the factory empty and is skipped; a null device is ignored by Add.
        if (factory)
            host->Add(factory());
    }
    return host;
}

} // namespace Platform
