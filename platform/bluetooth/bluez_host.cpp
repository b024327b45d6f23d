// Classic Bluetooth on Linux: adapters and devices from BlueZ's object tree over D-Bus, the
// inquiry through Qt Bluetooth's discovery agent, pairing through BlueZ's D-Bus API with an
// agent of our own, and RFCOMM through Qt Bluetooth sockets. A Qt Bluetooth object belongs to
// the thread that made it, so each runs on a thread with an event loop of its own and the
// seam's blocking calls wait for it.
#include "platform/bluetooth/bluetooth_host.h"
#include "platform/bluetooth/pairing_agent.h"
#include "platform/event_thread.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothSocket>
#include <QBluetoothUuid>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>

using InterfaceMap = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceMap>;
// Listing, pairing, inquiry and serial streams are turned into blocking calls here. Adapter and
// device lists are filtered out of one D-Bus snapshot per call, and pairing calls BlueZ directly
// while a temporary agent answers its questions from a second thread. Inquiry and streams start a
// Qt object on an EventThread, then wait on a condition variable until a signal handler or a
// timeout ends the wait. A stream's state and received bytes cross between the two threads under
// its mutex, and its socket is used only on the I/O thread. BlueZHost itself keeps no state
// between calls.
Q_DECLARE_METATYPE(InterfaceMap)
Q_DECLARE_METATYPE(ManagedObjects)

namespace Platform {
namespace {

const QString BlueZService = QStringLiteral("org.bluez");
const QString AdapterInterface = QStringLiteral("org.bluez.Adapter1");
const QString DeviceInterface = QStringLiteral("org.bluez.Device1");
// Registering the object, RegisterAgent and UnregisterAgent must all name this same path, or BlueZ
// would call an object that is not there.
const QString AgentPath = QStringLiteral("/org/lumetra/PairingAgent");
constexpr int PairTimeoutMs = 60000;
constexpr int ConnectTimeoutMs = 20000;

// One call fetches every object as path, then interface, then properties. A failed call or an
// empty reply gives an empty map, which callers then see as no adapters and no devices.
ManagedObjects BlueZObjects()
{
    // The static initializer runs once per process, even when several threads get here together.
    static const bool registered = [] {
        qDBusRegisterMetaType<InterfaceMap>();
        qDBusRegisterMetaType<ManagedObjects>();
        return true;
    }();
    Q_UNUSED(registered);
    QDBusMessage call = QDBusMessage::createMethodCall(
        BlueZService, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ObjectManager"),
        QStringLiteral("GetManagedObjects"));
    const QDBusMessage reply = QDBusConnection::systemBus().call(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // The nested maps arrive still marshalled inside a QDBusArgument, so they have to be unpacked
    // by a cast to the full type.
    return qdbus_cast<ManagedObjects>(reply.arguments().at(0).value<QDBusArgument>());
}

// Callers know an adapter by its address, while BlueZ calls need its object path, so this searches
// the snapshot for a match in either letter case. Address "aa:bb:cc:dd:ee:ff" finds an adapter
// listed as "AA:BB:CC:DD:EE:FF" and might give "/org/bluez/hci0". No match gives an empty string,
// which callers must expect.
QString AdapterPath(const ManagedObjects& objects, const QString& address)
{
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const auto adapter = it.value().find(AdapterInterface);
        if (adapter != it.value().end() && adapter.value()
                                                   .value(QStringLiteral("Address"))
                                                   .toString()
                                                   .compare(address, Qt::CaseInsensitive) == 0)
            return it.key().path();
    }
    return QString();
}

// Answers BlueZ's questions for the one device being paired; lives on its own event thread.
class PairingAgent : public QDBusVirtualObject {
public:
    PairingAgent(QString pairing, QString passkey)
        : m_pairing(std::move(pairing)), m_passkey(std::move(passkey))
    {
    }

    // Turns one incoming call into the answer chosen by AnswerAgentCall and sends the reply
    // itself. Returning true tells Qt that the message was handled, so every branch has to send
    // something or BlueZ would wait for its reply.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QString device;
        // Release and Cancel carry no arguments and leave device empty. A first argument that is
        // not an object path also ends up as an empty path.
        if (!message.arguments().isEmpty())
            device = message.arguments().at(0).value<QDBusObjectPath>().path();
        const AgentAnswer answer = AnswerAgentCall(message.member(), device, m_pairing, m_passkey);
        switch (answer.kind) {
        case AgentAnswer::Empty:
            connection.send(message.createReply());
            break;
        case AgentAnswer::Text:
            connection.send(message.createReply(answer.text));
            break;
        case AgentAnswer::Number:
            // The C++ type decides the D-Bus type: quint32 goes out as "u", which RequestPasskey
            // must return, while the text above goes out as "s".
            connection.send(message.createReply(answer.number));
            break;
        case AgentAnswer::Rejected:
            connection.send(
                message.createErrorReply(QStringLiteral("org.bluez.Error.Rejected"),
                                         QStringLiteral("Not the device being paired")));
            break;
        }
        return true;
    }

    // Describes the interface to callers that introspect the path. The methods listed match those
    // AnswerAgentCall knows, so a method added there belongs here too.
    QString introspect(const QString&) const override
    {
        return QStringLiteral(
            "<interface name=\"org.bluez.Agent1\">"
            "<method name=\"Release\"/>"
            "<method name=\"RequestPinCode\"><arg type=\"o\" direction=\"in\"/>"
            "<arg type=\"s\" direction=\"out\"/></method>"
            "<method name=\"DisplayPinCode\"><arg type=\"o\" direction=\"in\"/>"
            "<arg type=\"s\" direction=\"in\"/></method>"
            "<method name=\"RequestPasskey\"><arg type=\"o\" direction=\"in\"/>"
            "<arg type=\"u\" direction=\"out\"/></method>"
            "<method name=\"DisplayPasskey\"><arg type=\"o\" direction=\"in\"/>"
            "<arg type=\"u\" direction=\"in\"/><arg type=\"q\" direction=\"in\"/></method>"
            "<method name=\"RequestConfirmation\"><arg type=\"o\" direction=\"in\"/>"
            "<arg type=\"u\" direction=\"in\"/></method>"
            "<method name=\"RequestAuthorization\"><arg type=\"o\" direction=\"in\"/></method>"
            "<method name=\"AuthorizeService\"><arg type=\"o\" direction=\"in\"/>"
            "<arg type=\"s\" direction=\"in\"/></method>"
            "<method name=\"Cancel\"/>"
            "</interface>");
    }

private:
    const QString m_pairing;
    const QString m_passkey;
};

// Maps a D-Bus reply to 0 for success or a positive code. An error name that Qt does not know,
// such as one of BlueZ's own, becomes QDBusError::Other, which is 1, and so returns 2.
int CallResult(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage)
        return 0;
    // Any failure is a non-zero code; QDBusError's kinds start at 0 for "no error".
    return 1 + int(QDBusError(reply).type());
}

class QtRfcommStream : public IRfcommStream {
public:
    // Close comes first to wake a waiting reader and abort the connection. The socket is then
    // deleted on the thread that made it, while the mutex and buffer its handlers use still exist.
    ~QtRfcommStream() override
    {
        Close();
        m_io.Run([this] {
            delete m_socket;
            m_socket = nullptr;
            return 0;
        });
    }

    bool Connect(const QString& address, int* error)
    {
        // The task only starts the connection and returns, because the signals that report the
        // outcome need this thread's event loop to be free. The waiting happens below, on the
        // caller's thread.
        m_io.Run([this, address] {
            m_socket = new QBluetoothSocket(QBluetoothServiceInfo::RfcommProtocol);
            // Everything available is moved into m_received, so Read never has to touch the
            // socket. Passing m_socket as the context runs the handler on the socket's thread and
            // drops the connection when the socket is deleted.
            QObject::connect(m_socket, &QBluetoothSocket::readyRead, m_socket, [this] {
                const QByteArray bytes = m_socket->readAll();
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received.append(bytes);
                m_changed.notify_all();
            });
            QObject::connect(m_socket, &QBluetoothSocket::connected, m_socket,
                             [this] { SetState(Open); });
            QObject::connect(m_socket, &QBluetoothSocket::disconnected, m_socket,
                             [this] { SetState(Ended); });
            QObject::connect(m_socket,
                             QOverload<QBluetoothSocket::SocketError>::of(&QBluetoothSocket::error),
                             m_socket, [this](QBluetoothSocket::SocketError code) {
                                 // The code is stored before SetState, whose lock makes it visible
                                 // to Connect once that sees Failed.
                                 m_error = int(code);
                                 SetState(Failed);
                             });
            // Given the serial port service UUID rather than a channel number, Qt looks up the
            // device's RFCOMM channel itself.
            m_socket->connectToService(QBluetoothAddress(address),
                                       QBluetoothUuid(QBluetoothUuid::SerialPort));
            return 0;
        });
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(ConnectTimeoutMs),
                           [this] { return m_state != Connecting; });
        if (m_state == Open)
            return true;
        // A timeout leaves m_error at 0, so -1 is reported instead of a 0 that would look like
        // success.
        if (error)
            *error = m_error != 0 ? m_error : -1;
        return false;
    }

    // Blocks until there are bytes, an end or a close. Bytes that arrived before the end are still
    // handed out: with 10 buffered bytes, a size of 4 and the device gone, the calls return 4, 4,
    // 2 and then 0.
    int Read(char* buffer, int size) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] {
            return m_closed || !m_received.isEmpty() || m_state == Ended || m_state == Failed;
        });
        // A local close wins over buffered bytes, which are then no longer delivered.
        if (m_closed)
            return -1;
        // 0 means that the connection ended in the ordinary way, -1 that it failed.
        if (m_received.isEmpty())
            return m_state == Ended ? 0 : -1;
        const int count = std::min(size, int(m_received.size()));
        std::copy_n(m_received.constData(), count, buffer);
        m_received.remove(0, count);
        return count;
    }

    int Write(const char* data, int length) override
    {
        const QByteArray bytes(data, length);
        // The socket may only be used on its own thread, so the caller waits for the task and gets
        // its result. The count is what the socket accepted, which may still be waiting to be
        // sent.
        return m_io.Run([this, bytes] {
            if (!m_socket || m_socket->state() != QBluetoothSocket::ConnectedState)
                return -1;
            return int(m_socket->write(bytes));
        });
    }

    // May be called more than once and from another thread than the reader's; only the first call
    // does the work.
    void Close() override
    {
        {
            // The lock must be released before the task below runs. Aborting can emit
            // disconnected, whose handler calls SetState and takes the same mutex, so holding it
            // here would deadlock.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_closed)
                return;
            m_closed = true;
            m_changed.notify_all();
        }
        m_io.Run([this] {
            // The socket is null when Connect was never called.
            if (m_socket)
                m_socket->abort();
            return 0;
        });
    }

private:
    enum State { Connecting, Open, Ended, Failed };
    void SetState(State state)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = state;
        m_changed.notify_all();
    }

    EventThread m_io;
    QBluetoothSocket* m_socket = nullptr; // on the I/O thread
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QByteArray m_received;
    State m_state = Connecting;
    int m_error = 0;
    bool m_closed = false;
};

class BlueZHost : public IBluetoothHost {
public:
    std::vector<BluetoothAdapterInfo> Adapters() override
    {
        std::vector<BluetoothAdapterInfo> adapters;
        const ManagedObjects objects = BlueZObjects();
        for (auto it = objects.begin(); it != objects.end(); ++it) {
            const auto adapter = it.value().find(AdapterInterface);
            if (adapter == it.value().end())
                continue;
            const QString address = adapter.value().value(QStringLiteral("Address")).toString();
            // The address fills both fields, and it is also what AdapterPath searches for when a
            // caller passes the adapter back.
            adapters.push_back({address, address});
        }
        return adapters;
    }

    std::vector<BluetoothDeviceInfo> Devices(const QString& adapter, bool inquiry) override
    {
        // The inquiry returns nothing itself. BlueZ adds the devices it finds to its object tree,
        // so the snapshot has to be taken afterwards to include them.
        if (inquiry)
            Inquire(adapter);
        std::vector<BluetoothDeviceInfo> devices;
        const ManagedObjects objects = BlueZObjects();
        const QString adapterPath = AdapterPath(objects, adapter);
        for (auto it = objects.begin(); it != objects.end(); ++it) {
            const auto device = it.value().find(DeviceInterface);
            if (device == it.value().end())
                continue;
            const QVariantMap& properties = device.value();
            // An unknown adapter has an empty path, which matches no device that names its
            // adapter, so the list comes back empty.
            if (properties.value(QStringLiteral("Adapter")).value<QDBusObjectPath>().path() !=
                adapterPath)
                continue;
            BluetoothDeviceInfo info;
            // A property that BlueZ leaves out reads as an empty string or false, so a device
            // without a name is still listed.
            info.name = properties.value(QStringLiteral("Name")).toString();
            info.address = properties.value(QStringLiteral("Address")).toString();
            info.paired = properties.value(QStringLiteral("Paired")).toBool();
            info.connected = properties.value(QStringLiteral("Connected")).toBool();
            devices.push_back(info);
        }
        return devices;
    }

    // Returns 0 when paired, -1 for an unknown adapter and otherwise the code from CallResult. The
    // agent exists only for the length of this call.
    int Pair(const QString& adapter, const QString& address, const QString& passkey) override
    {
        const QString adapterPath = AdapterPath(BlueZObjects(), adapter);
        if (adapterPath.isEmpty())
            return -1;
        // The path is built, not looked up, so an address BlueZ does not know shows up as an error
        // from the Pair call.
        const QString devicePath = BlueZDevicePath(adapterPath, address);
        QDBusConnection bus = QDBusConnection::systemBus();
        // The agent needs a thread of its own: this one is blocked in the Pair call just when
        // BlueZ asks the agent for the PIN, and neither side could go on.
        EventThread agentThread;
        PairingAgent* agent = agentThread.Run([&] {
            auto* created = new PairingAgent(devicePath, passkey);
            // The object goes on the bus before RegisterAgent names its path, so BlueZ can reach
            // it from the first request on.
            bus.registerVirtualObject(AgentPath, created);
            return created;
        });
        const QString manager = QStringLiteral("org.bluez.AgentManager1");
        QDBusMessage registerAgent = QDBusMessage::createMethodCall(
            BlueZService, QStringLiteral("/org/bluez"), manager, QStringLiteral("RegisterAgent"));
        // This capability says that the agent can both enter and show a passkey, so BlueZ may use
        // any of the request, display and confirmation methods.
        registerAgent << QVariant::fromValue(QDBusObjectPath(AgentPath))
                      << QStringLiteral("KeyboardDisplay");
        int result = CallResult(bus.call(registerAgent));
        if (result == 0) {
            const QDBusMessage pair = QDBusMessage::createMethodCall(
                BlueZService, devicePath, DeviceInterface, QStringLiteral("Pair"));
            // BlueZ replies only when pairing has ended, which can take longer than the default
            // D-Bus timeout, hence the explicit one.
            result = CallResult(bus.call(pair, QDBus::Block, PairTimeoutMs));
            QDBusMessage unregisterAgent =
                QDBusMessage::createMethodCall(BlueZService, QStringLiteral("/org/bluez"), manager,
                                               QStringLiteral("UnregisterAgent"));
            unregisterAgent << QVariant::fromValue(QDBusObjectPath(AgentPath));
            // The reply is ignored, since the pairing result is already known.
            bus.call(unregisterAgent);
        }
        // Runs even if RegisterAgent failed. Taking the object off the bus and deleting it in one
        // task on its own thread keeps a call from being dispatched to it in between.
        agentThread.Run([&] {
            bus.unregisterObject(AgentPath);
            delete agent;
            return 0;
        });
        return result;
    }

    std::unique_ptr<IRfcommStream> ConnectSerial(const QString& adapter, const QString& address,
                                                 int* error) override
    {
        // Qt Bluetooth connects through the default adapter.
        Q_UNUSED(adapter);
        auto stream = std::make_unique<QtRfcommStream>();
        // On failure the stream's destructor closes and deletes the socket before the null is
        // returned.
        if (!stream->Connect(address, error))
            return nullptr;
        return stream;
    }

private:
    static void Inquire(const QString& adapter)
    {
        struct Done {
            std::mutex mutex;
            std::condition_variable changed;
            bool done = false;
        };
        // The handlers share ownership of this, as one may still fire after the wait has timed
        // out. The lock below is destroyed before the thread, so a late handler can take the mutex
        // while the thread winds down.
        auto done = std::make_shared<Done>();
        EventThread thread;
        thread.Run([&] {
            auto* agent =
                new QBluetoothDeviceDiscoveryAgent(QBluetoothAddress(adapter), thread.Context());
            auto finish = [agent, done] {
                std::lock_guard<std::mutex> lock(done->mutex);
                done->done = true;
                done->changed.notify_all();
                // This runs inside one of the agent's own signals, so deleting it directly would
                // destroy the object that is still emitting.
                agent->deleteLater();
            };
            QObject::connect(agent, &QBluetoothDeviceDiscoveryAgent::finished, agent, finish);
            QObject::connect(agent, &QBluetoothDeviceDiscoveryAgent::canceled, agent, finish);
            QObject::connect(agent,
                             QOverload<QBluetoothDeviceDiscoveryAgent::Error>::of(
                                 &QBluetoothDeviceDiscoveryAgent::error),
                             agent, finish);
            // With the agent as context, the timer is dropped if the inquiry ends and the agent is
            // deleted earlier.
            QTimer::singleShot(InquiryMs, agent, [agent] { agent->stop(); });
            agent->start(QBluetoothDeviceDiscoveryAgent::ClassicMethod);
            return 0;
        });
        // The timer stops the agent; a little slack for BlueZ to report the end. An agent that
        // is still running goes with the thread.
        std::unique_lock<std::mutex> lock(done->mutex);
        // The predicate covers an inquiry that ended before the wait began. A timeout is not
        // reported; Devices lists whatever BlueZ knows by then.
        done->changed.wait_for(lock, std::chrono::milliseconds(InquiryMs + 2000),
                               [&] { return done->done; });
    }
};

} // namespace

std::shared_ptr<IBluetoothHost> CreateBlueZHost()
{
    return std::make_shared<BlueZHost>();
}

} // namespace Platform
