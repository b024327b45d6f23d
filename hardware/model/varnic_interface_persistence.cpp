// An interface's element in the hardware part of a document: its identity and, per channel, the
// probe and the sensor it carried, so that an opened experiment finds the same sensors again.
#include "foundation/sensor_name_registry.h"
#include "foundation/xml_helpers.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_sensor.h"
#include "hardware/services/model_root.h"

#include <QDomDocument>

namespace {

const QString kInterfaceTypeAttribute = QStringLiteral("Type");
const QString kInterfaceSubTypeAttribute = QStringLiteral("SubType");
const QString kInterfaceEuidAttribute = QStringLiteral("EUID");
const QString kChannelElement = QStringLiteral("Channel");
const QString kChannelIndexAttribute = QStringLiteral("Index");
const QString kChannelProbeIdAttribute = QStringLiteral("ProbeID");
const QString kChannelProbeNameAttribute = QStringLiteral("ProbeName");
const QString kChannelSensorElement = QStringLiteral("Sensor");
const QString kChannelDuplicateAttribute = QStringLiteral("DuplicateSensorIndex");
const QString kChannelSensorIdAttribute = QStringLiteral("ID");
const QString kChannelOutputElement = QStringLiteral("Output");
const QString kOutputKindAttribute = QStringLiteral("ID");

} // namespace

void VarnicInterface::Save(QDomElement& element)
{
    element.setAttribute(kInterfaceTypeAttribute, m_kind);
    element.setAttribute(kInterfaceSubTypeAttribute, m_subType);
    element.setAttribute(kInterfaceEuidAttribute, m_uuid.toString());
    const IHardwareModelRoot* root = ModelRoot();
    const bool quiet = root && root->IsQuietLoad();
    QDomDocument document = element.ownerDocument();
    for (int i = 0; i < m_channels.size(); ++i) {
        const VarnicInterfaceChannel* channel = m_channels[i];
        QDomElement channelElement = document.createElement(kChannelElement);
        channelElement.setAttribute(kChannelIndexAttribute, i);
        if (channel && channel->GetProbeId() != 0) {
            channelElement.setAttribute(kChannelProbeIdAttribute, channel->GetProbeId());
            if (!channel->GetProbeName().isEmpty())
                channelElement.setAttribute(kChannelProbeNameAttribute, channel->GetProbeName());
        }
        VarnicSensor* sensor = channel ? channel->GetSensor() : nullptr;
        // An empty adapter is left out of a quiet save.
        if (sensor && !(quiet && sensor->IsUnoccupiedAdapter())) {
            int first = -1;
            for (int j = 0; j < i && first < 0; ++j) {
                if (m_channels[j] && m_channels[j]->GetSensor() == sensor)
                    first = j;
            }
            if (first < 0) {
                QDomElement sensorElement = document.createElement(kChannelSensorElement);
                sensor->Save(sensorElement);
                channelElement.appendChild(sensorElement);
            } else {
                channelElement.setAttribute(kChannelDuplicateAttribute, first);
            }
        }
        if (channel && channel->GetOutput()) {
            QDomElement outputElement = document.createElement(kChannelOutputElement);
            channel->GetOutput()->Save(outputElement);
            channelElement.appendChild(outputElement);
        }
        element.appendChild(channelElement);
    }
}

void VarnicInterface::Load(const QDomElement& element)
{
    m_uuid = QUuid(element.attribute(kInterfaceEuidAttribute));
    if (element.hasAttribute(kInterfaceSubTypeAttribute))
        m_subType = element.attribute(kInterfaceSubTypeAttribute).toInt();

    for (QDomElement channelElement = element.firstChildElement(kChannelElement);
         !channelElement.isNull();
         channelElement = channelElement.nextSiblingElement(kChannelElement)) {
        const int index = XmlIntAttribute(channelElement, kChannelIndexAttribute, -1);
        const QDomElement outputElement = channelElement.firstChildElement(kChannelOutputElement);
        // Back-ends whose outputs are not part of their definition get them back from the
        // document, one new channel at the end per saved output.
        bool restoredOutput = false;
        if (index == m_channels.size() && RestoresOutputChannels() && !outputElement.isNull()) {
            const int outputKind = XmlIntAttribute(outputElement, kOutputKindAttribute);
            if (outputKind != 0)
                restoredOutput = AddOutputChannel(this, outputKind);
        }
        if (index < 0 || index >= m_channels.size() || !m_channels[index])
            continue;
        VarnicInterfaceChannel* channel = m_channels[index];
        channel->SetProbeQuietly(XmlIntAttribute(channelElement, kChannelProbeIdAttribute),
                                 channelElement.attribute(kChannelProbeNameAttribute));
        const QDomElement sensorElement = channelElement.firstChildElement(kChannelSensorElement);
        // A channel that carries a sensor already keeps it.
        if (!sensorElement.isNull() && !channel->GetSensor())
            LoadChannelSensor(element, sensorElement, index);
        if (!outputElement.isNull() && channel->GetOutput()) {
            VarnicOutput* output = channel->GetOutput();
            output->Load(outputElement);
            if (restoredOutput) {
                if (IHardwareModelRoot* root = ModelRoot()) {
                    Kestrom::OutputChangedEventArgs args(this, true);
                    root->OutputAttached.Raise(*output, args);
                }
            }
        }
    }
}

void VarnicInterface::LoadChannelSensor(const QDomElement& element,
                                        const QDomElement& sensorElement, int index)
{
    QList<Kestrom::IInterfaceChannel*> channels{m_channels[index]};
    for (QDomElement other = element.firstChildElement(kChannelElement); !other.isNull();
         other = other.nextSiblingElement(kChannelElement)) {
        if (XmlIntAttribute(other, kChannelDuplicateAttribute, -1) != index)
            continue;
        const int otherIndex = XmlIntAttribute(other, kChannelIndexAttribute, -1);
        if (otherIndex < 0 || otherIndex >= m_channels.size() || !m_channels[otherIndex])
            continue;
        // A channel named twice (its own index as the duplicate, or two elements of one index)
        // still takes the sensor once.
        if (channels.contains(m_channels[otherIndex]))
            continue;
        m_channels[otherIndex]->SetProbeQuietly(XmlIntAttribute(other, kChannelProbeIdAttribute),
                                                other.attribute(kChannelProbeNameAttribute));
        channels.append(m_channels[otherIndex]);
    }
    VarnicSensor* sensor =
        AddSensor(channels, XmlIntAttribute(sensorElement, kChannelSensorIdAttribute), true, true);
    if (!sensor)
        return;
    sensor->Load(sensorElement);
    SensorNameRegistry::Instance().AddSensorName(sensor->GetName());
    sensor->AnnounceAdded();
}
