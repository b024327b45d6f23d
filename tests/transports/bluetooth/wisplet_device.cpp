// The played wireless link.
#include "tests/transports/bluetooth/wisplet_device.h"

namespace WispletTesting {

QByteArray DeviceFrame(quint8 code, const QByteArray& data, bool deviceRequest, bool oneByteLength,
                       quint8 command)
{
    QByteArray message = QByteArray::fromHex("af78e6");
    message.append(char(0x80 | (deviceRequest ? 0x40 : 0x00)));
    message.append(char(code));
    message.append(char(data.size() & 0xFF));
    message.append(char(data.size() >> 8));
    quint8 headerSum = 0;
    for (int i = 3; i < message.size(); ++i)
        headerSum = quint8(headerSum + quint8(message[i]));
    message.append(char(headerSum));
    message.append(data);
    quint8 dataSum = 0;
    for (char byte : data)
        dataSum = quint8(dataSum + quint8(byte));
    message.append(char(dataSum));

    const QByteArray payload =
        QByteArray(1, '\0') + char(command) + QByteArray::fromHex("12340001") + message;
    QByteArray frame(1, char(0x55));
    if (oneByteLength && payload.size() < 256) {
        frame.append(char(payload.size()));
    } else {
        frame.append(char(0));
        frame.append(char(payload.size() >> 8));
        frame.append(char(payload.size() & 0xFF));
    }
    frame.append(payload);
    quint8 sum = 0;
    for (int i = 1; i < frame.size(); ++i)
        sum = quint8(sum + quint8(frame[i]));
    frame.append(char(quint8(-sum)));
    return frame;
}

WispletDevice::WispletDevice(std::shared_ptr<Platform::FakeRfcommPeer> peer,
                             const std::map<quint8, QByteArray>& answers)
    : m_peer(std::move(peer))
{
    for (const auto& answer : answers)
        m_answers[answer.first] = {answer.second, false};
    m_thread = std::thread([this] { Run(); });
}

WispletDevice::~WispletDevice()
{
    m_stop = true;
    m_thread.join();
}

void WispletDevice::Answer(quint8 code, const QByteArray& data, bool oneByteLength)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers[code] = {data, oneByteLength};
}

QList<QByteArray> WispletDevice::Frames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

void WispletDevice::Run()
{
    while (!m_stop) {
        m_pending.append(m_peer->Receive(1, 20));
        // Request frames use the three-byte length form: 0x55 0x00 length(2), then length + 1.
        while (m_pending.size() >= 4) {
            const int size = (quint8(m_pending[2]) << 8 | quint8(m_pending[3])) + 5;
            if (m_pending.size() < size)
                break;
            const QByteArray frame = m_pending.left(size);
            m_pending.remove(0, size);
            QByteArray answer;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_frames.append(frame);
                const auto found = m_answers.find(quint8(frame[14]));
                if (found != m_answers.end())
                    answer = DeviceFrame(quint8(frame[14]), found->second.first, false,
                                         found->second.second);
            }
            if (!answer.isEmpty())
                m_peer->Send(answer);
        }
    }
}

} // namespace WispletTesting
