// The maker's wireless link played on the far end of a fake RFCOMM stream: it reads request
// frames, records them, and answers each from a table of request codes (or not at all), in
// either length form; and frames the device sends, built byte by byte.
#pragma once

#include "platform/bluetooth/fake_bluetooth.h"

#include <QByteArray>
#include <QList>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace WispletTesting {

// A frame from the device: the maker's message with flags (0x80 set, plus 0x40 for a request
// of its own), the code and the data, in the one-byte length form when it fits and asked for.
QByteArray DeviceFrame(quint8 code, const QByteArray& data, bool deviceRequest = false,
                       bool oneByteLength = false, quint8 command = 0x42);

class WispletDevice {
public:
    // Answers the given request codes from the first frame on.
    explicit WispletDevice(std::shared_ptr<Platform::FakeRfcommPeer> peer,
                           const std::map<quint8, QByteArray>& answers = {});
    ~WispletDevice();

    // Answers a request code with these data bytes (sent as one frame per request).
    void Answer(quint8 code, const QByteArray& data, bool oneByteLength = false);
    void Send(const QByteArray& bytes) { m_peer->Send(bytes); }
    // The request frames received so far.
    QList<QByteArray> Frames() const;

private:
    void Run();

    std::shared_ptr<Platform::FakeRfcommPeer> m_peer;
    mutable std::mutex m_mutex;
    std::map<quint8, std::pair<QByteArray, bool>> m_answers;
    QList<QByteArray> m_frames;
    QByteArray m_pending;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace WispletTesting
