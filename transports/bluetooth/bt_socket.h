// A byte-stream port over an RFCOMM connection to a classic Bluetooth device's serial-port
// service, opened by the device's name as the classic scanner lists it; a device that is not
// paired yet is paired first with the passkey of the setting "BluetoothPasskey".
#pragma once

#include "transports/serial/serial_port.h"

#include <memory>
#include <mutex>

namespace Platform {
class IRfcommStream;
}

class BTSocket : public ISerialPort {
public:
    // The setting that holds the passkey, and the passkey when it is not set.
    static const char* const PasskeySetting;
    static const char* const DefaultPasskey;

    BTSocket();
    ~BTSocket() override;

    bool OpenPort(const QString& name) override;
    bool IsOpen() override;
    bool SetParams(int, int, int, int) override { return true; }
    void ClosePort() override;
    QString PortName() override;
    // Waits until at least one byte arrives or the connection ends (the time-out is not used);
    // a count of 0 means the device closed the connection. A close from another thread ends
    // the wait with false.
    bool ReadData(char* buffer, int size, int* actual, int timeoutMs) override;
    bool WriteData(const char* data, int length) override;

    static QString Passkey();

private:
    std::shared_ptr<Platform::IRfcommStream> Stream();

    std::mutex m_mutex;
    std::shared_ptr<Platform::IRfcommStream> m_stream;
    QString m_portName;
};
