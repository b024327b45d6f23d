// Simulated wireless sensors of the maker, one per model: the temperature sensor (kind 1025), the
// pH sensor that keeps its measurement choice (1026), the cart with its fan accessory port and
// sub-kind record (1029), the weather sensor with a settable position and a compass (1036), and
// the sensor-bus adapter (1024). Each speaks the sensor protocol of the simulated sensor it is
// built on and adds the storage, log store, range, trigger, accessory and device-control
// commands; a log image can be authored and read back through burst RAM.
#pragma once

#include "platform/devices/simulated_ble_sensor.h"

#include <atomic>
#include <memory>

namespace Platform {

class SimulatedWirelessSensor : public SimulatedBleSensor {
public:
    enum class Model { Temperature, PH, Cart, Weather, Adapter };

    // Sensor ids the models report, as the catalogue knows them.
    static constexpr quint16 TemperatureSensorId = 2030;
    static constexpr quint16 PHSensorId = 2031;
    static constexpr quint16 CartSensorId = 2035;
    static constexpr quint16 PositionSensorId = 2038;
    static constexpr quint16 CompassSensorId = 2045;
    static constexpr quint16 AdapterSensorId = 2032;
    static constexpr int LogCapacityKb = 128;

    // The temperature sensor's sample at an index, in hundredths of a degree: 20.00 °C rising
    // by 0.01 °C a sample.
    static quint16 TemperatureSample(qint64 index) { return quint16(2000 + index % 6000); }

    explicit SimulatedWirelessSensor(Model model, bool realTimePacing = false);
    ~SimulatedWirelessSensor() override;

    Model GetModel() const { return m_model; }
    static int KindOf(Model model);
    static QString AdvertisedNameOf(Model model);

    // The log the sensor recorded on its own; `flaggedNew` marks it as not yet harvested.
    void SetLogImage(const QByteArray& image, bool flaggedNew);
    // Where the weather sensor is: degrees and metres above sea level.
    void SetPosition(double latitude, double longitude, double altitudeMetres);
    // Whether the cart's fan accessory is plugged in; the sensor reports a change as an event.
    void SetFanPresent(bool present);
    void SendDeviceError(quint8 code);
    void SetRecord(quint8 tag, const QByteArray& bytes);
    // What the adapter's sensor answers about a triggered capture: the sample index the
    // capture ended at and the byte count it reports for the window (by default the count
    // asked for).
    void SetCaptureReport(quint32 endIndex, int reportedBytes);

    // What the host set.
    int RangeCode(int channel) const;
    int FanSpeed() const;
    QByteArray LastTriggerMode() const;
    QByteArray LastDeviceControl() const;
    // The sensor-bus writes the adapter passed to its sensor, in order.
    QList<QByteArray> SensorBusWrites() const;

protected:
    bool HandleOtherCommand(int channelCode, quint8 command, const QByteArray& payload,
                            int packetSize) override;

private:
    struct Shared;
    SimulatedWirelessSensor(Model model, bool realTimePacing, std::shared_ptr<Shared> shared);

    const Model m_model;
    std::shared_ptr<Shared> m_shared;
};

// Makes the models available to LUMETRA_SIMULATED_DEVICES as "wireless-temperature",
// "wireless-ph", "wireless-cart", "wireless-weather" and "wireless-adapter" (paced in real time).
void RegisterSimulatedWirelessSensors();

} // namespace Platform
