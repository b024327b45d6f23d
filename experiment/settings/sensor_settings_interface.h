// One sensor's settings within a settings set (its chosen rate, the rate it really runs at, the
// rates it can take) and the set's collection of them, keyed by the sensor's identifier.
#pragma once

#include "foundation/events.h"
#include "foundation/physical_quantity.h"

#include <QMap>
#include <QString>
#include <QUuid>

#include <functional>
#include <utility>
#include <vector>

namespace Kestrom {
class ISensor;
}

namespace Conditions {
class ZSensorSamplingRateEventArgs;
}

namespace ExperimentControls {

class IExperimentControl;

class ZExperimentSensorSettingsEventArgs : public ZEventArgs {};

class ISensorSettings : public ISavable {
public:
    ~ISensorSettings() override = default;

    virtual bool GetSensorCapability() const = 0;
    virtual SamplingRate GetSamplingRate() const = 0;
    virtual void SetSamplingRate(const SamplingRate& rate, bool flag) = 0;
    virtual bool SupportsZeroOnStart() const = 0;
    virtual bool ZeroSensorIfSupported() = 0;
    virtual std::vector<SamplingRate>& GetAvailableRates() = 0;
    virtual bool IsValid() const = 0;
    virtual void IncreaseSamplingRate() = 0;
    virtual void DecreaseSamplingRate() = 0;
    virtual bool CanIncreaseSamplingRate() const = 0;
    virtual bool CanDecreaseSamplingRate() const = 0;
    virtual bool CoerceSamplingRate(SamplingRate& rate) const = 0;
    virtual Kestrom::ISensor* GetSensor() const = 0;
    virtual QString Describe() const = 0;

    ZEvent<ISensorSettings&, const ZExperimentSensorSettingsEventArgs&> SettingsChanged;
    ZEvent<IExperimentControl&, Conditions::ZSensorSamplingRateEventArgs&> SamplingRateChanging;
    ZEvent<IExperimentControl&, Conditions::ZSensorSamplingRateEventArgs&> SamplingRateChanged;

protected:
    ISensorSettings() = default;
};

// The records of a settings set by sensor identifier, in identifier order; the collection owns
// them. Saved as one "SensorSettings" child element per record.
class SensorSettingsCollection : public ISavable {
public:
    using Map = QMap<QUuid, ISensorSettings*>;
    // Makes the record a loaded "SensorSettings" element is read into; null for a sensor whose
    // record is not kept.
    using RecordMaker = std::function<ISensorSettings*(const QUuid& sensor)>;

    SensorSettingsCollection() = default;
    ~SensorSettingsCollection() override { Clear(); }
    SensorSettingsCollection(const SensorSettingsCollection&) = delete;
    SensorSettingsCollection& operator=(const SensorSettingsCollection&) = delete;

    // Null when the sensor has no record.
    ISensorSettings* Find(const QUuid& sensor) const { return m_records.value(sensor, nullptr); }
    bool Contains(const QUuid& sensor) const { return m_records.contains(sensor); }
    const Map& Records() const { return m_records; }
    int Count() const { return m_records.size(); }

    // Takes the record; one stored under the same sensor before is deleted.
    void Insert(const QUuid& sensor, ISensorSettings* record)
    {
        ISensorSettings* previous = m_records.value(sensor, nullptr);
        m_records.insert(sensor, record);
        if (previous != record)
            delete previous;
    }
    // Gives the record up without deleting it; null when there is none.
    ISensorSettings* Take(const QUuid& sensor) { return m_records.take(sensor); }
    void Clear()
    {
        const Map records = std::exchange(m_records, Map());
        for (ISensorSettings* record : records)
            delete record;
    }

    void SetRecordMaker(RecordMaker maker) { m_maker = std::move(maker); }
    void Save(QDomElement& element) const override;
    // Empties the collection first; without a record maker nothing is read.
    void Load(const QDomElement& element) override;
    // Every record's description, each on a line of its own.
    QString Describe() const;

private:
    Map m_records;
    RecordMaker m_maker;
};

} // namespace ExperimentControls
