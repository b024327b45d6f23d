// One sensor's record within a settings set.
#include "experiment/settings/sensor_settings.h"

#include "experiment/common/rate_steps.h"
#include "experiment/common/settings_xml.h"
#include "experiment/settings/experiment_settings.h"
#include "experiment/settings/hardware_queries.h"
#include "experiment/settings/settings_host.h"
#include "experiment/settings/standard_rates.h"
#include "foundation/state_transition_table.h"
#include "foundation/unit_codes.h"
#include "hardware/kestrom/i_kestrom.h"
#include "hardware/kestrom/i_sensor.h"

#include <QDebug>
#include <QDomElement>

#include <limits>

namespace ExperimentControls {

using namespace ExperimentState;

namespace {

// The number and unit attributes of a rate; a missing or empty unit is seconds.
SamplingRate ReadRate(const QDomElement& element, const QString& number, const QString& unit)
{
    const QString unitText = element.attribute(unit);
    return SamplingRate(element.attribute(number).toDouble(),
                        unitText.isEmpty() ? UnitCode::Seconds : unitText.toInt());
}

void WriteRate(QDomElement& element, const SamplingRate& rate, const QString& number,
               const QString& unit)
{
    element.setAttribute(number, SettingsXml::NumberText(rate.ToDouble()));
    element.setAttribute(unit, QString::number(rate.Units()));
}

} // namespace

ZSensorSettings::ZSensorSettings(ISettingsHost& host, int settingsId, Kestrom::ISensor* sensor)
    : m_host(host), m_trueRate(UnsetRate()), m_sensor(sensor),
      m_sensorUuid(sensor ? sensor->GetUuid() : QUuid()), m_settingsId(settingsId)
{
    m_rate = sensor ? DefaultPeriodRate(sensor->GetDefaultPeriod()) : UnsetRate();
    RebuildAvailableRates();
}

ZSensorSettings::ZSensorSettings(const ZSensorSettings& other, int settingsId)
    : m_host(other.m_host), m_capability(other.m_capability), m_rate(other.m_rate),
      m_trueRate(other.m_trueRate), m_available(other.m_available), m_sensor(other.m_sensor),
      m_sensorUuid(other.m_sensorUuid), m_settingsId(settingsId)
{
    RebuildAvailableRates();
}

ZSensorSettings::~ZSensorSettings()
{
    UnlinkAll();
}

std::unique_ptr<ZSensorSettings> ZSensorSettings::CloneForSettings(int settingsId) const
{
    return std::unique_ptr<ZSensorSettings>(new ZSensorSettings(*this, settingsId));
}

void ZSensorSettings::SetSensor(Kestrom::ISensor* sensor)
{
    m_sensor = sensor;
    m_sensorUuid = sensor ? sensor->GetUuid() : QUuid();
}

// ---- saved form ----

void ZSensorSettings::Save(QDomElement& element) const
{
    WriteRate(element, m_rate, QStringLiteral("SamplingRate"), QStringLiteral("Units"));
    WriteRate(element, m_trueRate, QStringLiteral("TrueSamplingRate"), QStringLiteral("TrueUnits"));
    element.setAttribute(QStringLiteral("SensorUid"), SensorUuid().toString());
}

void ZSensorSettings::Load(const QDomElement& element)
{
    m_capability = GetSensorCapability();
    const SamplingRate rate =
        ReadRate(element, QStringLiteral("SamplingRate"), QStringLiteral("Units"));
    if (IsUsableRate(rate)) {
        m_rate = rate;
    } else {
        // The rate is given to the sensor at the next start: one it cannot take keeps the
        // sensor's default.
        qWarning().noquote()
            << QStringLiteral("ZSensorSettings: SamplingRate \"%1\" in units %2 of sensor %3 is "
                              "unusable; the sensor's default rate is used")
                   .arg(element.attribute(QStringLiteral("SamplingRate")),
                        element.attribute(QStringLiteral("Units")), SensorUuid().toString());
        m_rate = m_sensor ? DefaultPeriodRate(m_sensor->GetDefaultPeriod()) : UnsetRate();
    }
    m_trueRate = ReadRate(element, QStringLiteral("TrueSamplingRate"), QStringLiteral("TrueUnits"));
}

// ---- the sensor ----

bool ZSensorSettings::GetSensorCapability() const
{
    return m_sensor && HardwareQueries::QueryCapability(m_host.GetHardware(), *m_sensor);
}

bool ZSensorSettings::SupportsZeroOnStart() const
{
    Kestrom::ISensor* found = m_host.GetHardware().FindSensorByUuid(SensorUuid());
    return found && found->SupportsZeroOnStart();
}

bool ZSensorSettings::ZeroSensorIfSupported()
{
    if (!SupportsZeroOnStart())
        return false;
    return m_host.GetHardware().FindSensorByUuid(SensorUuid())->Zero();
}

QString ZSensorSettings::Describe() const
{
    const QString label = m_sensor ? m_sensor->GetName() : QString();
    return QStringLiteral("[") + label + QStringLiteral("], SR = ") + m_rate.ToText();
}

// ---- rates ----

void ZSensorSettings::SetSamplingRate(const SamplingRate& rate, bool)
{
    if (m_updateDepth != 0)
        return;
    m_updateDepth = 1;
    m_rate = rate;
    for (ZSensorSettings* linked : m_links) {
        linked->m_rate = rate;
        linked->RebuildAvailableRates();
    }
    RebuildAvailableRates();
    if (rate.ToDouble() == 0.0)
        qDebug().noquote() << QStringLiteral("ZSensorSettings::SetSamplingRate");
    m_updateDepth = 0;
}

bool ZSensorSettings::CoerceSamplingRate(SamplingRate& rate) const
{
    if (!m_sensor)
        return true;
    const double slowest = m_sensor->GetMinPeriod();
    if (slowest != 0.0 && PeriodSeconds(rate) > slowest) {
        rate = SecondsRate(slowest);
        return true;
    }
    const double fastest = m_sensor->GetMaxPeriod(true, true);
    if (PeriodSeconds(rate) < fastest)
        rate = SecondsRate(fastest);
    return true;
}

void ZSensorSettings::ApplyRate(const SamplingRate& rate, bool toHardware)
{
    SamplingRate taken = rate;
    CoerceSamplingRate(taken);
    if (toHardware) {
        taken.ConvertToUnit(UnitCode::Seconds);
        if (Kestrom::ISensor* found = m_host.GetHardware().FindSensorByUuid(SensorUuid())) {
            found->SetPeriod(taken.ToDouble());
            taken = SecondsRate(found->GetPeriod(true));
        }
    }
    m_rate = taken;
}

void ZSensorSettings::RebuildAvailableRates()
{
    m_available.clear();
    if (!m_sensor)
        return;
    const double limit = m_sensor->GetMinPeriod();
    const double slowest = limit > 0.0 ? limit : std::numeric_limits<double>::max();
    const bool fastMonitor =
        m_host.GetActiveSettings()->GetRecordingMode() == RecordingMode::FastMonitor;
    const double fastest = m_sensor->GetMaxPeriod(true, fastMonitor);
    m_available = LadderBetween(m_host.GetStandardRates(), fastest, slowest);
}

bool ZSensorSettings::CanStep(bool faster) const
{
    IExperimentSettings* settings = m_host.GetSettings(static_cast<quint32>(m_settingsId));
    if (!settings || !settings->CanEditSamplingRates())
        return false;
    const int state = m_host.GetState();
    const bool busy = state == WaitingForStartCondition || state == Recording || state == Playback;
    if (busy && m_host.GetActiveSettings()->GetId() == m_host.GetSettingsInUse()->GetId())
        return false;
    SamplingRate stepped = m_rate;
    const bool found = faster ? FindNextCommonRate(m_available, stepped)
                              : FindPreviousCommonRate(m_available, stepped);
    if (!found || SameRate(stepped, m_rate))
        return false;
    return faster ? IsSlower(m_rate, stepped) : IsSlower(stepped, m_rate);
}

void ZSensorSettings::Step(bool faster)
{
    if (!CanStep(faster))
        return;
    SamplingRate stepped = m_rate;
    if (faster)
        FindNextCommonRate(m_available, stepped);
    else
        FindPreviousCommonRate(m_available, stepped);
    auto* settings =
        dynamic_cast<ZExperimentSettings*>(m_host.GetSettings(static_cast<quint32>(m_settingsId)));
    if (settings)
        settings->ApplySamplingRateToSensor(m_sensor, stepped);
}

bool ZSensorSettings::CanIncreaseSamplingRate() const
{
    return CanStep(true);
}

bool ZSensorSettings::CanDecreaseSamplingRate() const
{
    return CanStep(false);
}

void ZSensorSettings::IncreaseSamplingRate()
{
    Step(true);
}

void ZSensorSettings::DecreaseSamplingRate()
{
    Step(false);
}

// ---- links ----

bool ZSensorSettings::SharesSamplingClock(const ZSensorSettings& other) const
{
    Kestrom::IKestrom& root = m_host.GetHardware();
    Kestrom::ISensor* mine = root.FindSensorByUuid(SensorUuid());
    Kestrom::ISensor* theirs = root.FindSensorByUuid(other.SensorUuid());
    return mine && theirs && mine->GetLinkedSensors().contains(theirs);
}

void ZSensorSettings::LinkSensorSettings(ZSensorSettings* a, ZSensorSettings* b)
{
    if (!a || !b || a == b || !a->SharesSamplingClock(*b))
        return;
    a->m_links.insert(b->SensorUuid(), b);
    b->m_links.insert(a->SensorUuid(), a);
    b->m_rate = a->m_rate;
}

void ZSensorSettings::UnlinkSensorSettings(ZSensorSettings* a, ZSensorSettings* b)
{
    if (!a || !b)
        return;
    a->m_links.remove(b->SensorUuid());
    b->m_links.remove(a->SensorUuid());
}

void ZSensorSettings::UnlinkAll()
{
    const QUuid own = SensorUuid();
    for (ZSensorSettings* linked : m_links)
        linked->m_links.remove(own);
    m_links.clear();
}

} // namespace ExperimentControls
