// Keys, activation, application and document form of the polynomial calibration set, and the
// sensor's own calibration block.
#include "hardware/model/polynomial_cal_set.h"

#include "datasheets/datasheet_catalog.h"
#include "foundation/xml_helpers.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/services/hardware_services.h"

#include <QDomDocument>
#include <QDomElement>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

const QString kPolynomialCalTag = QStringLiteral("PolynomialCal");
const QString kActivePolynomialCalAttribute = QStringLiteral("ActivePolynomialCalID");
const QString kUseRawValuesAttribute = QStringLiteral("UseRawValues");

constexpr int kFirstSlotOffset = 8;
constexpr int kSlotSize = 112;
constexpr int kCoefficientsOffset = 8;
constexpr int kDateTimeOffset = 72;
constexpr int kNameOffset = 80;
constexpr int kNameUnits = 16;

// The factor from one unit to another of its group; only the scale matters to a calibration.
bool CalibrationUnitFactor(int from, int to, double& factor)
{
    double offset = 0.0;
    return HardwareCatalog().UnitConversion(from, to, factor, offset);
}

} // namespace

int PolynomialCalSet::Add(const PolynomialCal& record, int requestedKey)
{
    int key = requestedKey;
    if (key < 0 || m_calibrations.contains(key)) {
        while (m_calibrations.contains(m_nextKey))
            ++m_nextKey;
        key = m_nextKey;
    }
    m_calibrations.insert(key, record);
    return key;
}

bool PolynomialCalSet::Set(int key, const PolynomialCal& record)
{
    m_calibrations.insert(key, record);
    return true;
}

const PolynomialCal* PolynomialCalSet::Find(int key) const
{
    const auto found = m_calibrations.constFind(key);
    return found == m_calibrations.constEnd() ? nullptr : &found.value();
}

bool PolynomialCalSet::Remove(int key)
{
    return m_calibrations.remove(key) > 0;
}

bool PolynomialCalSet::Activate(int key)
{
    activeCount = 0;
    const PolynomialCal* record = Find(key);
    if (!record || !ownerMacro || !ownerMacro->measurement || !referenceMacro ||
        !referenceMacro->measurement)
        return false;
    activeId = key;
    const int count = int(record->coefficients.size());
    for (int i = 0; i < std::min(count, MaxActiveCoefficients); ++i)
        activeCoefficients[std::size_t(i)] = record->coefficients[i];
    if (!CalibrationUnitFactor(record->indUnits, referenceMacro->measurement->GetUnitType(),
                               indFactor) ||
        !CalibrationUnitFactor(record->depUnits, ownerMacro->measurement->GetUnitType(), depFactor))
        return false;
    activeCount = count;
    return true;
}

void PolynomialCalSet::Save(QDomElement& measurementElement) const
{
    QDomDocument document = measurementElement.ownerDocument();
    for (auto it = m_calibrations.constBegin(); it != m_calibrations.constEnd(); ++it) {
        // The sensor's own slots stay in the sensor.
        if (it.key() < SensorCalBlock::SlotCount)
            continue;
        const PolynomialCal& record = it.value();
        QStringList coefficients;
        for (int i = 0; i < std::min(int(record.coefficients.size()), MaxActiveCoefficients); ++i)
            coefficients.append(QString::number(record.coefficients[i], 'g', 12));
        QDomElement child = document.createElement(kPolynomialCalTag);
        child.setAttribute(QStringLiteral("ID"), it.key());
        child.setAttribute(QStringLiteral("Name"), record.name);
        child.setAttribute(QStringLiteral("DateTime"), record.dateTime.toString(Qt::ISODate));
        child.setAttribute(QStringLiteral("DepUnits"), record.depUnits);
        child.setAttribute(QStringLiteral("IndUnits"), record.indUnits);
        child.setAttribute(QStringLiteral("Coefficients"), coefficients.join(QLatin1Char(',')));
        measurementElement.appendChild(child);
    }
    measurementElement.setAttribute(kActivePolynomialCalAttribute, activeId);
    XmlWriteBool(measurementElement, kUseRawValuesAttribute, useRawValues);
}

void PolynomialCalSet::Load(const QDomElement& measurementElement)
{
    // The active key and the raw-values switch are read also without user calibrations: a set
    // whose calibrations all live in the sensor saves nothing else.
    for (QDomElement child = measurementElement.firstChildElement(kPolynomialCalTag);
         !child.isNull(); child = child.nextSiblingElement(kPolynomialCalTag)) {
        PolynomialCal record;
        record.name = child.attribute(QStringLiteral("Name"));
        record.dateTime =
            QDateTime::fromString(child.attribute(QStringLiteral("DateTime")), Qt::ISODate);
        record.depUnits = child.attribute(QStringLiteral("DepUnits")).toInt();
        record.indUnits = child.attribute(QStringLiteral("IndUnits")).toInt();
        const QStringList coefficients = child.attribute(QStringLiteral("Coefficients"))
                                             .split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& coefficient : coefficients)
            record.coefficients.append(coefficient.toDouble());
        Set(child.attribute(QStringLiteral("ID")).toInt(), record);
    }
    if (measurementElement.hasAttribute(kActivePolynomialCalAttribute))
        Activate(measurementElement.attribute(kActivePolynomialCalAttribute).toInt());
    XmlReadBool(measurementElement, kUseRawValuesAttribute, useRawValues);
}

double PolynomialCalSet::Apply(double value, double referenceValue) const
{
    // The evaluator takes one to seven coefficients; an eight-term record is kept and saved
    // but not applied.
    if (useRawValues || activeCount < 1 || activeCount >= MaxActiveCoefficients)
        return value;
    const double v = value / depFactor;
    const double r = referenceValue / indFactor;
    double p = 0.0;
    double power = 1.0;
    for (int i = 0; i < activeCount; ++i) {
        p += activeCoefficients[i] * power;
        power *= r;
    }
    return (v - p) * depFactor;
}

bool SensorCalBlock::Load(const quint8* block, PolynomialCalSet& set,
                          std::array<double, 4>& twoPoint)
{
    if (qFromLittleEndian<quint16>(block) != Magic)
        return false;
    for (int slot = 0; slot < SlotCount; ++slot) {
        const quint8* record = block + kFirstSlotOffset + slot * kSlotSize;
        const int count = qFromLittleEndian<quint16>(record + 4);
        if (count < 1 || count > PolynomialCalSet::MaxActiveCoefficients)
            continue;
        PolynomialCal cal;
        cal.indUnits = qFromLittleEndian<quint16>(record);
        cal.depUnits = qFromLittleEndian<quint16>(record + 2);
        for (int i = 0; i < count; ++i)
            cal.coefficients.append(
                qFromLittleEndian<double>(record + kCoefficientsOffset + 8 * i));
        cal.dateTime =
            QDateTime::fromMSecsSinceEpoch(qFromLittleEndian<qint64>(record + kDateTimeOffset));
        for (int i = 0; i < kNameUnits; ++i) {
            const char16_t unit = qFromLittleEndian<quint16>(record + kNameOffset + 2 * i);
            if (unit == 0)
                break;
            cal.name.append(QChar(unit));
        }
        set.Set(slot, cal);
    }
    for (int i = 0; i < 4; ++i)
        twoPoint[std::size_t(i)] = qFromLittleEndian<double>(block + TwoPointOffset + 8 * i);
    return true;
}

void SensorCalBlock::Store(const PolynomialCalSet& set, const std::array<double, 4>& twoPoint,
                           quint8* block)
{
    std::memset(block, 0, Size);
    qToLittleEndian<quint16>(Magic, block);
    qToLittleEndian<quint16>(quint16(Size), block + 2);
    for (int slot = 0; slot < SlotCount; ++slot) {
        const PolynomialCal* cal = set.Find(slot);
        const int count = cal ? int(cal->coefficients.size()) : 0;
        if (count < 1 || count > PolynomialCalSet::MaxActiveCoefficients)
            continue;
        quint8* record = block + kFirstSlotOffset + slot * kSlotSize;
        qToLittleEndian<quint16>(quint16(cal->indUnits), record);
        qToLittleEndian<quint16>(quint16(cal->depUnits), record + 2);
        qToLittleEndian<quint16>(quint16(count), record + 4);
        for (int i = 0; i < count; ++i)
            qToLittleEndian<double>(cal->coefficients[i], record + kCoefficientsOffset + 8 * i);
        qToLittleEndian<qint64>(cal->dateTime.isValid() ? cal->dateTime.toMSecsSinceEpoch() : 0,
                                record + kDateTimeOffset);
        for (int i = 0; i < std::min(int(cal->name.size()), kNameUnits); ++i)
            qToLittleEndian<quint16>(cal->name.at(i).unicode(), record + kNameOffset + 2 * i);
    }
    for (int i = 0; i < 4; ++i)
        qToLittleEndian<double>(twoPoint[std::size_t(i)], block + TwoPointOffset + 8 * i);
}
