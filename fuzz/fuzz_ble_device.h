// The scripted Bluetooth LE device that the sensor protocol driver's fuzz targets connect to,
// and the scanner that offers it. A target derives its device from ScriptedBleDevice and
// answers the driver's writes in SendData from its input.
#pragma once

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "transports/blebase/ble_device.h"
#include "transports/blebase/ble_scanner.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <vector>

namespace FuzzSupport {

class ScriptedBleDevice : public IBLEDevice {
public:
    // The characteristic that carries the driver's responses and events.
    static constexpr std::uint32_t ResponseCharacteristic = 0x4A000003;

    ScriptedBleDevice(FuzzInput& input, const QString& deviceName) : m_input(input)
    {
        name = deviceName;
    }

    bool Connect(int) override
    {
        connected = true;
        return true;
    }
    bool IsConnected() override { return connected; }
    bool SetNotify(std::uint32_t, bool) override { return true; }

    // Hands non-empty bytes to the receiver as a response, in an allocation of exactly their
    // size, so a read past them is a sanitizer report.
    void Deliver(const QByteArray& bytes)
    {
        if (!bytes.isEmpty())
            DeliverOn(ResponseCharacteristic, bytes);
    }
    // The same on any characteristic, empty bytes included (as a null pointer).
    void DeliverOn(std::uint32_t id, const QByteArray& bytes)
    {
        std::vector<std::uint8_t> packet(bytes.begin(), bytes.end());
        DeliverToReceiver([&](IBLEDeviceEvents& handler) {
            handler.OnData(id, packet.empty() ? nullptr : packet.data(), int(packet.size()));
        });
    }

protected:
    FuzzInput& m_input;
};

// Answers the connection handshake, then every command on the command characteristic from the
// input: an error choice byte (2 of 3 values answer without error), a length byte and the data.
class CommandReplyingDevice : public ScriptedBleDevice {
public:
    explicit CommandReplyingDevice(FuzzInput& input)
        : ScriptedBleDevice(input, QStringLiteral("Fuzz 000-000"))
    {
    }

    bool SendData(std::uint32_t id, const std::uint8_t* data, int length, bool) override
    {
        FUZZ_CHECK(length >= 1 && length <= 256);
        if ((id & 0xFF) != 0x02)
            return true;
        const std::uint8_t command = data[0];
        if (command == 72 || command == 39 || command == 73) {
            if (command != 73)
                Deliver(QByteArray::fromRawData("\xC0\x01", 2) + char(command));
            return true;
        }
        QByteArray packet = QByteArray::fromRawData("\xC0", 1);
        packet.append(char(m_input.Byte() % 3 == 2 ? 1 : 0));
        packet.append(char(command));
        packet.append(m_input.ShortBytes());
        Deliver(packet);
        return true;
    }
};

// Which bytes of a transfer the device's packets filled, from where the protocol places each
// packet alone: a read that succeeds must return nothing that no packet brought, whatever rule
// the driver uses to count packets as received.
class ByteCoverage {
public:
    void Reset(int size) { m_filled.assign(std::size_t(size > 0 ? size : 0), false); }
    // A packet of `count` bytes placed at `from`; one reaching past the transfer fills nothing.
    void Fill(long long from, int count)
    {
        if (from < 0 || count <= 0 || from + count > (long long)m_filled.size())
            return;
        for (int i = 0; i < count; ++i)
            m_filled[std::size_t(from + i)] = true;
    }
    bool Covers(int count) const
    {
        if (count > int(m_filled.size()))
            return false;
        for (int i = 0; i < count; ++i) {
            if (!m_filled[std::size_t(i)])
                return false;
        }
        return true;
    }

private:
    std::vector<bool> m_filled;
};

class ScriptedBleScanner : public ZBLEScanner {
public:
    bool Advertise(const QString&) override { return false; }
    void UpdateDeviceList(QList<DeviceDescription>&) override {}
    using ZBLEScanner::AddDevice;
};

} // namespace FuzzSupport
