// Interface kinds, the numbers that name a device family throughout the hardware layer, and the
// named sets of them that the root, the interfaces and the sensors decide by.
#pragma once

namespace InterfaceKinds {

// The shared interface that exposes the ports of digital adapters.
constexpr int DigitalAdapter = 1;
// The two legacy interfaces found on serial ports.
constexpr int Brevo = 9;
constexpr int Corvi = 10;
// The laboratory balance, on a serial port or over Bluetooth LE.
constexpr int Balance = 18;
// The computer's own sensors.
constexpr int OnBoard = 23;
// A standard Bluetooth LE device, such as the heart-rate belt.
constexpr int StandardBle = 24;
// The instrumented cart, a wireless sensor with an accessory output.
constexpr int Cart = 1029;
// Wireless sensors: 1024 plus the sensor type the device carries.
constexpr int FirstWireless = 1024;
constexpr int LastWireless = 1279;

constexpr bool IsWirelessSensor(int kind)
{
    return kind >= FirstWireless && kind <= LastWireless;
}

// The maker's sensor-bus interfaces and its wireless sensors: they identify the sensors on their
// ports themselves, time digital events, and start sampling on a common USB frame.
constexpr bool IsSensorBus(int kind)
{
    switch (kind) {
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 13:
    case 16:
    case 17:
    case 22:
    case 25:
    case 26:
        return true;
    default:
        return IsWirelessSensor(kind);
    }
}

// Kinds that never run beside a legacy serial interface: the sensor-bus kinds, the balance (18)
// and the polarimeter (21). These are also the kinds that can log data on their own.
constexpr bool IsExclusive(int kind)
{
    return IsSensorBus(kind) || kind == 18 || kind == 21;
}

// Kinds whose back-end is the sensor-bus USB interface or the wireless sensors' Bluetooth LE
// interface; these take the sensors that report themselves off their channels on their own.
constexpr bool HasSensorBusBackEnd(int kind)
{
    switch (kind) {
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
    case 16:
    case 17:
    case 21:
    case 25:
    case 26:
        return true;
    default:
        return IsWirelessSensor(kind);
    }
}

} // namespace InterfaceKinds
