// The process-wide sensor-name registry and its document form.
#include "foundation/sensor_name_registry.h"

#include <QDomElement>
#include <QList>
#include <QMap>
#include <QStringList>

#include <algorithm>

namespace {

struct SensorNameState {
    QStringList usedNames;
    QMap<QString, QList<std::int32_t>> indexLists;
};

SensorNameState& SensorNames()
{
    static SensorNameState state;
    return state;
}

QString FullName(const QString& base, std::int32_t number)
{
    if (number <= 1)
        return base;
    return QStringLiteral("%1 %2").arg(base, QString::number(number));
}

// The first number from 1 up that the sorted list does not hold at its place.
std::int32_t FirstGap(QList<std::int32_t>& numbers)
{
    std::sort(numbers.begin(), numbers.end());
    std::int32_t number = 1;
    while (number - 1 < numbers.size() && numbers.at(number - 1) == number)
        ++number;
    return number;
}

} // namespace

SensorNameRegistry& SensorNameRegistry::Instance()
{
    static SensorNameRegistry registry;
    return registry;
}

void SensorNameRegistry::AddSensorName(const QString& name)
{
    if (!SensorNames().usedNames.contains(name))
        SensorNames().usedNames.append(name);
}

bool SensorNameRegistry::IsSensorNameUsed(const QString& name) const
{
    return SensorNames().usedNames.contains(name);
}

std::int32_t SensorNameRegistry::RegisterSensorName(const QString& name)
{
    const QString base = name.trimmed();
    QList<std::int32_t>& numbers = SensorNames().indexLists[base];
    const std::int32_t number = FirstGap(numbers);
    numbers.append(number);
    SensorNames().usedNames.append(FullName(base, number));
    return number;
}

std::int32_t SensorNameRegistry::NextFreeIndex(const QString& base)
{
    return FirstGap(SensorNames().indexLists[base]);
}

bool SensorNameRegistry::ReleaseSensorName(const QString& base, std::int32_t number)
{
    if (number == 0)
        number = 1;
    const auto found = SensorNames().indexLists.find(base);
    if (found == SensorNames().indexLists.end())
        return false;
    if (!found.value().removeOne(number))
        return false;
    return SensorNames().usedNames.removeOne(FullName(base, number));
}

void SensorNameRegistry::Clear()
{
    SensorNames().usedNames.clear();
    SensorNames().indexLists.clear();
}

void SensorNameRegistry::Save(QDomElement& parent) const
{
    QDomDocument document = parent.ownerDocument();
    const QMap<QString, QList<std::int32_t>>& lists = SensorNames().indexLists;
    for (auto it = lists.cbegin(); it != lists.cend(); ++it) {
        if (it.value().isEmpty())
            continue;
        QDomElement base = document.createElement(QStringLiteral("SensorName"));
        base.setAttribute(QStringLiteral("value"), it.key());
        for (std::int32_t number : it.value()) {
            QDomElement sensor = document.createElement(QStringLiteral("sensor"));
            sensor.setAttribute(QStringLiteral("index"),
                                QString::number(static_cast<std::uint32_t>(number)));
            base.appendChild(sensor);
        }
        parent.appendChild(base);
    }
}

void SensorNameRegistry::Load(const QDomElement& parent)
{
    QMap<QString, QList<std::int32_t>>& lists = SensorNames().indexLists;
    lists.clear();
    // The first child is read whatever its tag, as documents have always been read.
    for (QDomElement base = parent.firstChildElement(); !base.isNull();
         base = base.nextSiblingElement(QStringLiteral("SensorName"))) {
        QList<std::int32_t> numbers;
        for (QDomElement sensor = base.firstChildElement(); !sensor.isNull();
             sensor = sensor.nextSiblingElement(QStringLiteral("sensor"))) {
            numbers.append(sensor.attribute(QStringLiteral("index")).toInt());
        }
        lists.insert(base.attribute(QStringLiteral("value")), numbers);
    }
}
