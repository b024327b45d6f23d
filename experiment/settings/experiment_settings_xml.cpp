// The saved form of a settings set: one child element per setting, each value in an attribute.
#include "experiment/settings/experiment_settings.h"

#include "experiment/common/rate_steps.h"
#include "experiment/common/settings_xml.h"
#include "experiment/settings/sensor_settings.h"
#include "experiment/settings/settings_host.h"
#include "foundation/unit_codes.h"
#include "hardware/kestrom/i_sensor.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>

namespace ExperimentControls {

namespace {

constexpr SettingsXml::NameTable RecordingModeNames = {{RecordingMode::None, "None"},
                                                       {RecordingMode::Continuous, "Continuous"},
                                                       {RecordingMode::Manual, "Manual"},
                                                       {RecordingMode::FastMonitor, "FastMonitor"},
                                                       {RecordingMode::PreStart, "PreStart"}};

constexpr SettingsXml::NameTable ToolModeNames = {{ToolMode::Undefined, "Undefined"},
                                                  {ToolMode::Record, "Record"},
                                                  {ToolMode::Playback, "Playback"},
                                                  {ToolMode::Calibrate, "Calibrate"},
                                                  {ToolMode::DataLogging, "DataLogging"}};

const QString Value = QStringLiteral("Value");

QDomElement AppendChild(QDomElement& parent, const QString& name)
{
    QDomElement child = parent.ownerDocument().createElement(name);
    parent.appendChild(child);
    return child;
}

void AppendValue(QDomElement& parent, const QString& name, const QString& value)
{
    AppendChild(parent, name).setAttribute(Value, value);
}

// Run numbers are written unsigned.
QString RunNumberText(int number)
{
    return QString::number(static_cast<quint32>(number));
}

int ReadRunNumber(const QString& text)
{
    return static_cast<int>(text.toUInt());
}

} // namespace

QString ZExperimentSettings::RecordingModeName(int mode)
{
    return SettingsXml::NameOf(RecordingModeNames, mode);
}

void ZExperimentSettings::Save(QDomElement& element) const
{
    using namespace SettingsXml;
    AppendValue(element, QStringLiteral("RecordingMode"), RecordingModeName(m_recordingMode));
    AppendValue(element, QStringLiteral("UseCommonSamplingRate"),
                FlagText(UsesCommonSamplingRate()));
    QDomElement common = AppendChild(element, QStringLiteral("CommonSamplingRate"));
    common.setAttribute(Value, NumberText(m_commonRate.ToDouble()));
    common.setAttribute(QStringLiteral("Units"), QString::number(m_commonRate.Units()));
    AppendValue(element, QStringLiteral("TargetSensor"), m_targetSensor.toString());

    QDomElement runs = AppendChild(element, QStringLiteral("PlaybackRuns"));
    runs.setAttribute(Value, RunNumberText(m_playbackRun.Number()));
    for (auto it = m_positions.cbegin(); it != m_positions.cend(); ++it) {
        QDomElement run = AppendChild(runs, QStringLiteral("PlaybackRun"));
        run.setAttribute(QStringLiteral("Id"), QString::number(it.key()));
        run.setAttribute(QStringLiteral("Position"), NumberText(it.value()));
    }
    AppendValue(element, QStringLiteral("PlaybackSpeed"), QString::number(m_playbackSpeed));
    AppendValue(element, QStringLiteral("PlaybackRepeat"), FlagText(m_playbackRepeat));
    AppendValue(element, QStringLiteral("ToolMode"), NameOf(ToolModeNames, m_toolMode));
    AppendChild(element, QStringLiteral("ActiveSensorSettings"))
        .setAttribute(QStringLiteral("SensorUid"), m_activeSensor.toString());

    QDomElement conditions = AppendChild(element, QStringLiteral("StartStopConditions"));
    QDomElement start = AppendChild(conditions, QStringLiteral("StartCondition"));
    m_startCondition.Save(start);
    QDomElement stop = AppendChild(conditions, QStringLiteral("StopCondition"));
    m_stopCondition.Save(stop);
    QDomElement records = AppendChild(element, QStringLiteral("SensorSettingsCollection"));
    m_sensorSettings.Save(records);
}

void ZExperimentSettings::Load(const QDomElement& element)
{
    const auto child = [&element](const char* name) {
        return element.firstChildElement(QLatin1String(name));
    };

    const QDomElement mode = child("RecordingMode");
    if (!mode.isNull()) {
        const QString text = mode.attribute(Value);
        if (!SettingsXml::ValueOf(RecordingModeNames, text, m_recordingMode))
            m_recordingMode = static_cast<int>(text.toUInt());
    }
    const QDomElement useCommon = child("UseCommonSamplingRate");
    if (!useCommon.isNull())
        m_useCommonRate = useCommon.attribute(Value).toUInt() != 0;
    const QDomElement common = child("CommonSamplingRate");
    if (!common.isNull()) {
        const QString number = common.attribute(Value);
        const int unit = number.isEmpty() ? UnitCode::Seconds
                                          : common.attribute(QStringLiteral("Units")).toInt();
        const SamplingRate read(number.toDouble(), unit);
        if (IsUsableRate(read)) {
            m_commonRate = read;
        } else {
            // A rate no sensor can take would reach the instruments unchecked at the next start.
            qWarning().noquote() << QStringLiteral(
                                        "Settings %1: CommonSamplingRate \"%2\" in units %3 is "
                                        "unusable; the default rate is used")
                                        .arg(m_id)
                                        .arg(number, common.attribute(QStringLiteral("Units")));
            m_commonRate = DefaultCommonRate();
        }
    }
    m_targetSensor = QUuid(child("TargetSensor").attribute(Value));
    const QDomElement speed = child("PlaybackSpeed");
    if (!speed.isNull())
        m_playbackSpeed = speed.attribute(Value).toInt();
    const QDomElement repeat = child("PlaybackRepeat");
    if (!repeat.isNull())
        m_playbackRepeat = repeat.attribute(Value).toInt() != 0;

    const QDomElement runs = child("PlaybackRuns");
    int playbackRun = ReadRunNumber(runs.attribute(Value));
    const QList<int> known = m_host.GetRunNumbersForLoading();
    if (playbackRun == 0 && !known.isEmpty())
        playbackRun = known.last();
    m_playbackRun = playbackRun != 0 ? ISettingsHost::RunId(playbackRun) : ZNumberedObjectID();
    for (QDomElement run = runs.firstChildElement(QStringLiteral("PlaybackRun")); !run.isNull();
         run = run.nextSiblingElement(QStringLiteral("PlaybackRun")))
        m_positions[run.attribute(QStringLiteral("Id")).toUInt()] =
            run.attribute(QStringLiteral("Position")).toDouble();

    if (!SettingsXml::ValueOf(ToolModeNames, child("ToolMode").attribute(Value), m_toolMode))
        m_toolMode = ToolMode::Record;

    const QDomElement conditions = child("StartStopConditions");
    if (!conditions.isNull()) {
        m_startCondition.Load(conditions.firstChildElement(QStringLiteral("StartCondition")));
        m_stopCondition.Load(conditions.firstChildElement(QStringLiteral("StopCondition")));
    }

    for (ISensorSettings* record : m_sensorSettings.Records())
        LeaveRecord(record);
    m_sensorSettings.Load(child("SensorSettingsCollection"));
    for (ISensorSettings* record : m_sensorSettings.Records()) {
        FollowRecord(record, true);
        auto* own = dynamic_cast<ZSensorSettings*>(record);
        if (!own)
            continue;
        own->SetSettingsId(static_cast<int>(m_id));
        UpdateCommonRateRange(RateRangeReason::SensorAdded, own->GetSensor());
    }

    const QDomElement active = child("ActiveSensorSettings");
    if (m_useCommonRate)
        m_activeSensor = QUuid();
    else if (!active.isNull())
        m_activeSensor = QUuid(active.attribute(QStringLiteral("SensorUid")));
}

} // namespace ExperimentControls
