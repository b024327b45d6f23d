// The frequency axis: its names, unit and format, and the values of its pseudo data set.
#include "data/measurements/frequency_measurement.h"

#include "data/bundles/index_source_adapters.h"
#include "data/repository/data_default_texts.h"
#include "data/repository/generic_types.h"
#include "foundation/unit_codes.h"

namespace {

constexpr double kFrequencyStep = 10.0;

} // namespace

const QUuid ZFrequencyMeasurement::kFrequencyDataSetId(
    QStringLiteral("{c5afb57e-0eaf-42a5-b765-80343c225c82}"));

ZFrequencyMeasurement::ZFrequencyMeasurement(const QUuid& euid)
    : ZIndexMeasurement(euid, kFrequencyDataSetId, false)
{
    SetGenericTypeField(GenericType::Frequency);
    SetBaseUnitField(UnitCode::Hertz);
    SetDisplayUnitField(UnitCode::Hertz);
    const QString name = ZDataDefaultTexts::Text(ZDataDefaultTexts::FrequencyMeasurement);
    AssignNames(QString(), name, QString(), QString());
    NumberFormatter().SetFixedDecimals(2);
}

ZFrequencyMeasurement::~ZFrequencyMeasurement() = default;

// Answers for the one pseudo set; a null or foreign id gives nullptr. An accepted id gets a newly
// allocated adapter on each call.
ZDataAdapter* ZFrequencyMeasurement::CreateDataSetAdapter(const QUuid& id)
{
    if (id.isNull() || id != kFrequencyDataSetId)
        return nullptr;
    return new ZFrequencyDataSetAdapter(this);
}

// Looks the text up at each call instead of returning the name the constructor assigned, so a name
// assigned later does not show here.
QString ZFrequencyMeasurement::GetName() const
{
    return ZDataDefaultTexts::Text(ZDataDefaultTexts::FrequencyMeasurement);
}

double ZFrequencyMeasurement::PointValue(quint32 index) const
{
    // Index 0 gives 0.0 and index 25 gives 2.5.
    return double(index) / kFrequencyStep;
}

// count keeps the value the caller passed in, so the result must be checked before count or values
// is used.
quint32 ZFrequencyMeasurement::GetValues(quint32, quint32&, QVector<ZDataValue>&) const
{
    return ZData::UndefinedResult;
}

quint32 ZFrequencyMeasurement::GetLastValueText(ZTextValue&) const
{
    return ZData::UndefinedResult;
}

quint32 ZFrequencyMeasurement::GetLastValue(ZDataValue&) const
{
    return ZData::UndefinedResult;
}
