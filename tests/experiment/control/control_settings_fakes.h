// Settings stand-ins for the experiment control's tests: a condition whose answers are fields
// and which a test fires by hand, a sensor record with a rate, a settings set that copies what
// the control reads and writes down what it is told, the hooks that make them, and a keep-awake
// keeper that remembers every request.
#pragma once

#include "experiment/conditions/condition_interface.h"
#include "experiment/settings/managed_settings.h"
#include "experiment/settings/sensor_settings_interface.h"
#include "experiment/settings/settings_hooks.h"
#include "tests/support/recording_awake.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <vector>

namespace ControlTest {

class TestCondition final : public Conditions::ICondition {
public:
    void Save(QDomElement&) const override {}
    void Load(const QDomElement&) override {}
    bool IsValid() const override { return valid; }
    bool GetActive() const override { return active; }
    int SetActive(bool on) override
    {
        active = on;
        return 0;
    }
    ZPhysicalQuantity GetThreshold() const override { return threshold; }
    ZPhysicalQuantity GetOffset() const override { return offset; }
    QUuid GetDataSource() const override { return dataSource; }
    bool GetKeepPreData() const override { return keepPreData; }
    Conditions::ConditionDataLengths GetDataLengths() const override { return lengths; }
    // Arming and disarming act only on an active condition; a disarmed one is inactive.
    void Arm() override;
    void Disarm() override;
    int Pause() override { return {}; }
    int Resume() override { return {}; }
    int SetOneShot(bool) override { return {}; }
    bool GetOneShot() const override { return {}; }
    int SetBurstMode(int) override { return {}; }
    int GetBurstMode() const override { return {}; }
    int SetThreshold(const ZPhysicalQuantity&) override { return {}; }
    int SetOffset(const ZPhysicalQuantity&) override { return {}; }
    int GetBehavior() const override { return {}; }
    int SetBehavior(int) override { return {}; }
    int SetDataSource(const QUuid&) override { return {}; }
    int AddBundle(ZData::IDataBundle*) override { return {}; }
    int RemoveBundle(ZData::IDataBundle*) override { return {}; }
    int SetBundle(ZData::IDataBundle*, int) override { return {}; }
    QList<ZData::IDataBundle*> GetBundles() const override { return {}; }
    int GetBundle(ZData::IDataBundle*&, int&) const override { return {}; }
    int SetSamplingRate(const SamplingRate&) override { return {}; }
    SamplingRate GetSamplingRate() const override { return {}; }
    bool Test(const ZDataValue&) override { return {}; }
    int SetKeepPreData(bool) override { return {}; }
    int SetDataLengths(const Conditions::ConditionDataLengths&) override { return {}; }
    void OnTriggered(double) override {}
    QString GetDescription() const override { return {}; }

    // Copies the settings a copy of a settings set takes.
    void TakeSettingsOf(const TestCondition& other);
    // Fires as the first passing sample at time would.
    void Fire(double time);

    bool valid = true;
    bool active = false;
    bool armed = false;
    int arms = 0;
    ZPhysicalQuantity threshold;
    ZPhysicalQuantity offset;
    QUuid dataSource;
    bool keepPreData = false;
    Conditions::ConditionDataLengths lengths;
};

class TestSensorSettings final : public ExperimentControls::ISensorSettings {
public:
    explicit TestSensorSettings(const SamplingRate& rate) : rate(rate) {}
    void Save(QDomElement&) const override {}
    void Load(const QDomElement&) override {}
    bool GetSensorCapability() const override { return true; }
    SamplingRate GetSamplingRate() const override { return rate; }
    void SetSamplingRate(const SamplingRate& r, bool) override { rate = r; }
    bool SupportsZeroOnStart() const override { return false; }
    bool ZeroSensorIfSupported() override { return false; }
    std::vector<SamplingRate>& GetAvailableRates() override { return available; }
    bool IsValid() const override { return true; }
    void IncreaseSamplingRate() override {}
    void DecreaseSamplingRate() override {}
    bool CanIncreaseSamplingRate() const override { return false; }
    bool CanDecreaseSamplingRate() const override { return false; }
    bool CoerceSamplingRate(SamplingRate&) const override { return true; }
    Kestrom::ISensor* GetSensor() const override { return nullptr; }
    QString Describe() const override { return {}; }

    SamplingRate rate;
    std::vector<SamplingRate> available;
};

class TestSettings final : public ExperimentControls::IManagedSettings {
public:
    explicit TestSettings(quint32 id) : id(id) {}

    // Writes the tag, and reads it back, so that a document's sets can be told apart.
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

    quint32 GetId() const override { return id; }
    bool IsActive() const override { return false; }
    int GetToolMode() const override { return toolMode; }
    void SetToolMode(int mode) override;
    SamplingRate GetCommonSamplingRate() const override { return commonRate; }
    std::vector<SamplingRate> GetCommonSamplingRateList() const override { return commonRates; }
    bool UsesCommonSamplingRate() const override { return usesCommonRate; }
    ExperimentControls::SensorSettingsCollection& GetSensorSettingsCollection() override
    {
        return sensorSettings;
    }
    int GetRecordingMode() const override { return recordingMode; }
    void SetRecordingMode(int mode) override { recordingMode = mode; }
    bool GetAuxiliaryFlag() const override { return auxiliary; }
    void SetAuxiliaryFlag(bool on) override { auxiliary = on; }
    Conditions::ICondition* GetStartCondition() override { return &start; }
    Conditions::ICondition* GetStopCondition() override { return &stop; }
    ZNumberedObjectID GetPlaybackRun() const override { return playbackRun; }
    void SetPlaybackRun(const ZNumberedObjectID& run) override { playbackRun = run; }
    void SetPlaybackPosition(quint32 run, double seconds) override { positions[run] = seconds; }
    double GetPlaybackPosition(quint32 run) const override;
    int GetTag() const override { return tag; }
    void SetTag(int value) override { tag = value; }
    bool GetReservedFlag() const override { return {}; }
    SamplingRate GetFastestCommonSamplingRate() const override { return {}; }
    SamplingRate GetSlowestCommonSamplingRate() const override { return {}; }
    void SetCommonSamplingRate(const SamplingRate&) override {}
    bool CanUseCommonSamplingRate() const override { return {}; }
    QUuid GetTargetSensor() const override { return {}; }
    void SetTargetSensor(const QUuid&) override {}
    void SetUseCommonSamplingRate(bool) override {}
    void SelectNextCommonSamplingRate() override {}
    void SelectPreviousCommonSamplingRate() override {}
    bool CanEditSamplingRates() const override { return {}; }
    bool CanSelectNextCommonSamplingRate() const override { return {}; }
    bool CanSelectPreviousCommonSamplingRate() const override { return {}; }
    ExperimentControls::ISensorSettings* GetActiveSensorSettings() const override { return {}; }
    void SetActiveSensor(const QUuid&, bool) override {}
    void SetActiveSensorSettings(ExperimentControls::ISensorSettings*, bool) override {}
    bool IsValid() const override { return {}; }
    QMap<quint32, double> GetPlaybackPositions() const override { return {}; }
    void RemovePlaybackPosition(quint32) override {}
    void SetPlaybackSpeed(int) override {}
    int GetPlaybackSpeed() const override { return playbackSpeed; }
    void BeginPlaybackOfRun() override {}
    bool GetPlaybackRepeat() const override { return {}; }
    void SetPlaybackRepeat(bool) override {}

    void CopyFrom(ExperimentControls::IManagedSettings& source) override;
    void UnsubscribeAllSensorSettings() override;
    void OnHardwareChanged1(Kestrom::ISensor* sensor) override;
    void OnHardwareChanged3(Kestrom::ISensor* sensor) override;
    void OnSensorAdded(Kestrom::ISensor* sensor) override;
    void OnSensorRemoved(Kestrom::ISensor* sensor) override;
    void OnSensorRestored(Kestrom::ISensor* sensor) override;
    QString Describe() const override;
    void OnActivated() override { told.append(QStringLiteral("Activated")); }
    void OnDeactivated() override { told.append(QStringLiteral("Deactivated")); }
    void OnHardwareChanged2(Kestrom::ISensor*) override {}
    void OnSensorConnectionChanged(Kestrom::ISensor*, bool) override {}
    void OnSensorIgnored(Kestrom::IInterface*) override {}
    void OnInterfaceRemoved(Kestrom::IInterface*) override {}
    void OnHardwareChanged4(Kestrom::IInterfaceChannel*) override {}
    void OnHardwareChanged5(Kestrom::IInterfaceChannel*) override {}
    void OnHardwareChanged6(Kestrom::IInterfaceChannel*) override {}

    // Gives the sensor a record at the rate.
    void AddRecord(const QUuid& sensor, const SamplingRate& rate);

    quint32 id;
    int toolMode = 0;
    int recordingMode = 1;
    bool auxiliary = false;
    bool usesCommonRate = true;
    SamplingRate commonRate{20.0, 7936};
    std::vector<SamplingRate> commonRates;
    ExperimentControls::SensorSettingsCollection sensorSettings;
    TestCondition start;
    TestCondition stop;
    ZNumberedObjectID playbackRun;
    int playbackSpeed = 0;
    QMap<quint32, double> positions;
    // What the control told the set, as in "OnSensorAdded pH".
    QStringList told;
    int copies = 0;
    int tag = 0;
    int sensorSettingsDropped = 0;
};

class TestSettingsHooks final : public ExperimentControls::ISettingsHooks {
public:
    TestSettingsHooks() : defaultSettings(0) {}
    std::unique_ptr<ExperimentControls::IManagedSettings> CreateSettings(quint32 id) override;
    std::unique_ptr<ExperimentControls::IManagedSettings> CreateWorkingSettings() override;
    ExperimentControls::IManagedSettings& GetDefaultSettings() override { return defaultSettings; }
    void InitStandardRates() override;
    const std::vector<SamplingRate>& GetStandardRates() const override { return standardRates; }

    TestSettings defaultSettings;
    // Sets made by CreateSettings.
    int setsMade = 0;
    // The last working set made.
    TestSettings* working = nullptr;
    std::vector<SamplingRate> standardRates;
    int rateInitialisations = 0;
};

using TestSupport::RecordingAwake;

} // namespace ControlTest
