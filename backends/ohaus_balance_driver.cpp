// The Ohaus balance driver.
#include "backends/ohaus_balance_driver.h"

#include "foundation/stopwatch.h"
#include "platform/allocation_failure.h"
#include "platform/clock.h"
#include "transports/ble/varnic_ble_driver.h"
#include "transports/blebase/ble_scanner.h"

#include <QDebug>
#include <QMutexLocker>

#include <cmath>

const char* const OhausBalanceDriver::Adapter6001 = "FTDIBUS\\COMPORT&VID_0403&PID_6001";

namespace {

class SystemBalanceTiming : public IBalanceTiming {
public:
    double NowMs() override { return m_clock.Now(); }
    void SleepMs(int milliseconds) override { Platform::SleepMs(milliseconds); }
    bool Wait(QWaitCondition& condition, QMutex& mutex, int milliseconds) override
    {
        if (milliseconds < 0)
            return condition.wait(&mutex);
        return condition.wait(&mutex, (unsigned long)milliseconds);
    }

private:
    ZStopwatch m_clock;
};

const OhausBalanceDriver::Dialect Dialect6001 = {2400, 7, 2, "\r", "0A", "V"};
const OhausBalanceDriver::Dialect DialectSerial = {9600, 8, 1, "\r\n", "0P", "PV"};
const OhausBalanceDriver::Dialect DialectBle = {0, 0, 0, "\r\n", "0P", "PV"};

} // namespace

void BalanceLineAssembler::Feed(const char* data, int length,
                                const std::function<void(const QString&)>& line)
{
    for (int i = 0; i < length; ++i) {
        const char byte = data[i];
        if (byte == '\r' || byte == '\n') {
            if (m_length == 0)
                continue;
            const QString text = QString::fromLatin1(m_line, m_length).toLower();
            m_length = 0;
            line(text);
        } else if (m_length < MaxLineLength) {
            m_line[m_length++] = byte;
        }
    }
}

const OhausBalanceDriver::Dialect& OhausBalanceDriver::DialectFor(bool adapter6001, bool overBle)
{
    if (overBle)
        return DialectBle;
    return adapter6001 ? Dialect6001 : DialectSerial;
}

bool OhausBalanceDriver::ParseWeight(const QString& line, double& grams)
{
    grams = 0.0;
    QString text = line.trimmed();
    bool negative = false;
    if (text.startsWith(QLatin1Char('-'))) {
        negative = true;
        text = text.mid(1).trimmed();
    }
    const int space = text.indexOf(QLatin1Char(' '));
    if (space <= 0)
        return false;
    bool ok = false;
    double number = text.left(space).toDouble(&ok);
    if (!ok || !std::isfinite(number))
        number = 0.0;
    const QString unit = text.mid(space + 1).trimmed();
    double factor = 1.0;
    if (unit.contains(QLatin1String("ozt")))
        factor = 31.1034;
    else if (unit.contains(QLatin1String("oz")))
        factor = 28.3495;
    else if (unit.contains(QLatin1String("lb")))
        factor = 453.5923;
    else if (unit.contains(QLatin1String("dwt")))
        factor = 1.55517384;
    grams = factor * (negative ? -number : number);
    return true;
}

int OhausBalanceDriver::ParseUnitCode(const QString& text)
{
    const std::pair<const char*, int> units[] = {{"g", 0},   {"ozt", 2}, {"oz", 1},
                                                 {"lb", 5},  {"dwt", 3}, {"Pcs", 4}};
    for (const auto& [name, code] : units) {
        if (text.contains(QLatin1String(name)))
            return code;
    }
    return 999;
}

OhausBalanceDriver::OhausBalanceDriver(IBalanceTiming* timing) : m_timing(timing)
{
    if (!m_timing) {
        m_ownTiming = std::make_unique<SystemBalanceTiming>();
        m_timing = m_ownTiming.get();
    }
}

OhausBalanceDriver::~OhausBalanceDriver()
{
    m_stop = true;
    ISerialPort* port = nullptr;
    BleDeviceRef device;
    {
        QMutexLocker lock(&m_deviceMutex);
        port = m_port;
        device = std::exchange(m_device, BleDeviceRef());
    }
    if (port)
        port->WaitThread();
    if (device) {
        device->SetEventHandler(nullptr);
        device->Disconnect();
    }
    // The sampler may be inside a port write that only the port's own time-out ends; the
    // driver must not be freed under it.
    StopThread(ULONG_MAX);
}

void OhausBalanceDriver::AttachPort(ISerialPort* port)
{
    QMutexLocker lock(&m_deviceMutex);
    m_port = port;
    m_name = port ? port->PortName() : QString();
}

ISerialPort* OhausBalanceDriver::GetSerialPort() const
{
    QMutexLocker lock(&m_deviceMutex);
    return m_port;
}

bool OhausBalanceDriver::IsOpen() const
{
    QMutexLocker lock(&m_deviceMutex);
    return m_port || m_device;
}

const OhausBalanceDriver::Dialect& OhausBalanceDriver::CurrentDialect() const
{
    QMutexLocker lock(&m_deviceMutex);
    return DialectFor(m_adapter6001, bool(m_device));
}

void OhausBalanceDriver::StopThread(unsigned long timeoutMs)
{
    {
        QMutexLocker lock(&m_samplerMutex);
        m_stop = true;
        m_samplerWake.wakeAll();
    }
    {
        // A request waiting for its reply ends at once.
        QMutexLocker lock(&m_replyMutex);
        m_replyArrived.wakeAll();
    }
    if (isRunning())
        wait(timeoutMs);
}

bool OhausBalanceDriver::Open(const QString& name)
{
    m_stop = false;
    if (m_port) {
        if (!m_port->IsOpen() && !m_port->Open()) {
            qDebug().noquote() << QStringLiteral("Ohaus balance failed to open COM port");
            m_port->WaitThread();
            StopThread(ULONG_MAX);
            return false;
        }
        m_adapter6001 = m_port->FriendlyName() == QLatin1String(Adapter6001);
        const Dialect& dialect = DialectFor(m_adapter6001, false);
        if (!m_port->SetParams(dialect.baud, 0, dialect.dataBits, dialect.stopBits)) {
            qDebug().noquote() << QStringLiteral("Ohaus balance failed to set port params");
            Close();
            return false;
        }
        m_port->StartThread(this);
        start(QThread::InheritPriority);
        return true;
    }

    m_name = name;
    BleDeviceRef device = BleScannerList::FindDevice(name);
    if (!device) {
        qDebug().noquote() << QStringLiteral("OhausBalanceDriver failed to find BLE device for ") +
                                  name;
        return false;
    }
    if (!device->Connect(ConnectTimeoutMs)) {
        device->SetEventHandler(nullptr);
        device->claimed = false;
        qDebug().noquote() << QStringLiteral("OhausBalanceDriver failed to connect to ") + name;
        return false;
    }
    m_adapter6001 = false;
    {
        QMutexLocker lock(&m_deviceMutex);
        m_device = device;
    }
    device->SetEventHandler(this);
    device->SetNotify(BalanceCharacteristic, true);
    device->claimed = false;
    start(QThread::InheritPriority);
    return true;
}

bool OhausBalanceDriver::Close()
{
    m_stop = true;
    ISerialPort* port = nullptr;
    BleDeviceRef device;
    {
        QMutexLocker lock(&m_deviceMutex);
        port = m_port;
        device = std::exchange(m_device, BleDeviceRef());
    }
    if (port)
        port->WaitThread();
    if (device) {
        device->Disconnect();
        device->SetEventHandler(nullptr);
    }
    StopThread(ULONG_MAX);
    return true;
}

bool OhausBalanceDriver::StartSampling(int seconds)
{
    QMutexLocker lock(&m_samplerMutex);
    m_sampling = true;
    m_periodSeconds = seconds;
    m_nextDeadlineMs = m_timing->NowMs() + seconds * 1000.0;
    m_samplerWake.wakeAll();
    return true;
}

bool OhausBalanceDriver::StopSampling()
{
    m_sampling = false;
    return true;
}

void OhausBalanceDriver::TakeSamples(std::vector<double>& out)
{
    QMutexLocker lock(&m_samplesMutex);
    out = m_samples;
    m_samples.clear();
}

bool OhausBalanceDriver::ReadWeight(double& value)
{
    QString reply;
    value = 0.0;
    if (SendRequest(QStringLiteral("P"), &reply))
        ParseWeight(reply, value);
    return true;
}

bool OhausBalanceDriver::Tare()
{
    return SendRequest(QStringLiteral("T"), nullptr);
}

bool OhausBalanceDriver::RequestVersion(QString* reply)
{
    return SendRequest(QString::fromLatin1(CurrentDialect().versionCommand), reply);
}

bool OhausBalanceDriver::SendModeCommand(int mode)
{
    return SendRequest(QString::asprintf("%dM", mode), nullptr);
}

bool OhausBalanceDriver::SendRequest(const QString& text, QString* reply)
{
    QMutexLocker request(&m_requestMutex);
    const double since = m_timing->NowMs() - m_lastRequestMs;
    if (since < RequestSpacingMs)
        m_timing->SleepMs(int(std::ceil(RequestSpacingMs - since)));

    // The reply target is in place before the request goes out: a balance that answers while
    // the write is still under way must not have its line dropped.
    QMutexLocker replyLock(&m_replyMutex);
    m_replyTarget = reply;
    m_replyDelivered = false;
    replyLock.unlock();

    bool result = false;
    {
        QMutexLocker lock(&m_deviceMutex);
        if (m_device) {
            const QByteArray bytes = (text + QStringLiteral("\r\n")).toUtf8();
            result = m_device->SendData(BalanceCharacteristic,
                                        reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                        bytes.size(), false);
        } else if (m_port) {
            const QByteArray bytes =
                (text + QString::fromLatin1(DialectFor(m_adapter6001, false).terminator))
                    .toUtf8();
            result = m_port->WriteData(bytes.constData(), bytes.size());
        }
    }
    m_lastRequestMs = m_timing->NowMs();

    replyLock.relock();
    if (reply) {
        const double deadline = m_timing->NowMs() + ReplyTimeoutMs;
        while (!m_replyDelivered && !m_stop) {
            const double remaining = deadline - m_timing->NowMs();
            if (remaining <= 0 ||
                !m_timing->Wait(m_replyArrived, m_replyMutex, int(std::ceil(remaining)))) {
                break;
            }
        }
        if (!m_replyDelivered) {
            qDebug().noquote() << QStringLiteral("Timed out waiting for Ohaus response");
            result = false;
        }
    }
    m_replyTarget = nullptr;
    return result;
}

void OhausBalanceDriver::DeliverLine(const QString& line)
{
    QMutexLocker lock(&m_replyMutex);
    if (!m_replyTarget || m_replyDelivered)
        return;
    *m_replyTarget = line;
    m_replyDelivered = true;
    m_replyArrived.wakeOne();
}

void OhausBalanceDriver::OnData(const char* data, int length)
{
    m_assembler.Feed(data, length, [this](const QString& line) { DeliverLine(line); });
}

void OhausBalanceDriver::OnData(std::uint32_t characteristicId, const std::uint8_t* data,
                                int length)
{
    Q_UNUSED(characteristicId);
    OnData(reinterpret_cast<const char*>(data), length);
}

void OhausBalanceDriver::OnPortFailed(int reason)
{
    if (m_receiver)
        m_receiver->OnDeviceLost(reason, 0, 0);
}

void OhausBalanceDriver::OnDeviceLost(int code, int detail)
{
    if (m_receiver)
        m_receiver->OnDeviceLost(code, detail, 0);
}

void OhausBalanceDriver::OnError(int code, int detail)
{
    if (m_receiver)
        m_receiver->OnError(code, detail);
}

void OhausBalanceDriver::OnDisconnected(int reason)
{
    BleDeviceRef device;
    {
        // Waits for a request that is writing to the device.
        QMutexLocker lock(&m_deviceMutex);
        device = std::exchange(m_device, BleDeviceRef());
    }
    if (device)
        device->SetEventHandler(nullptr);
    if (m_receiver)
        m_receiver->OnInterfaceDisconnected(reason);
}

void OhausBalanceDriver::run()
{
    Platform::RunReportingAllocationFailure("the balance's readings", [this] { Sample(); });
}

void OhausBalanceDriver::Sample()
{
    SendRequest(QString::fromLatin1(CurrentDialect().startCommand), nullptr);
    while (!m_stop) {
        bool idle = false;
        {
            QMutexLocker lock(&m_samplerMutex);
            const double remaining = m_nextDeadlineMs - m_timing->NowMs();
            m_nextDeadlineMs += m_periodSeconds * 1000.0;
            idle = !m_sampling || m_periodSeconds == 0;
            if (m_stop)
                break;
            if (idle)
                m_timing->Wait(m_samplerWake, m_samplerMutex, -1);
            else if (remaining >= 0)
                m_timing->Wait(m_samplerWake, m_samplerMutex, int(remaining));
        }
        // Woken from idling: the grid starts from the deadline StartSampling set.
        if (idle || m_stop || !m_sampling || m_periodSeconds == 0)
            continue;
        QString reply;
        double grams = 0.0;
        if (SendRequest(QStringLiteral("P"), &reply))
            ParseWeight(reply, grams);
        QMutexLocker lock(&m_samplesMutex);
        m_samples.push_back(grams);
    }
}
