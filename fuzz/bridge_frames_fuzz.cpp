// The bridge protocol's two receivers on whatever bytes a peer sends, split into reads anywhere:
// the main program's client (its frame reader and event dispatch) and the bridge program's
// request handler over a simulated host with the maker's sensor. Promises: the receive buffers
// stay within the frame cap, no Ack is taken without a request waiting for it, and every frame
// a receiver accepts decodes to fields that encode and decode to the same fields.
//
// Input: reads until the input ends, each a 16-bit length (modulo 600) and that many bytes, or
// the length 0xFFFF and the rest of the input as one read (a peer flooding the connection); the
// same reads go to both receivers.
#include "bridge/win_ble_server.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "platform/ble/ble_host.h"
#include "platform/devices/simulated_ble_sensor.h"
#include "tests/support/main/bridge_ports.h"
#include "transports/blebase/ble_scanner.h"
#include "transports/blebase/win_ble_message.h"
#include "transports/bridgeclient/win_ble_client.h"

#include <QMetaObject>
#include <QTcpServer>
#include <memory>

namespace {

class CountingReceiver : public IWinBLEClientEvents {
public:
    void OnDeviceFound(const DeviceDescription&) override { ++events; }
    void OnDisconnected(const QString&, std::int32_t) override { ++events; }
    void OnData(const QString&, std::int32_t, const QByteArray& data, std::int32_t) override
    {
        FUZZ_CHECK(data.size() <= int(WinBLEMessage::MaxBodyLength));
        ++events;
    }
    void OnError(const QString&, std::int32_t, std::int32_t) override { ++events; }
    void OnDeviceLost(const QString&, std::int32_t) override { ++events; }
    long events = 0;
};

CountingReceiver* g_receiver = nullptr;
WinBLEServer* g_server = nullptr;

void SetUp()
{
    // Ports nobody uses, so neither side ever meets a real peer. They stay held while the fuzzer
    // runs: the client made for each input connects to the event port, and a port let go could
    // be handed to a test program running beside it, whose listener that client would reach.
    static TestSupport::HeldLoopbackPort eventPort;
    static TestSupport::HeldLoopbackPort requestPort;
    qputenv("LUMETRA_BRIDGE_EVENT_PORT", QByteArray::number(eventPort.Port()));
    qputenv("LUMETRA_BRIDGE_REQUEST_PORT", QByteArray::number(requestPort.Port()));
    g_receiver = new CountingReceiver;
    auto host = std::make_shared<Platform::SimulatedBleHost>(
        QList<std::shared_ptr<Platform::SimulatedBlePeripheral>>{
            std::make_shared<Platform::SimulatedBleSensor>()});
    g_server = new WinBLEServer(host);
    // Messages are handed to the server directly; a listener would only let the client made for
    // each input, or another program probing ports, connect to it while the process ends.
    QMetaObject::invokeMethod(
        g_server,
        [] {
            for (QTcpServer* listener : g_server->findChildren<QTcpServer*>())
                listener->close();
        },
        Qt::BlockingQueuedConnection);
}

// Decodes a frame by its id, encodes the fields again and checks that they survive the trip.
void CheckRoundTrip(const QByteArray& frame)
{
    QString name, other;
    std::int32_t a = 0, b = 0;
    bool flag = false;
    QByteArray data;
    QByteArray again;
    switch (WinBLEMessage::FrameId(frame)) {
    case WinBLEMessage::Ack:
        again = WinBLEMessage::EncodeAck(WinBLEMessage::DecodeAck(frame));
        FUZZ_CHECK(WinBLEMessage::DecodeAck(again) == WinBLEMessage::DecodeAck(frame));
        break;
    case WinBLEMessage::DeviceFound: {
        DeviceDescription first, second;
        WinBLEMessage::DecodeDeviceFound(frame, first);
        again = WinBLEMessage::EncodeDeviceFound(first);
        WinBLEMessage::DecodeDeviceFound(again, second);
        FUZZ_CHECK(first.name == second.name && first.kind == second.kind
                   && first.subKind == second.subKind && first.averageRssi == second.averageRssi
                   && first.connected == second.connected
                   && first.hasReceiver == second.hasReceiver
                   && first.loggedData == second.loggedData);
        break;
    }
    case WinBLEMessage::Connect:
        name = WinBLEMessage::DecodeConnect(frame);
        FUZZ_CHECK(WinBLEMessage::DecodeConnect(WinBLEMessage::EncodeConnect(name)) == name);
        break;
    case WinBLEMessage::Write: {
        WinBLEMessage::DecodeWrite(frame, name, a, data, b, flag);
        QString name2;
        std::int32_t a2 = 0, b2 = 0;
        QByteArray data2;
        bool flag2 = false;
        WinBLEMessage::DecodeWrite(WinBLEMessage::EncodeWrite(name, a, data, b, flag), name2, a2,
                                   data2, b2, flag2);
        FUZZ_CHECK(name2 == name && a2 == a && data2 == data && b2 == b && flag2 == flag);
        break;
    }
    case WinBLEMessage::Data: {
        WinBLEMessage::DecodeData(frame, name, a, data, b);
        QString name2;
        std::int32_t a2 = 0, b2 = 0;
        QByteArray data2;
        WinBLEMessage::DecodeData(WinBLEMessage::EncodeData(name, a, data, b), name2, a2, data2, b2);
        FUZZ_CHECK(name2 == name && a2 == a && data2 == data && b2 == b);
        break;
    }
    case WinBLEMessage::SetLanguage: {
        WinBLEMessage::DecodeSetLanguage(frame, name, other);
        QString name2, other2;
        WinBLEMessage::DecodeSetLanguage(WinBLEMessage::EncodeSetLanguage(name, other), name2,
                                         other2);
        FUZZ_CHECK(name2 == name && other2 == other);
        break;
    }
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    FuzzSupport::InitialiseOnce(SetUp);
    FuzzInput input(bytes, size);
    WinBLEClient client(0, g_receiver);
    BridgeFrameReader bridgeReader;
    while (!input.Empty()) {
        const std::uint16_t length = input.U16();
        const QByteArray read =
            length == 0xFFFF ? input.Rest() : input.Bytes(std::size_t(length % 600));
        client.TakeEventBytes(read);
        // No request was sent, so no Ack may be taken as an answer.
        FUZZ_CHECK(client.AcksTaken() == 0);
        bridgeReader.Feed(read, [](const QByteArray& frame) {
            CheckRoundTrip(frame);
            // Language switches reload the datasheet strings: too slow to fuzz, and not a parser.
            if (WinBLEMessage::FrameId(frame) == WinBLEMessage::SetLanguage)
                return;
            QMetaObject::invokeMethod(g_server, [frame] { g_server->HandleMessage(frame); },
                                      Qt::BlockingQueuedConnection);
        });
        FUZZ_CHECK(bridgeReader.Buffered()
                   < int(WinBLEMessage::MaxBodyLength) + WinBLEMessage::PrefixLength);
    }
    return 0;
}
