// The base of start/stop conditions and triggers: the settings every condition keeps, the data
// bundles it watches and the hardware sensors behind them, its saved attributes, and how it
// follows its data source when the source is deleted, undeleted or appears only after loading.
#pragma once

#include "experiment/conditions/condition_interface.h"

#include <QList>
#include <QUuid>

#include <map>
#include <memory>
#include <vector>

namespace Kestrom {
class IMeasurement;
class ISensor;
} // namespace Kestrom

namespace ZData {
class IDataSource;
class IRepository;
class ZDataBundleDeletedEventArgs;
class ZDataSourceDeletedEventArgs;
class ZDataSourceEventArgs;
class ZDataSourceUndeletedEventArgs;
class ZUnitChangedEventArgs;
} // namespace ZData

namespace Conditions {

// The settings a condition had when its source was deleted, handed back when the source returns.
class IRecoverableConditionDataSourceListenerOwner {
public:
    virtual void RestoreDataSource(const QUuid& source, int behavior, double threshold,
                                   bool keepPreData, double preDataLength) = 0;

protected:
    ~IRecoverableConditionDataSourceListenerOwner() = default;
};

// Waits, for one deletion of a condition's source, for the deletion to be undone. Listeners of
// nested deletions form a stack on the condition; only the top one listens.
class ZRecoverableConditionDataSourceListener : public ZEventHandlerHost {
public:
    explicit ZRecoverableConditionDataSourceListener(ZData::IRepository& repository);
    ~ZRecoverableConditionDataSourceListener() override;
    ZRecoverableConditionDataSourceListener(const ZRecoverableConditionDataSourceListener&) =
        delete;
    ZRecoverableConditionDataSourceListener&
    operator=(const ZRecoverableConditionDataSourceListener&) = delete;

    // Takes the condition's behaviour, threshold, keep-pre-data flag and pre-data length.
    void Snapshot(const ICondition* condition);
    void SetOwner(IRecoverableConditionDataSourceListenerOwner* owner) { m_owner = owner; }
    void SetSourceId(const QUuid& source) { m_source = source; }
    QUuid GetSourceId() const { return m_source; }
    bool IsListening() const { return m_listening; }

    void Listen(ZData::IDataSource* source);
    // Finds the source among the live and then the deleted ones.
    void StartListening();
    void StopListening();
    void SetListening(bool listening);

    int GetBehavior() const { return m_behavior; }
    double GetThreshold() const { return m_threshold; }
    bool GetKeepPreData() const { return m_keepPreData; }
    double GetPreDataLength() const { return m_preDataLength; }

private:
    ZData::IDataSource* FindSource() const;
    void OnSourceDeleted(ZData::IDataSource* source, ZData::ZDataSourceDeletedEventArgs& args);
    void OnSourceUndeleted(ZData::IDataSource* source, ZData::ZDataSourceUndeletedEventArgs& args);
    void Unsubscribe(ZData::IDataSource& source);

    ZData::IRepository& m_repository;
    bool m_listening = false;
    QUuid m_source;
    int m_behavior = ConditionBehavior::IsAbove;
    double m_threshold = 0.0;
    bool m_keepPreData = false;
    double m_preDataLength = 0.0;
    IRecoverableConditionDataSourceListenerOwner* m_owner = nullptr;
};

// A length in seconds; one without a time unit keeps its number.
double SecondsOf(const ZDuration& length);

class ZCondition : public ICondition,
                   public IRecoverableConditionDataSourceListenerOwner,
                   public ZEventHandlerHost {
public:
    ZCondition(ZData::IRepository& repository, const QUuid& dataSource);
    ~ZCondition() override;
    ZCondition(const ZCondition&) = delete;
    ZCondition& operator=(const ZCondition&) = delete;

    // The attributes "Active", "KeepPreData", "PreDataLength", "PostDataLength", "OneShot",
    // "Threshold", "Offset", "Behavior" and "DataSource". Saving expresses both data lengths in
    // seconds, also in the condition itself.
    void Save(QDomElement& element) const override;
    // Reads the attributes that are present and not empty; raises nothing.
    void Load(const QDomElement& element) override;

    bool IsValid() const override { return true; }
    int Pause() override;
    int Resume() override;
    bool GetActive() const override { return m_active; }
    int SetActive(bool active) override;
    int SetOneShot(bool oneShot) override;
    bool GetOneShot() const override { return m_oneShot; }
    int SetBurstMode(int mode) override;
    int GetBurstMode() const override { return m_burstMode; }
    ZPhysicalQuantity GetThreshold() const override { return m_threshold; }
    // A value equal to the current one within 1e-9 changes nothing, whatever its unit.
    int SetThreshold(const ZPhysicalQuantity& threshold) override;
    ZPhysicalQuantity GetOffset() const override { return m_offset; }
    int SetOffset(const ZPhysicalQuantity& offset) override;
    int GetBehavior() const override { return m_behavior; }
    int SetBehavior(int behavior) override;
    QUuid GetDataSource() const override { return m_dataSource; }
    // Binds to a live measurement source and takes its display unit as the threshold's unit.
    int SetDataSource(const QUuid& source) override;
    int AddBundle(ZData::IDataBundle* bundle) override;
    int RemoveBundle(ZData::IDataBundle* bundle) override;
    int SetBundle(ZData::IDataBundle* bundle, int inputIndex) override;
    QList<ZData::IDataBundle*> GetBundles() const override;
    int GetBundle(ZData::IDataBundle*& bundle, int& inputIndex) const override;
    int SetSamplingRate(const SamplingRate& rate) override;
    SamplingRate GetSamplingRate() const override { return m_samplingRate; }
    bool Test(const ZDataValue& value) override;
    bool GetKeepPreData() const override { return m_keepPreData; }
    int SetKeepPreData(bool keep) override;
    int SetDataLengths(const ConditionDataLengths& lengths) override;
    ConditionDataLengths GetDataLengths() const override { return m_lengths; }
    void OnTriggered(double value) override;
    QString GetDescription() const override { return {}; }

    void RestoreDataSource(const QUuid& source, int behavior, double threshold, bool keepPreData,
                           double preDataLength) override;

    virtual void UpdateSourceSensors();
    // Takes the other condition's settings and bundles; the input index, the threshold unit and
    // the recovery listeners stay, and no event is raised.
    virtual void CopyFrom(const ICondition& other);
    virtual void NotifyChanged();
    virtual void OnSourceUnitChanged(ZData::IDataSource* source,
                                     ZData::ZUnitChangedEventArgs& args);

    const std::vector<Kestrom::ISensor*>& GetSourceSensors() const { return m_sourceSensors; }
    int FindInputSensor(ZData::IDataBundle* bundle, int inputIndex,
                        Kestrom::ISensor*& sensor) const;
    int FindInputMeasurement(ZData::IDataBundle* bundle, int inputIndex,
                             Kestrom::IMeasurement*& measurement) const;
    int GetThresholdUnit() const { return m_thresholdUnit; }
    // Listeners of deletions not yet undone, the newest last.
    int GetRecoveryDepth() const { return static_cast<int>(m_listeners.size()); }

protected:
    ZData::IRepository& Repository() const { return m_repository; }
    // The burst mode alone: neither the bundles nor the listeners hear of it.
    void SetBurstModeValue(int mode) { m_burstMode = mode; }
    // Lets go of every extra bundle.
    void ForgetExtraBundles();
    // Triggers take over their creator's list instead of building their own.
    void SetSourceSensors(const std::vector<Kestrom::ISensor*>& sensors)
    {
        m_sourceSensors = sensors;
    }
    void SetThresholdUnit(int unit) { m_thresholdUnit = unit; }
    void SetThresholdValue(const ZPhysicalQuantity& threshold) { m_threshold = threshold; }

private:
    bool IsCalculatedInput(ZData::IDataBundle* bundle, int inputIndex) const;
    void AddSensor(Kestrom::ISensor* sensor);
    void FollowBundle(ZData::IDataBundle* bundle);
    void LeaveBundle(ZData::IDataBundle* bundle);
    void FollowSource(ZData::IDataSource& source);
    void LeaveSource(ZData::IDataSource& source);
    void OnBundleDeleted(ZData::IDataBundle& bundle, ZData::ZDataBundleDeletedEventArgs& args);
    void OnDataSourceDeleted(ZData::IDataSource* source, ZData::ZDataSourceDeletedEventArgs& args);
    void OnDataSourceAppeared(ZData::IRepository& repository, ZData::ZDataSourceEventArgs& args);

    ZData::IRepository& m_repository;
    ZData::IDataBundle* m_mainBundle = nullptr;
    int m_inputIndex = 1;
    std::map<ZData::IDataBundle*, ZData::IDataBundle*> m_extraBundles;
    std::vector<Kestrom::ISensor*> m_sourceSensors;
    QUuid m_dataSource;
    bool m_keepPreData = false;
    mutable ConditionDataLengths m_lengths;
    SamplingRate m_samplingRate;
    bool m_active = false;
    int m_burstMode = 0;
    bool m_oneShot = false;
    ZPhysicalQuantity m_threshold;
    ZPhysicalQuantity m_offset;
    int m_thresholdUnit = 0;
    int m_behavior = ConditionBehavior::None;
    std::vector<std::unique_ptr<ZRecoverableConditionDataSourceListener>> m_listeners;
};

} // namespace Conditions
