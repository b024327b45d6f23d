// The fake classic Bluetooth host: streams over socket pairs.
#include "platform/bluetooth/fake_bluetooth.h"

#include <QDeadlineTimer>
#include <atomic>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform {
namespace {

// Plays a Bluetooth radio in memory, so that code using the host can run against scripted devices.
// A successful ConnectSerial makes a socket pair: the caller gets one end as a SocketStream, and
// the other is kept by address as a FakeRfcommPeer, through which a test sends, receives or hangs
// up. The host's lists, counters and peers are guarded by one mutex, while the streams and peers
// work on their own descriptors without it. Adapters and devices have to be added before they can
// be listed, paired or connected.
class SocketStream : public IRfcommStream {
public:
    SocketStream(int fd, int writeLimit) : m_fd(fd), m_writeLimit(writeLimit) {}
    ~SocketStream() override
    {
        Close();
        ::close(m_fd);
    }

    int Read(char* buffer, int size) override
    {
        if (m_closed)
            return -1;
        const ssize_t got = ::recv(m_fd, buffer, size_t(size), 0);
        // A close from another thread shuts the socket down, which ends the wait with 0.
        if (m_closed || got < 0)
            return -1;
        // 0 is left for the far end closing; a local close has already been turned into -1.
        return int(got);
    }

    int Write(const char* data, int length) override
    {
        if (m_closed)
            return -1;
        const int count = m_writeLimit < 0 ? length : std::min(length, m_writeLimit);
        // Without MSG_NOSIGNAL, writing after the peer has closed would raise SIGPIPE and by
        // default end the process.
        const ssize_t sent = ::send(m_fd, data, size_t(count), MSG_NOSIGNAL);
        return sent < 0 ? -1 : int(sent);
    }

    // Only shuts the socket down and leaves the descriptor open until the destructor, so a thread
    // still in recv cannot end up reading from an unrelated file that was given the same number.
    void Close() override
    {
        // The flag is set before the shutdown, so a Read woken by it sees m_closed and returns -1.
        // The exchange lets only one of several callers shut down.
        if (!m_closed.exchange(true))
            ::shutdown(m_fd, SHUT_RDWR);
    }

private:
    const int m_fd;
    const int m_writeLimit;
    std::atomic<bool> m_closed{false};
};

} // namespace

FakeRfcommPeer::FakeRfcommPeer(int fd) : m_fd(fd) {}

FakeRfcommPeer::~FakeRfcommPeer()
{
    Close();
}

void FakeRfcommPeer::Send(const QByteArray& bytes)
{
    if (m_fd >= 0)
        (void)::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
}

// Collects bytes until count is reached, time runs out or the stream ends. Each recv takes up to
// 512 bytes, so the result can be longer than count: asked for 4 when 10 are waiting, it returns
// all 10.
QByteArray FakeRfcommPeer::Receive(int count, int timeoutMs)
{
    QByteArray received;
    QDeadlineTimer deadline(timeoutMs);
    while (m_fd >= 0 && received.size() < count && !deadline.hasExpired()) {
        pollfd entry{m_fd, POLLIN, 0};
        // Each pass waits only for the time left, so data trickling in cannot stretch the total.
        if (::poll(&entry, 1, int(deadline.remainingTime())) <= 0)
            break;
        char buffer[512];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        received.append(buffer, int(got));
    }
    return received;
}

void FakeRfcommPeer::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Marks the peer as closed, so a second Close does nothing and Send and Receive skip the
    // socket.
    m_fd = -1;
}

void FakeBluetoothHost::AddAdapter(const QString& id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_adapters << id;
}

void FakeBluetoothHost::AddDevice(const QString& adapter, const Device& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices.emplace(adapter, device);
}

void FakeBluetoothHost::LimitWrites(int bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writeLimit = bytes;
}

std::shared_ptr<FakeRfcommPeer> FakeBluetoothHost::Peer(const QString& address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_peers.find(address);
    return found == m_peers.end() ? nullptr : found->second;
}

QStringList FakeBluetoothHost::Pairings() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pairings;
}

int FakeBluetoothHost::InquiryCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inquiries;
}

std::vector<BluetoothAdapterInfo> FakeBluetoothHost::Adapters()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<BluetoothAdapterInfo> adapters;
    for (const QString& id : m_adapters)
        adapters.push_back({id, id});
    return adapters;
}

std::vector<BluetoothDeviceInfo> FakeBluetoothHost::Devices(const QString& adapter, bool inquiry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (inquiry)
        ++m_inquiries;
    std::vector<BluetoothDeviceInfo> devices;
    const auto range = m_devices.equal_range(adapter);
    for (auto it = range.first; it != range.second; ++it) {
        // A device marked inquiryOnly appears only in the answer to an inquiry and is not
        // remembered for later calls without one.
        if (inquiry || !it->second.inquiryOnly)
            devices.push_back(it->second.info);
    }
    return devices;
}

// The caller must hold m_mutex, and use the returned pointer only while holding it. If an address
// was added twice to an adapter, the first one added is found.
FakeBluetoothHost::Device* FakeBluetoothHost::Find(const QString& adapter, const QString& address)
{
    const auto range = m_devices.equal_range(adapter);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.info.address == address)
            return &it->second;
    }
    return nullptr;
}

int FakeBluetoothHost::Pair(const QString& adapter, const QString& address, const QString& passkey)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Recorded before the lookup, so attempts on unknown devices and failed pairings are listed
    // too.
    m_pairings << address + QLatin1Char(' ') + passkey;
    Device* device = Find(adapter, address);
    if (!device)
        return -1;
    if (device->pairResult == 0)
        device->info.paired = true;
    return device->pairResult;
}

std::unique_ptr<IRfcommStream> FakeBluetoothHost::ConnectSerial(const QString& adapter,
                                                                const QString& address, int* error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Device* device = Find(adapter, address);
    const int result = device ? device->connectResult : -1;
    int fds[2] = {-1, -1};
    // A scripted failure stops the test before any sockets are made. If socketpair itself fails,
    // the error is -1.
    if (result != 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        if (error)
            *error = result != 0 ? result : -1;
        return nullptr;
    }
    device->info.connected = true;
    // A new connection to the same address replaces the earlier peer, whose socket closes once no
    // test holds it any more.
    m_peers[address] = std::make_shared<FakeRfcommPeer>(fds[1]);
    // The limit is copied into the stream, so a later LimitWrites affects only streams opened
    // after it.
    return std::make_unique<SocketStream>(fds[0], m_writeLimit);
}

} // namespace Platform
