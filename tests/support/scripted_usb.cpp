// Scripted USB devices and device objects for tests; every mismatch is a test failure that
// shows both byte strings.
#include "tests/support/scripted_usb.h"

#include <QElapsedTimer>
#include <cstring>
#include <gtest/gtest.h>

namespace TestSupport {
namespace {

// The mask cuts a negative or wider int to its low byte, so -1 prints as 0xff.
QString Hex8(int value)
{
    return QStringLiteral("0x%1").arg(value & 0xFF, 2, 16, QLatin1Char('0'));
}

QString Hex16(int value)
{
    return QStringLiteral("0x%1").arg(value & 0xFFFF, 4, 16, QLatin1Char('0'));
}

// Six digits are a minimum, not a limit: 0x1 prints as 0x000001, while a code of eight digits
// prints in full.
QString Hex32(quint32 value)
{
    return QStringLiteral("0x%1").arg(value, 6, 16, QLatin1Char('0'));
}

std::string Text(const QString& text)
{
    return text.toStdString();
}

// Bit 7 of the request type or endpoint address: data flows from the device.
bool IsIn(const ScriptedUsbExchange& exchange)
{
    return ((exchange.control ? exchange.requestType : exchange.endpoint) & 0x80) != 0;
}

// Describes both the call made and the call scripted, so that the two halves of a failure message
// line up.
QString DescribeIoControl(quint32 code, int handle, const QByteArray& input, int outputLength)
{
    return QStringLiteral("control code %1 on handle %2 with input %3, %4 output bytes")
        .arg(Hex32(code))
        .arg(handle)
        .arg(Hex(input))
        .arg(outputLength);
}

} // namespace

QString Hex(const QByteArray& bytes)
{
    QStringList parts;
    // Without the cast a byte above 0x7F could be taken as negative where char is signed.
    for (char byte : bytes)
        parts.append(QStringLiteral("%1").arg(quint8(byte), 2, 16, QLatin1Char('0')));
    return parts.isEmpty() ? QStringLiteral("(none)") : parts.join(QLatin1Char(' '));
}

// Meant for arrays known to differ. Expected 01 02 03 against 01 02 04 gives "first difference at
// byte 2"; against 01 02 the walk runs off the shorter one and the lengths are reported, 3 and 2.
// Equal arrays would end in the lengths branch too.
QString HexDiff(const QByteArray& expected, const QByteArray& actual)
{
    int first = 0;
    while (first < expected.size() && first < actual.size() && expected[first] == actual[first])
        ++first;
    QString where;
    if (first < expected.size() && first < actual.size())
        where = QStringLiteral("first difference at byte %1").arg(first);
    else
        where = QStringLiteral("lengths differ: %1 expected, %2 sent")
                    .arg(expected.size())
                    .arg(actual.size());
    return QStringLiteral("\n  expected: %1\n  actual:   %2\n  %3")
        .arg(Hex(expected), Hex(actual), where);
}

// A read is described by the length asked for, a write by the bytes it carries, since a write's
// length field is not filled in.
QString ScriptedUsbExchange::Describe() const
{
    const bool in = IsIn(*this);
    if (control) {
        return QStringLiteral("control %1 type %2 request %3 value %4 index %5 length %6")
            .arg(in ? QStringLiteral("IN") : QStringLiteral("OUT"), Hex8(requestType),
                 Hex8(request), Hex16(value), Hex16(index))
            .arg(in ? length : sent.size());
    }
    if (in)
        return QStringLiteral("bulk IN %1 length %2").arg(Hex8(endpoint)).arg(length);
    return QStringLiteral("bulk OUT %1 length %2").arg(Hex8(endpoint)).arg(sent.size());
}

ScriptedUsbDevice::ScriptedUsbDevice(quint16 vendorId, quint16 productId, Platform::UsbSpeed speed)
    : m_vendorId(vendorId), m_productId(productId), m_speed(speed)
{
}

// Order is checked within one pipe only. All control transfers share the key 0x100, just above the
// highest endpoint address, 0xFF; a bulk endpoint is its own key, and its direction bit keeps 0x02
// and 0x82 in separate queues.
int ScriptedUsbDevice::PipeKey(const ScriptedUsbExchange& exchange)
{
    return exchange.control ? 0x100 : exchange.endpoint;
}

void ScriptedUsbDevice::Expect(const ScriptedUsbExchange& exchange)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_expected[PipeKey(exchange)].push_back(exchange);
    }
    // Woken once the lock is let go, because a pending read's condition takes the same mutex to
    // look at its queue.
    Wake();
}

void ScriptedUsbDevice::ExpectControlIn(quint8 request, quint16 value, quint16 index, int length,
                                        const QByteArray& reply)
{
    ScriptedUsbExchange exchange;
    // Bit 7 marks a read; the rest of the byte is USB's code for a vendor request addressed to the
    // device.
    exchange.requestType = 0xC0;
    exchange.request = request;
    exchange.value = value;
    exchange.index = index;
    exchange.length = length;
    exchange.reply = reply;
    Expect(exchange);
}

void ScriptedUsbDevice::ExpectControlOut(quint8 request, quint16 value, quint16 index,
                                         const QByteArray& data)
{
    ScriptedUsbExchange exchange;
    // The same vendor request as for a read, with bit 7 clear: data goes to the device.
    exchange.requestType = 0x40;
    exchange.request = request;
    exchange.value = value;
    exchange.index = index;
    exchange.sent = data;
    Expect(exchange);
}

void ScriptedUsbDevice::ExpectBulkOut(quint8 endpoint, const QByteArray& data)
{
    ScriptedUsbExchange exchange;
    exchange.control = false;
    exchange.endpoint = endpoint;
    exchange.sent = data;
    Expect(exchange);
}

// The replies are not readable yet: Answer queues them on the reply endpoint once this write has
// arrived and matched, so a read made earlier stays pending until then.
void ScriptedUsbDevice::ExpectBulkOut(quint8 endpoint, const QByteArray& data, quint8 replyEndpoint,
                                      const QList<QByteArray>& replies)
{
    ScriptedUsbExchange exchange;
    exchange.control = false;
    exchange.endpoint = endpoint;
    exchange.sent = data;
    exchange.followUpEndpoint = replyEndpoint;
    exchange.followUps = replies;
    Expect(exchange);
}

void ScriptedUsbDevice::ExpectBulkIn(quint8 endpoint, const QByteArray& reply)
{
    ScriptedUsbExchange exchange;
    exchange.control = false;
    exchange.endpoint = endpoint;
    exchange.reply = reply;
    Expect(exchange);
}

void ScriptedUsbDevice::SetFrameNumber(int frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frameNumber = frame;
}

// Counts the bulk reads now inside their wait, so a test can tell that a reader is pending before
// it scripts a reply. An endpoint never read gives 0.
int ScriptedUsbDevice::WaitingReads(quint8 endpoint) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting.value(endpoint);
}

QList<quint8> ScriptedUsbDevice::ClearedHalts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clearedHalts;
}

int ScriptedUsbDevice::Remaining() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int count = 0;
    for (const std::deque<ScriptedUsbExchange>& queue : m_expected)
        count += int(queue.size());
    return count;
}

// Reports each leftover exchange as a test failure, then empties the queues, so that a second
// call, such as the one from ScriptedUsb's destructor, does not report them again.
void ScriptedUsbDevice::VerifyAllConsumed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::deque<ScriptedUsbExchange>& queue : m_expected) {
        for (const ScriptedUsbExchange& exchange : queue) {
            ADD_FAILURE() << "USB device " << Text(Hex16(m_vendorId)) << ":"
                          << Text(Hex16(m_productId)) << " never saw the expected "
                          << Text(exchange.Describe());
        }
        queue.clear();
    }
}

// Goes straight to Answer without waiting: a control read with nothing scripted fails at once,
// where a bulk read would stay pending.
bool ScriptedUsbDevice::ControlTransfer(quint8 requestType, quint8 request, quint16 value,
                                        quint16 index, void* data, int length, int* actual,
                                        Platform::SimulatedUsbCall& call)
{
    ScriptedUsbExchange made;
    made.requestType = requestType;
    made.request = request;
    made.value = value;
    made.index = index;
    // For a read the buffer holds nothing to compare yet, so only its length is recorded and the
    // sent bytes stay empty.
    if (requestType & 0x80)
        made.length = length;
    else
        made.sent = QByteArray(static_cast<const char*>(data), length);
    return Answer(made, data, actual, call.TimeoutMs());
}

// A write is answered at once. A read first waits until something is scripted on its endpoint,
// then goes through the same check as every other transfer.
bool ScriptedUsbDevice::BulkTransfer(quint8 endpoint, void* data, int length, int* actual,
                                     Platform::SimulatedUsbCall& call)
{
    ScriptedUsbExchange made;
    made.control = false;
    made.endpoint = endpoint;
    if (!(endpoint & 0x80)) {
        made.sent = QByteArray(static_cast<const char*>(data), length);
        return Answer(made, data, actual, call.TimeoutMs());
    }
    made.length = length;

    // A device with nothing to say keeps the read pending.
    const bool waitsForever = call.TimeoutMs() == Platform::UsbWaitForever;
    QElapsedTimer waited;
    waited.start();
    {
        // Locked only for the count: the wait below must run without the mutex, since its
        // condition, Expect and Answer all take it.
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_waiting[endpoint];
    }
    // The limit is given only to a read without a time-out, so that a missing script ends in a
    // test failure instead of a hanging test.
    const bool answered = call.WaitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(m_mutex);
            return !m_expected.value(endpoint).empty();
        },
        waitsForever ? SilentReadLimitMs : -1);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_waiting[endpoint];
    }
    if (!answered) {
        // Only a wait that used up the whole limit is a test failure. One that ended sooner, or
        // had a time-out of its own, just makes the transfer fail.
        if (waitsForever && waited.elapsed() >= SilentReadLimitMs)
            ADD_FAILURE() << Text(made.Describe()) << " waited " << SilentReadLimitMs
                          << " ms with no time-out and nothing scripted";
        return false;
    }
    return Answer(made, data, actual, call.TimeoutMs());
}

// Checks a transfer against the oldest exchange scripted on its pipe and plays that one's outcome.
// The exchange is used up even when it does not match, so the next transfer is compared with the
// next one in the script.
bool ScriptedUsbDevice::Answer(const ScriptedUsbExchange& made, void* data, int* actualLength,
                               unsigned timeoutMs)
{
    ScriptedUsbExchange expected;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::deque<ScriptedUsbExchange>& queue = m_expected[PipeKey(made)];
        if (queue.empty()) {
            ADD_FAILURE() << "Unexpected " << Text(made.Describe())
                          << (!IsIn(made) ? Text(QStringLiteral(" carrying ") + Hex(made.sent))
                                          : "")
                          << ": nothing more is scripted on that pipe";
            return false;
        }
        expected = queue.front();
        queue.pop_front();
    }

    const bool sameSetup =
        !made.control ||
        (made.requestType == expected.requestType && made.request == expected.request &&
         made.value == expected.value && made.index == expected.index);
    // A negative scripted length accepts a read of any length.
    const bool sameLength = expected.length < 0 || made.length == expected.length;
    if (!sameSetup || !sameLength || made.sent != expected.sent) {
        QString failure =
            QStringLiteral("Expected %1\n but got %2").arg(expected.Describe(), made.Describe());
        if (made.sent != expected.sent)
            failure += HexDiff(expected.sent, made.sent);
        ADD_FAILURE() << Text(failure);
        return false;
    }
    // A negative scripted time-out leaves the transfer's time-out unchecked.
    if (expected.timeoutMs >= 0 && (long long)timeoutMs != expected.timeoutMs) {
        ADD_FAILURE() << Text(made.Describe()) << " carried a time-out of " << timeoutMs
                      << " ms, expected " << expected.timeoutMs << " ms";
        return false;
    }
    if (!expected.followUps.isEmpty()) {
        // Pending reads look again when this transfer finishes; no wake from inside it.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Appended behind whatever the reply endpoint already has scripted, in the order given.
        // This comes before the test of succeeds, so a write scripted to fail still brings its
        // replies.
        for (const QByteArray& followUp : expected.followUps) {
            ScriptedUsbExchange reply;
            reply.control = false;
            reply.endpoint = expected.followUpEndpoint;
            reply.reply = followUp;
            m_expected[PipeKey(reply)].push_back(reply);
        }
    }
    // Tested after the comparisons: a transfer scripted to fail must still match its script. No
    // reply is copied and the actual length is left as it was.
    if (!expected.succeeds)
        return false;
    if (!IsIn(made)) {
        if (actualLength)
            *actualLength = made.sent.size();
        return true;
    }
    // The buffer has room for the length asked for and no more, so a longer reply must not be
    // copied. A shorter one is a short read: 10 bytes for a read of 64 succeed with an actual
    // length of 10.
    if (expected.reply.size() > made.length) {
        ADD_FAILURE() << "Scripted reply of " << expected.reply.size() << " bytes to "
                      << Text(made.Describe()) << " is longer than the read";
        return false;
    }
    if (!expected.reply.isEmpty())
        std::memcpy(data, expected.reply.constData(), std::size_t(expected.reply.size()));
    if (actualLength)
        *actualLength = expected.reply.size();
    return true;
}

// Only records the endpoint; scripted exchanges and pending reads are left as they are.
bool ScriptedUsbDevice::ClearHalt(quint8 endpoint)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clearedHalts.append(endpoint);
    return true;
}

// Stays the same from call to call until the test sets another number.
int ScriptedUsbDevice::CurrentFrameNumber()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frameNumber;
}

// The host is handed over while m_previous is initialised, so m_host has to be declared before it.
ScriptedUsb::ScriptedUsb()
    : m_host(std::make_shared<Platform::SimulatedUsbHost>()),
      m_previous(Platform::SetUsbHost(m_host))
{
}

ScriptedUsb::~ScriptedUsb()
{
    // Devices the test has already unplugged are still in the list, so their leftover exchanges
    // are reported as well.
    for (auto& [device, id] : m_devices) {
        device->VerifyAllConsumed();
        m_host->Unplug(id);
    }
    Platform::SetUsbHost(m_previous);
}

std::shared_ptr<ScriptedUsbDevice> ScriptedUsb::Plug(quint16 vendorId, quint16 productId,
                                                     Platform::UsbSpeed speed)
{
    auto device = std::make_shared<ScriptedUsbDevice>(vendorId, productId, speed);
    m_devices.emplace_back(device, m_host->Plug(device));
    return device;
}

void ScriptedUsb::Unplug(const std::shared_ptr<ScriptedUsbDevice>& device)
{
    // The entry stays in m_devices, which keeps the device alive and its script checked at the
    // end.
    m_host->Unplug(IdOf(device));
}

int ScriptedUsb::OpenCount(const std::shared_ptr<ScriptedUsbDevice>& device) const
{
    return m_host->OpenCount(IdOf(device));
}

// Compares the objects themselves, so two devices with the same vendor and product numbers stay
// apart. A device not plugged in through this object gives an empty id.
QString ScriptedUsb::IdOf(const std::shared_ptr<ScriptedUsbDevice>& device) const
{
    for (const auto& [plugged, id] : m_devices) {
        if (plugged == device)
            return id;
    }
    return QString();
}

// ---- device objects ----

class ScriptedDeviceHandle : public Platform::IDeviceObject {
public:
    // Open has already counted this handle and drawn its serial, so the constructor leaves the
    // counters alone; only the destructor counts down.
    ScriptedDeviceHandle(std::shared_ptr<ScriptedDeviceObject> object, int serial)
        : m_object(std::move(object)), m_serial(serial)
    {
    }

    ~ScriptedDeviceHandle() override
    {
        // The lock ends with the destructor's body, before m_object is released: this handle may
        // be the last owner of the object that holds the mutex.
        std::lock_guard<std::mutex> lock(m_object->m_mutex);
        --m_object->m_open;
    }

    bool IoControl(quint32 code, const void* input, int inputLength, void* output, int outputLength,
                   int* returned) override
    {
        return m_object->Call(m_serial, code, input, inputLength, output, outputLength, returned);
    }

private:
    std::shared_ptr<ScriptedDeviceObject> m_object;
    int m_serial;
};

void ScriptedDeviceObject::Expect(const ScriptedIoControl& call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // One queue serves all handles of the object, so the order of calls is checked across handles
    // too.
    m_expected.push_back(call);
}

int ScriptedDeviceObject::OpenHandles() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open;
}

// Only ever grows, unlike the count of open handles, because it also supplies the handles'
// serials.
int ScriptedDeviceObject::TimesOpened() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opened;
}

int ScriptedDeviceObject::Remaining() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_expected.size());
}

void ScriptedDeviceObject::VerifyAllConsumed(const QString& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const ScriptedIoControl& call : m_expected) {
        ADD_FAILURE() << "Device object " << Text(name) << " never saw the expected control code "
                      << Text(Hex32(call.code)) << " with input " << Text(Hex(call.input));
    }
    m_expected.clear();
}

// Checks one call against the next scripted one, in this order: presence, code with input, output
// length and handle, data sent, then room for the reply. The lock is held throughout, so calls
// from several threads are answered one after another.
bool ScriptedDeviceObject::Call(int handle, quint32 code, const void* input, int inputLength,
                                void* output, int outputLength, int* returned)
{
    // A null input counts as empty whatever length came with it.
    const QByteArray madeInput(static_cast<const char*>(input), input ? inputLength : 0);
    std::lock_guard<std::mutex> lock(m_mutex);
    // A handle may outlive its object's removal; its calls then fail without a test failure and
    // use up nothing of the script.
    if (!m_present)
        return false;
    const QString made = DescribeIoControl(code, handle, madeInput, outputLength);
    if (m_expected.empty()) {
        ADD_FAILURE() << "Unexpected " << Text(made) << ": nothing more is scripted";
        return false;
    }
    const ScriptedIoControl expected = m_expected.front();
    m_expected.pop_front();
    const QString wanted =
        DescribeIoControl(expected.code, expected.handle, expected.input, expected.outputLength);
    // A scripted handle of 0 accepts any handle; serials start at 1, so 0 stands for no real one.
    if (code != expected.code || madeInput != expected.input ||
        outputLength != expected.outputLength || (expected.handle && handle != expected.handle)) {
        QString failure = QStringLiteral("Expected %1\n but got %2").arg(wanted, made);
        if (madeInput != expected.input)
            failure += HexDiff(expected.input, madeInput);
        ADD_FAILURE() << Text(failure);
        return false;
    }
    // Some calls carry data to the device in the output buffer. A null array leaves it unchecked,
    // while an empty but non-null one demands an empty buffer. This must come before the reply is
    // copied over the same bytes.
    if (!expected.sent.isNull()) {
        const QByteArray sent(static_cast<const char*>(output), output ? outputLength : 0);
        if (sent != expected.sent) {
            ADD_FAILURE() << "Data sent with " << Text(made) << " differs"
                          << Text(HexDiff(expected.sent, sent));
            return false;
        }
    }
    if (expected.reply.size() > outputLength) {
        ADD_FAILURE() << "Scripted reply of " << expected.reply.size() << " bytes to " << Text(made)
                      << " does not fit";
        return false;
    }
    if (!expected.reply.isEmpty())
        std::memcpy(output, expected.reply.constData(), std::size_t(expected.reply.size()));
    if (returned)
        *returned = expected.reply.size();
    // A call scripted to fail has still delivered its reply and length by now, unlike a failing
    // USB transfer, which delivers neither.
    return expected.succeeds;
}

// The name lookup that stands in for the system's device objects while a ScriptedDeviceObjects
// lives. It is shared, so it lasts as long as anyone still holds it.
class ScriptedDeviceObjects::Namespace : public Platform::IDeviceObjects {
public:
    std::unique_ptr<Platform::IDeviceObject> Open(const QString& name) override
    {
        std::shared_ptr<ScriptedDeviceObject> object;
        {
            // Held only for the lookup, so that the lock on the names and the lock on an object
            // are not held together.
            std::lock_guard<std::mutex> lock(mutex);
            object = objects.value(name);
        }
        if (!object)
            return nullptr;
        int serial = 0;
        {
            std::lock_guard<std::mutex> lock(object->m_mutex);
            // Looked at again under the object's own lock, since Remove may have run after the
            // lookup.
            if (!object->m_present)
                return nullptr;
            ++object->m_open;
            // Opening, closing and opening again leaves one handle open, with serial 2: serials
            // are not reused.
            serial = ++object->m_opened;
        }
        return std::make_unique<ScriptedDeviceHandle>(object, serial);
    }

    std::mutex mutex;
    // Only the object now reachable under each name; Remove takes it out and a second Add replaces
    // it.
    QMap<QString, std::shared_ptr<ScriptedDeviceObject>> objects;
    // Every object ever added, removed and replaced ones included, so that the destructor can
    // check all their scripts.
    QList<QPair<QString, std::shared_ptr<ScriptedDeviceObject>>> all;
};

ScriptedDeviceObjects::ScriptedDeviceObjects()
    : m_namespace(std::make_shared<Namespace>()),
      m_previous(Platform::SetDeviceObjects(m_namespace))
{
}

ScriptedDeviceObjects::~ScriptedDeviceObjects()
{
    for (const auto& entry : m_namespace->all) {
        // Before the lock below, because it takes the same mutex, which a thread cannot lock
        // twice.
        entry.second->VerifyAllConsumed(entry.first);
        std::lock_guard<std::mutex> lock(entry.second->m_mutex);
        // Handles that are still open share the object and outlive this one; from here on their
        // calls fail quietly.
        entry.second->m_present = false;
    }
    Platform::SetDeviceObjects(m_previous);
}

// Adding a name again hides the earlier object from new opens, but handles already open on it go
// on working.
std::shared_ptr<ScriptedDeviceObject> ScriptedDeviceObjects::Add(const QString& name)
{
    auto object = std::make_shared<ScriptedDeviceObject>();
    std::lock_guard<std::mutex> lock(m_namespace->mutex);
    m_namespace->objects.insert(name, object);
    m_namespace->all.append(qMakePair(name, object));
    return object;
}

void ScriptedDeviceObjects::Remove(const QString& name)
{
    std::shared_ptr<ScriptedDeviceObject> object;
    {
        std::lock_guard<std::mutex> lock(m_namespace->mutex);
        // Gives a null pointer for a name that is not there, and the removal then does nothing.
        object = m_namespace->objects.take(name);
    }
    if (!object)
        return;
    std::lock_guard<std::mutex> lock(object->m_mutex);
    object->m_present = false;
}

} // namespace TestSupport
