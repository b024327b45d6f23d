// Text and XML forms of quantities, and the fixed conversion tables of sampling rates and
// durations.
#include "foundation/physical_quantity.h"

#include "foundation/unit_codes.h"

#include <QDomElement>
#include <QTextStream>

#include <cstddef>
#include <limits>

namespace {

using namespace UnitCode;

// The factors are written out as the rates have always been computed, so that converted values
// compare equal with those stored by earlier versions.
struct Conversion {
    // Units are matched by exact code in both fields.
    std::int32_t from;
    std::int32_t to;
    // Takes a value in the from unit and returns it in the to unit. A plain function pointer, so
    // the lambdas in the tables must stay without captures.
    double (*convert)(double);
};

// Only the listed pairs convert, with no chaining through seconds: Milliseconds to Microseconds
// has no entry and fails. The identity entries for Seconds and Hertz let AsPeriod and AsFrequency
// accept a value already in their unit.
constexpr Conversion samplingRateTable[] = {
    {Days, Seconds, [](double x) { return x * 60 * 60 * 24; }},
    {Hours, Seconds, [](double x) { return x * 3600; }},
    {Minutes, Seconds, [](double x) { return x * 60; }},
    {Seconds, Days, [](double x) { return x / 86400; }},
    {Seconds, Hours, [](double x) { return x * 0.0002777777777777778; }},
    {Seconds, Minutes, [](double x) { return x * 0.016666666666666666; }},
    {Seconds, Seconds, [](double x) { return x; }},
    {Seconds, Microseconds, [](double x) { return x * 1000000; }},
    {Seconds, Milliseconds, [](double x) { return x * 1000; }},
    {Seconds, Hertz, [](double x) { return 1 / x; }},
    {Seconds, KiloHertz, [](double x) { return 1 / (x * 1000); }},
    {Seconds, MegaHertz, [](double x) { return 1 / (x * 1000000); }},
    {Seconds, GigaHertz, [](double x) { return 1 / (x * 1e9); }},
    {Milliseconds, Seconds, [](double x) { return x * 0.001; }},
    {Milliseconds, Hertz, [](double x) { return 1 / (x * 0.001); }},
    {Microseconds, Hertz, [](double x) { return 1 / (x * 0.000001); }},
    {Microseconds, Seconds, [](double x) { return x * 0.000001; }},
    {Hertz, Seconds, [](double x) { return 1 / x; }},
    {Hertz, Hertz, [](double x) { return x; }},
    {Hertz, KiloHertz, [](double x) { return x * 0.001; }},
    {Hertz, Microseconds, [](double x) { return 1 / (x * 0.000001); }},
    {Hertz, MegaHertz, [](double x) { return x * 0.000001; }},
    {Hertz, GigaHertz, [](double x) { return x * 1e-9; }},
    {KiloHertz, Hertz, [](double x) { return x * 1000; }},
    {KiloHertz, Seconds, [](double x) { return 1 / (x * 1000); }},
    {MegaHertz, Seconds, [](double x) { return 1 / (x * 1000000); }},
    {MegaHertz, Hertz, [](double x) { return x * 1000000; }},
    {GigaHertz, Seconds, [](double x) { return 1 / (x * 1e9); }},
    {GigaHertz, Hertz, [](double x) { return x * 1e9; }},
};

// Seconds stand at one end of each entry, so hours to minutes takes two conversions: 2 hours
// become 7200 seconds, then 120 minutes. Days and frequencies have no entry here.
constexpr Conversion durationTable[] = {
    {Hours, Seconds, [](double x) { return x * 3600; }},
    {Minutes, Seconds, [](double x) { return x * 60; }},
    {Seconds, Hours, [](double x) { return x * 0.0002777777777777778; }},
    {Seconds, Minutes, [](double x) { return x * 0.016666666666666666; }},
    {Seconds, Seconds, [](double x) { return x; }},
    {Seconds, Microseconds, [](double x) { return x * 1000000; }},
    {Seconds, Milliseconds, [](double x) { return x * 1000; }},
    {Milliseconds, Seconds, [](double x) { return x * 0.001; }},
    {Microseconds, Seconds, [](double x) { return x * 0.000001; }},
};

// The array size is deduced, so one search serves both tables. Null means the pair is not listed;
// otherwise the pointer refers into the table itself.
template <std::size_t N>
const Conversion* Find(const Conversion (&table)[N], std::int32_t from, std::int32_t to)
{
    for (const Conversion& entry : table) {
        if (entry.from == from && entry.to == to)
            return &entry;
    }
    return nullptr;
}

// A converted quantity is a plain real value in the target unit: every attribute flag of the
// old value is dropped and the valid flag is set.
template <std::size_t N>
bool Convert(const Conversion (&table)[N], ZPhysicalQuantity& quantity, std::int32_t target)
{
    // The lookup comes before any write, so a refused conversion leaves value, unit and flags as
    // they were.
    const Conversion* conversion = Find(table, quantity.Units(), target);
    if (!conversion)
        return false;
    // Must be read before header and number are overwritten below. For example, 250 Milliseconds
    // to Hertz gives 1 / (250 * 0.001) = 4.
    const double converted = conversion->convert(quantity.ToDouble());
    quantity.header = ZDataValue::KindReal;
    quantity.number = converted;
    quantity.SetUnits(target);
    quantity.SetValidFlag(true);
    return true;
}

} // namespace

void ZPhysicalQuantity::Save(QDomElement& element) const
{
    ZDataValue::Save(element);
    // The unit is stored as its decimal code, not as a name, so renumbering the codes would change
    // the meaning of saved documents.
    element.setAttribute(QStringLiteral("Units"), QString::number(m_unit));
}

void ZPhysicalQuantity::Load(const QDomElement& element)
{
    ZDataValue::Load(element);
    // A missing or non-numeric attribute yields 0, the unit of a default-constructed quantity.
    m_unit = element.attribute(QStringLiteral("Units")).toInt();
}

QString ZPhysicalQuantity::ToText() const
{
    return QString::asprintf("%lf ", ToDouble()) + UnitCodeEnglishName(m_unit);
}

QString ZPhysicalQuantity::DebugText() const
{
    // With six significant digits a value of 1000000 shows as 1e+06.
    return QStringLiteral("{Value: %1, Units: %2}")
        .arg(QString::number(ToDouble(), 'g', 6), QString::number(static_cast<quint32>(m_unit)));
}

bool SamplingRate::ConvertToUnit(std::int32_t target)
{
    return Convert(samplingRateTable, *this, target);
}

bool SamplingRate::CanConvertTo(std::int32_t target) const
{
    // Asks the same table as ConvertToUnit, so true means that call would succeed with this
    // target.
    return Find(samplingRateTable, Units(), target) != nullptr;
}

SamplingRate SamplingRate::AsPeriod() const
{
    SamplingRate copy(*this);
    copy.ConvertToUnit(Seconds);
    return copy;
}

SamplingRate SamplingRate::AsFrequency() const
{
    SamplingRate copy(*this);
    // Days, for one, have no entry to Hertz: such a copy comes back unconverted, and only its
    // Units() tell.
    copy.ConvertToUnit(Hertz);
    return copy;
}

bool SamplingRate::IsEqual(const SamplingRate& a, const SamplingRate& b)
{
    // As periods, 1000 Hertz and 1 Milliseconds both become 0.001 seconds and compare equal. The
    // arguments themselves stay unconverted.
    const SamplingRate periodA = a.AsPeriod();
    const SamplingRate periodB = b.AsPeriod();
    // From 2 seconds upwards neighbouring doubles lie further apart than this tolerance, so there
    // the periods must match exactly.
    return FuzzyCompare(periodA.number, periodB.number, std::numeric_limits<double>::epsilon()) ==
           0;
}

QString SamplingRate::DebugText() const
{
    QString text;
    QTextStream stream(&text);
    stream << "{"
           << "Value: " << number << ", UnitType: " << Units() << "}";
    stream.flush();
    return text;
}

bool ZDuration::ConvertToUnit(std::int32_t target)
{
    return Convert(durationTable, *this, target);
}

bool ZDuration::CanConvertTo(std::int32_t target) const
{
    return Find(durationTable, Units(), target) != nullptr;
}
