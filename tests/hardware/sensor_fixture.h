// Scaffolding of the sensor, measurement and macro tests: a catalogue with units, generic
// measurements and sensor groups, a strings table for measurement texts, sensors built from
// datasheet text, and a recorder of a measurement's data stream.
#pragma once

#include "hardware/macros/measurement_macro.h"
#include "hardware/model/digital_adapter_ports.h"
#include "tests/hardware/hardware_fixture.h"

#include <QDomDocument>
#include <QVector>

#include <list>
#include <memory>

namespace HardwareTest {

// Copies every run of points a measurement raises.
class StreamRecorder : public ZEventHandlerHost {
public:
    explicit StreamRecorder(VarnicMeasurement& measurement);
    void OnNewData(Kestrom::IDataStreamProvider& sender, Kestrom::ZNewDataEventArgs& args);

    QVector<QVector<Kestrom::DataPoint>> runs;
    Kestrom::IDataStreamProvider* lastSender = nullptr;
    // Every point of every run, in order.
    QVector<Kestrom::DataPoint> Points() const;
    QVector<double> Values() const;
    QVector<double> Times() const;
};

// The shared digital adapter interface: adapters with their four port channels.
class ScriptedAdapterPorts : public ScriptedInterface, public IDigitalAdapterPorts {
public:
    ScriptedAdapterPorts() : ScriptedInterface(4, nullptr, true) {}
    VarnicSensor* AdapterForChannel(int channelId, int& port) override;
    VarnicInterfaceChannel* ChannelOfAdapter(const VarnicSensor* adapter, int port) override;
    bool AdapterPortsEmpty(const VarnicSensor* adapter) override;
    VarnicSensor* AdapterOfSensor(const VarnicInterfaceChannel* channel) override;

    // The adapter's ports are this interface's four channels.
    const VarnicSensor* adapter = nullptr;
};

class SensorFixture : public HardwareFixture {
protected:
    QByteArray CatalogueText() const override;
    QByteArray StringsTable() const override;
    void TearDown() override;

    // A "Sensor" element parsed from text; the document lives as long as the test.
    QDomElement Element(const QString& xml);
    // A sensor read from datasheet text; the test owns it.
    std::unique_ptr<VarnicSensor> Sensor(const QString& xml);
    // The shared digital adapter interface, registered for kind 1 and listed by the root.
    ScriptedAdapterPorts* AdapterPorts();

    std::list<QDomDocument> documents;
    ScriptedAdapterPorts* adapterPorts = nullptr;
};

} // namespace HardwareTest
