// The saved form and the description of a settings set's sensor records.
#include "experiment/settings/sensor_settings_interface.h"

#include <QDomDocument>
#include <QDomElement>

namespace ExperimentControls {

namespace {
const QString RecordElement = QStringLiteral("SensorSettings");
}

void SensorSettingsCollection::Save(QDomElement& element) const
{
    QDomDocument document = element.ownerDocument();
    for (ISensorSettings* record : m_records) {
        if (!record)
            continue;
        QDomElement child = document.createElement(RecordElement);
        record->Save(child);
        element.appendChild(child);
    }
}

void SensorSettingsCollection::Load(const QDomElement& element)
{
    Clear();
    if (element.isNull() || !m_maker)
        return;
    for (QDomElement child = element.firstChildElement(RecordElement); !child.isNull();
         child = child.nextSiblingElement(RecordElement)) {
        const QString uid = child.attribute(QStringLiteral("SensorUid"));
        if (uid.isEmpty())
            continue;
        const QUuid sensor(uid);
        ISensorSettings* record = m_maker(sensor);
        if (!record)
            continue;
        // A repeated sensor keeps the later record; the earlier one is deleted, not leaked.
        Insert(sensor, record);
        record->Load(child);
    }
}

QString SensorSettingsCollection::Describe() const
{
    QString text;
    for (ISensorSettings* record : m_records) {
        if (record)
            text += record->Describe() + QLatin1Char('\n');
    }
    return text;
}

} // namespace ExperimentControls
