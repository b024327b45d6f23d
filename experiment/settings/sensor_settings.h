// One sensor's record within a settings set: the rate chosen for it, the rate it really ran at,
// the standard rates it can take, and the records of sensors that share its sampling clock, which
// follow every rate given to it.
#pragma once

#include "experiment/settings/sensor_settings_interface.h"

#include <QMap>
#include <QUuid>

#include <memory>

namespace ExperimentControls {

class ISettingsHost;

class ZSensorSettings final : public ISensorSettings, public ZEventHandlerHost {
public:
    // The rate starts at the sensor's default period.
    ZSensorSettings(ISettingsHost& host, int settingsId, Kestrom::ISensor* sensor);
    ~ZSensorSettings() override;
    ZSensorSettings(const ZSensorSettings&) = delete;
    ZSensorSettings& operator=(const ZSensorSettings&) = delete;

    // Writes "SamplingRate", "Units", "TrueSamplingRate", "TrueUnits" and "SensorUid".
    void Save(QDomElement& element) const override;
    // Reads the two rates (a missing unit means seconds); the available rates stay as they are.
    void Load(const QDomElement& element) override;

    bool GetSensorCapability() const override;
    SamplingRate GetSamplingRate() const override { return m_rate; }
    // Gives every linked record the rate as well; a rate coming back from one of them is
    // ignored.
    void SetSamplingRate(const SamplingRate& rate, bool flag) override;
    bool SupportsZeroOnStart() const override;
    bool ZeroSensorIfSupported() override;
    std::vector<SamplingRate>& GetAvailableRates() override { return m_available; }
    bool IsValid() const override { return true; }
    void IncreaseSamplingRate() override;
    void DecreaseSamplingRate() override;
    bool CanIncreaseSamplingRate() const override;
    bool CanDecreaseSamplingRate() const override;
    // Holds the rate within the sensor's slowest and fastest period; always true.
    bool CoerceSamplingRate(SamplingRate& rate) const override;
    Kestrom::ISensor* GetSensor() const override { return m_sensor; }
    QString Describe() const override;

    virtual void SetCapabilityFlag(bool flag) { m_capability = flag; }
    bool GetCapabilityFlag() const { return m_capability; }
    SamplingRate GetTrueSamplingRate() const { return m_trueRate; }
    int GetSettingsId() const { return m_settingsId; }
    void SetSettingsId(int id) { m_settingsId = id; }
    // A record taken back for a sensor that returned: the hardware may have made a new object.
    void SetSensor(Kestrom::ISensor* sensor);

    // A copy for another set: flag, rates and sensor, no links, its available rates rebuilt.
    std::unique_ptr<ZSensorSettings> CloneForSettings(int settingsId) const;
    // The rate held within the sensor's limits, given to the sensor first when toHardware is set
    // (the rate becomes what the sensor took); no links, no rebuild.
    void ApplyRate(const SamplingRate& rate, bool toHardware);
    // The standard rates between the sensor's slowest and fastest period.
    void RebuildAvailableRates();

    // Links two records whose sensors share a sampling clock; b takes a's rate.
    static void LinkSensorSettings(ZSensorSettings* a, ZSensorSettings* b);
    static void UnlinkSensorSettings(ZSensorSettings* a, ZSensorSettings* b);
    void UnlinkAll();
    bool SharesSamplingClock(const ZSensorSettings& other) const;
    const QMap<QUuid, ZSensorSettings*>& LinkedRecords() const { return m_links; }

private:
    ZSensorSettings(const ZSensorSettings& other, int settingsId);
    bool CanStep(bool faster) const;
    void Step(bool faster);
    QUuid SensorUuid() const { return m_sensorUuid; }

    ISettingsHost& m_host;
    bool m_capability = false;
    SamplingRate m_rate;
    SamplingRate m_trueRate;
    std::vector<SamplingRate> m_available;
    Kestrom::ISensor* m_sensor = nullptr;
    // Kept apart from the sensor, so that links are undone without reaching a sensor that left.
    QUuid m_sensorUuid;
    int m_settingsId = 0;
    QMap<QUuid, ZSensorSettings*> m_links;
    int m_updateDepth = 0;
};

} // namespace ExperimentControls
