// How the repository follows the hardware: each hardware measurement gets a sensor measurement
// of its id, which is detached when the measurement goes and bound again when it returns; the
// hardware's may-this-go queries are answered from the data the sources hold.
#pragma once

#include "foundation/events.h"

#include <QList>
#include <QUuid>

class ZDataRepository;
class ZDataSource;
class ZSensorMeasurement;

namespace Kestrom {
class IKestrom;
class IMeasurement;
class InterfaceSubtypeChangedEventArgs;
class MeasurementAddedEventArgs;
class MeasurementEventArgs;
class MeasurementQueryEventArgs;
class MeasurementRemovedEventArgs;
class SensorEventArgs;
class SensorQueryEventArgs;
class VideoMeasurementEventArgs;
class VideoMeasurementRemovedEventArgs;
class VideoSensorQueryEventArgs;
} // namespace Kestrom

class ZRepositoryHardwareBinding : public ZEventHandlerHost {
public:
    // The interface kind whose two subtypes are two colours of one device.
    static constexpr int kTwoColourInterfaceKind = 1029;
    static constexpr quint32 kRed = 0xFFFF0000u;
    static constexpr quint32 kBlue = 0xFF0000FFu;

    // Subscribes to the root's events (none without a root); the subscriptions end with the
    // object or with the root.
    ZRepositoryHardwareBinding(ZDataRepository& repository, Kestrom::IKestrom* root);
    ~ZRepositoryHardwareBinding() override;
    ZRepositoryHardwareBinding(const ZRepositoryHardwareBinding&) = delete;
    ZRepositoryHardwareBinding& operator=(const ZRepositoryHardwareBinding&) = delete;

    Kestrom::IKestrom* GetRoot() const { return m_root; }

    void OnMeasurementAdded(Kestrom::IKestrom& root, Kestrom::MeasurementAddedEventArgs& args);
    void OnMeasurementRemoved(Kestrom::IKestrom& root, Kestrom::MeasurementRemovedEventArgs& args);
    void OnMeasurementRestored(Kestrom::IKestrom& root, Kestrom::MeasurementEventArgs& args);
    void OnMeasurementQuery(Kestrom::IKestrom& root, Kestrom::MeasurementQueryEventArgs& args);
    void OnMeasurementStateChanged(Kestrom::IKestrom& root, Kestrom::MeasurementEventArgs& args);
    void OnMeasurementBatchBegin(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args);
    void OnMeasurementBatchEnd(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args);
    void OnSensorRemoved(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args);
    void OnSensorQuery(Kestrom::IKestrom& root, Kestrom::SensorQueryEventArgs& args);
    void OnSensorLabelChanged(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args);
    void OnSensorStateChanged(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args);
    void OnInterfaceSubtypeChanged(Kestrom::IKestrom& root,
                                   Kestrom::InterfaceSubtypeChangedEventArgs& args);
    // A video measurement gets a video source of its id, unbound when it goes and bound again
    // when it returns; a video sensor may go while its sources are unused and hold no videos.
    void OnVideoMeasurementAdded(Kestrom::IKestrom& root, Kestrom::VideoMeasurementEventArgs& args);
    void OnVideoMeasurementRemoved(Kestrom::IKestrom& root,
                                   Kestrom::VideoMeasurementRemovedEventArgs& args);
    void OnVideoMeasurementRestored(Kestrom::IKestrom& root,
                                    Kestrom::VideoMeasurementEventArgs& args);
    void OnVideoSensorQuery(Kestrom::IKestrom& root, Kestrom::VideoSensorQueryEventArgs& args);

private:
    template <class Visit>
    static void ForEachBinding(Visit&& visit);

    void Restore(Kestrom::IMeasurement* measurement);
    // A live source kept from a device that went, bound to the same measurement come back.
    void BindKept(ZSensorMeasurement& kept, Kestrom::IMeasurement* measurement);
    // Whether a source that loses its hardware for good is kept: it holds recorded data or
    // something uses it.
    static bool MustKeep(const ZDataSource& source);
    void Keep(ZSensorMeasurement& source);
    QList<ZSensorMeasurement*> BoundTo(const Kestrom::IMeasurement* measurement) const;

    ZDataRepository& m_repository;
    Kestrom::IKestrom* m_root;
};
