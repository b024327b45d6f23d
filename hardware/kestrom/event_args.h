// The argument classes of the hardware root's events. Object fields are borrowed pointers,
// valid only while the event is raised; query arguments carry an answer that the raiser presets
// and subscribers may overwrite.
#pragma once

#include "foundation/events.h"
#include "hardware/kestrom/kestrom_types.h"

#include <QDateTime>
#include <QList>

namespace Kestrom {

class IVideoMeasurement;
class IVideoSensor;

class InterfaceEventArgs : public ZEventArgs {
public:
    explicit InterfaceEventArgs(IInterface* interface = nullptr) : Interface(interface) {}
    IInterface* Interface;
};

class InterfaceRemovedEventArgs : public ZEventArgs {
public:
    InterfaceRemovedEventArgs(IInterface* interface, bool removedByUser)
        : Interface(interface), RemovedByUser(removedByUser)
    {
    }
    IInterface* Interface;
    // True for a removal by RemoveInterface or an unplug; false at reset and shut-down.
    bool RemovedByUser;
};

class InterfaceSupportQueryEventArgs : public ZEventArgs {
public:
    InterfaceSupportQueryEventArgs(int kind, bool supported) : Kind(kind), Supported(supported) {}
    int Kind;
    bool Supported;
};

class InterfaceSubtypeChangedEventArgs : public ZEventArgs {
public:
    InterfaceSubtypeChangedEventArgs(IInterface* interface, int oldSubtype, int newSubtype)
        : Interface(interface), OldSubtype(oldSubtype), NewSubtype(newSubtype)
    {
    }
    IInterface* Interface;
    int OldSubtype;
    int NewSubtype;
};

// Nothing raises this query; it names the interface asked about.
class InterfaceQueryEventArgs : public ZEventArgs {
public:
    explicit InterfaceQueryEventArgs(IInterface* interface = nullptr) : Interface(interface) {}
    IInterface* Interface;
};

class SensorEventArgs : public ZEventArgs {
public:
    explicit SensorEventArgs(ISensor* sensor = nullptr) : Sensor(sensor) {}
    ISensor* Sensor;
};

class SensorConstantEventArgs : public ZEventArgs {
public:
    SensorConstantEventArgs(ISensor* sensor, void* setting) : Sensor(sensor), Setting(setting) {}
    ISensor* Sensor;
    // The sensor setting that changed; its type is the sensor's business.
    void* Setting;
};

class SensorQueryEventArgs : public ZEventArgs {
public:
    SensorQueryEventArgs(ISensor* sensor, bool answer) : Sensor(sensor), Answer(answer) {}
    ISensor* Sensor;
    bool Answer;
};

class SensorClearedEventArgs : public ZEventArgs {};

class ProbeEventArgs : public ZEventArgs {
public:
    ProbeEventArgs(int probeId, IInterfaceChannel* channel) : ProbeId(probeId), Channel(channel) {}
    int ProbeId;
    IInterfaceChannel* Channel;
};

class MeasurementEventArgs : public ZEventArgs {
public:
    explicit MeasurementEventArgs(IMeasurement* measurement = nullptr) : Measurement(measurement) {}
    IMeasurement* Measurement;
};

class MeasurementAddedEventArgs : public ZEventArgs {
public:
    MeasurementAddedEventArgs(IMeasurement* measurement, bool flag)
        : Measurement(measurement), Flag(flag)
    {
    }
    IMeasurement* Measurement;
    bool Flag;
};

class MeasurementRemovedEventArgs : public ZEventArgs {
public:
    MeasurementRemovedEventArgs(IMeasurement* measurement, bool keep)
        : Measurement(measurement), Keep(keep)
    {
    }
    IMeasurement* Measurement;
    // True when the measurement stays in its sensor's list.
    bool Keep;
};

// Filled by the back-end that raises it.
class MeasurementQueryEventArgs : public ZEventArgs {
public:
    explicit MeasurementQueryEventArgs(IMeasurement* measurement = nullptr, bool answer = false)
        : Measurement(measurement), Answer(answer)
    {
    }
    IMeasurement* Measurement;
    bool Answer;
};

class ChannelEventArgs : public ZEventArgs {
public:
    explicit ChannelEventArgs(IInterfaceChannel* channel = nullptr, void* first = nullptr,
                              void* second = nullptr)
        : Channel(channel), First(first), Second(second)
    {
    }
    IInterfaceChannel* Channel;
    // Filled only by the universal interface back-end.
    void* First;
    void* Second;
};

class ChannelSwappedEventArgs : public ZEventArgs {
public:
    ChannelSwappedEventArgs(IInterfaceChannel* channel, IInterfaceChannel* otherChannel)
        : Channel(channel), OtherChannel(otherChannel)
    {
    }
    // The channel given up.
    IInterfaceChannel* Channel;
    // The channel that took over.
    IInterfaceChannel* OtherChannel;
};

class DigitalEventArgs : public ZEventArgs {
public:
    DigitalEventArgs(IInterface* interface, int channelIndex, int value)
        : Interface(interface), ChannelIndex(channelIndex), Value(value)
    {
    }
    IInterface* Interface;
    int ChannelIndex;
    int Value;
};

class ErrorEventArgs : public ZEventArgs {
public:
    explicit ErrorEventArgs(int code) : Code(code) {}
    int Code;
};

class DownloadLoggedDataQueryArgs : public ZEventArgs {
public:
    quint8 Download = 0;
    quint8 Option = 0;
    quint8 Third = 0;
};

class StartLoggedDataRunArgs : public ZEventArgs {
public:
    QDateTime RunStart;
    QDateTime RunEnd;
    quint8 Option = 0;
};

class EndLoggedDataRunArgs : public ZEventArgs {
public:
    QString RunName;
};

class BLETimeSynceEventArgs : public ZEventArgs {};

class ComputerInterfaceRemovedEventArgs : public ZEventArgs {};

class CustomerTimerEventArgs : public ZEventArgs {
public:
    explicit CustomerTimerEventArgs(void* object = nullptr, QList<void*> pointers = {})
        : Object(object), Pointers(std::move(pointers))
    {
    }
    void* Object;
    QList<void*> Pointers;
};

class ExpansionPortActivatedEventArgs : public ZEventArgs {
public:
    ExpansionPortActivatedEventArgs(IInterface* interface, bool active)
        : Interface(interface), Active(active)
    {
    }
    IInterface* Interface;
    bool Active;
};

class OutputChangedEventArgs : public ZEventArgs {
public:
    OutputChangedEventArgs(IInterface* interface, bool state) : Interface(interface), State(state)
    {
    }
    IInterface* Interface;
    // True when an output was attached or is available, false when it was taken away.
    bool State;
};

class OutputNameChangedEventArgs : public ZEventArgs {
public:
    OutputNameChangedEventArgs(IOutput* output, QString newName, QString oldName)
        : Output(output), NewName(std::move(newName)), OldName(std::move(oldName))
    {
    }
    IOutput* Output;
    QString NewName;
    QString OldName;
};

class OutputQueryEventArgs : public ZEventArgs {
public:
    explicit OutputQueryEventArgs(IOutput* output, bool answer = true)
        : Output(output), Answer(answer)
    {
    }
    IOutput* Output;
    bool Answer;
};

class PolynomialCalibrationChangedEventArgs : public ZEventArgs {
public:
    // Kinds of change.
    static constexpr int Added = 0;
    static constexpr int Deleted = 1;
    static constexpr int Renamed = 2;
    static constexpr int Activated = 3;
    static constexpr int CopiedToSensor = 5;

    PolynomialCalibrationChangedEventArgs(ICalibration* calibration, int kind, int key, int other)
        : Calibration(calibration), Kind(kind), Key(key), Other(other)
    {
    }
    ICalibration* Calibration;
    int Kind;
    int Key;
    // Added and activated: the key active before; copied: the sensor slot; otherwise the key.
    int Other;
};

class VoltageLimitChangedEventArgs : public ZEventArgs {
public:
    explicit VoltageLimitChangedEventArgs(double limit) : Limit(limit) {}
    // Volts.
    double Limit;
};

class RMSChangedEventArgs : public ZEventArgs {
public:
    explicit RMSChangedEventArgs(double current) : Current(current) {}
    // RMS output current in amperes.
    double Current;
};

class OvercurrentChangedEventArgs : public ZEventArgs {
public:
    explicit OvercurrentChangedEventArgs(bool overcurrent) : Overcurrent(overcurrent) {}
    bool Overcurrent;
};

class BatteryStatusChangedEventArgs : public ZEventArgs {
public:
    BatteryStatusChangedEventArgs(IInterface* interface, quint8 level)
        : Interface(interface), Level(level)
    {
    }
    IInterface* Interface;
    quint8 Level;
};

class ConnectAndHarvestDataQueryEventArgs : public ZEventArgs {
public:
    explicit ConnectAndHarvestDataQueryEventArgs(IInterface* interface) : Interface(interface) {}
    IInterface* Interface;
    qint16 Answer = 1;
    quint8 Flag = 0;
};

class HarvestDataProgressEventArgs : public ZEventArgs {
public:
    HarvestDataProgressEventArgs(IInterface* interface, int progress, quint8 finished,
                                 quint8 failed)
        : Interface(interface), Progress(progress), Finished(finished), Failed(failed)
    {
    }
    IInterface* Interface;
    // -1 when the download begins, then per cent up to 100.
    int Progress;
    quint8 Finished;
    quint8 Failed;
    // Set by a subscriber to stop the download.
    quint8 Cancel = 0;
};

// Nothing in this system raises the video events; they name the object concerned.
class VideoSensorEventArgs : public ZEventArgs {
public:
    IVideoSensor* Sensor = nullptr;
};
class VideoSensorRemovedEventArgs : public ZEventArgs {
public:
    IVideoSensor* Sensor = nullptr;
};
// Whether the sensor may go: the answer stays true only while none of its video measurements
// has a source in use or holding recordings.
class VideoSensorQueryEventArgs : public ZEventArgs {
public:
    IVideoSensor* Sensor = nullptr;
    QList<IVideoMeasurement*> Measurements;
    bool Answer = false;
};
class VideoSensorConnectionEventArgs : public ZEventArgs {
public:
    IVideoSensor* Sensor = nullptr;
    bool Connected = false;
};
class VideoMeasurementEventArgs : public ZEventArgs {
public:
    IVideoMeasurement* Measurement = nullptr;
};
class VideoMeasurementRemovedEventArgs : public ZEventArgs {
public:
    IVideoMeasurement* Measurement = nullptr;
    bool MayComeBack = false;
};

} // namespace Kestrom

namespace Kestrom {

// One sample of a data stream: x the sample time in seconds within the run, y the value.
struct DataPoint {
    double x;
    double y;
};

// New samples of a measurement. The points belong to the sender and are valid only while the
// event is raised: a subscriber copies what it keeps.
class ZNewDataEventArgs : public ZEventArgs {
public:
    ZNewDataEventArgs(const DataPoint* points, int count) : points(points), count(count) {}
    const DataPoint* points;
    int count;
};

class MeasurementNumFmtDigitsCountChangedEventArgs : public ZEventArgs {
public:
    MeasurementNumFmtDigitsCountChangedEventArgs(IMeasurement* measurement, int outputFormatMode,
                                                 int digits)
        : Measurement(measurement), OutputFormatMode(outputFormatMode), Digits(digits)
    {
    }
    IMeasurement* Measurement;
    int OutputFormatMode;
    int Digits;
};

class MeasurementPreferredColorChangedEventArgs : public ZEventArgs {
public:
    MeasurementPreferredColorChangedEventArgs(IMeasurement* measurement, bool oldUse, bool newUse,
                                              quint32 oldColor, quint32 newColor)
        : Measurement(measurement), OldUse(oldUse), NewUse(newUse), OldColor(oldColor),
          NewColor(newColor)
    {
    }
    IMeasurement* Measurement;
    bool OldUse;
    bool NewUse;
    quint32 OldColor;
    quint32 NewColor;
};

} // namespace Kestrom
