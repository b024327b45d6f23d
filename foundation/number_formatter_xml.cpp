// The saved settings of a number formatter: one attribute per setting, read back through the
// setters.
#include "foundation/number_formatter.h"

#include "foundation/xml_helpers.h"

#include <QDomElement>

namespace {

// Save writes the settings as attributes of one element, and Load hands each attribute back to its
// setter in a fixed order. Both use these names, so renaming one makes Load stop at that attribute
// in every file already saved. The mode and the range do not go straight through: Load may swap
// the mode and picks the order of the two bounds.
const QLatin1String kOutputFormatMode("OutputFormatMode");
const QLatin1String kFixedDecimals("FixedDecimals");
const QLatin1String kSignificantFigures("SignificantFigures");
const QLatin1String kEngineeringNotation("EngineeringNotation");
const QLatin1String kRoriroredaNotation("RoriroredaNotation");
const QLatin1String kRangeLower("RangeLower");
const QLatin1String kRangeUpper("RangeUpper");
const QLatin1String kResolution("Resolution");
const QLatin1String kSNThresholdAllowed("SNThresholdAllowed");
const QLatin1String kSNLowerExponent("SNLowerExponent");
const QLatin1String kSNUpperExponent("SNUpperExponent");
const QLatin1String kZLThresholdAllowed("ZLThresholdAllowed");
const QLatin1String kZLLowerValue("ZLLowerValue");
const QLatin1String kZLUpperValue("ZLUpperValue");

// A missing or malformed attribute gives 0 with ok false. Each call overwrites ok, so it must be
// tested before the next read.
int ReadInt(const QDomElement& element, QLatin1String name, bool& ok)
{
    return element.attribute(name).toInt(&ok);
}

// The conversion uses the C locale, so a saved file does not depend on the user's decimal point.
double ReadDouble(const QDomElement& element, QLatin1String name, bool& ok)
{
    return element.attribute(name).toDouble(&ok);
}

} // namespace

bool ZNumberFormatter::Save(QDomElement& parent, const QString& name) const
{
    QDomElement element = XmlChildOrSelf(parent, name);
    if (element.isNull())
        return false;
    const Settings& s = m_settings;
    element.setAttribute(kOutputFormatMode, qlonglong(s.outputFormatMode));
    element.setAttribute(kFixedDecimals, qlonglong(s.fixedDecimals));
    element.setAttribute(kSignificantFigures, qlonglong(s.significantFigures));
    element.setAttribute(kEngineeringNotation, qlonglong(s.engineeringNotation));
    element.setAttribute(kRoriroredaNotation, qlonglong(s.roriroredaNotation));
    element.setAttribute(kRangeLower, s.rangeLower);
    element.setAttribute(kRangeUpper, s.rangeUpper);
    element.setAttribute(kResolution, s.resolution);
    // Flags are stored as 1 or 0; Load takes any non-zero integer as true.
    element.setAttribute(kSNThresholdAllowed, qlonglong(s.snThresholdAllowed ? 1 : 0));
    element.setAttribute(kSNLowerExponent, qlonglong(s.snLowerExponent));
    element.setAttribute(kSNUpperExponent, qlonglong(s.snUpperExponent));
    element.setAttribute(kZLThresholdAllowed, qlonglong(s.zlThresholdAllowed ? 1 : 0));
    element.setAttribute(kZLLowerValue, s.zlLowerValue);
    element.setAttribute(kZLUpperValue, s.zlUpperValue);
    return true;
}

// Settings are applied one by one, so false does not mean unchanged: those read before the failing
// attribute stay applied, and the failing one's setter has already run with the fallback value.
bool ZNumberFormatter::Load(const QDomElement& parent, const QString& name)
{
    if (name.isEmpty())
        return false;
    const QDomElement element = parent.firstChildElement(name);
    if (element.isNull())
        return false;

    bool ok = false;
    // Documents have always restored engineering output as scientific notation with the
    // engineering digits; saved files rely on reading back that way.
    const int storedMode = ReadInt(element, kOutputFormatMode, ok);
    SetOutputFormatMode(storedMode == EngineeringMode ? RoriroredaMode : storedMode);
    if (!ok)
        return false;
    SetFixedDecimals(ReadInt(element, kFixedDecimals, ok));
    if (!ok)
        return false;
    SetSignificantFigures(ReadInt(element, kSignificantFigures, ok));
    if (!ok)
        return false;
    SetEngineeringDigits(ReadInt(element, kEngineeringNotation, ok));
    if (!ok)
        return false;
    // For a stored engineering mode the engineering count is used here too, and the
    // RoriroredaNotation attribute is not read. A stored count of 3 is passed to both setters;
    // PutScientific then gets one decimal less than the count, 2.
    SetRoriroredaDigits(ReadInt(
        element, storedMode == EngineeringMode ? kEngineeringNotation : kRoriroredaNotation, ok));
    if (!ok)
        return false;

    // Both bounds are read before either is set, because the right order depends on their values.
    const double lower = ReadDouble(element, kRangeLower, ok);
    if (!ok) {
        SetRangeLower(lower);
        return false;
    }
    const double upper = ReadDouble(element, kRangeUpper, ok);
    if (!ok) {
        SetRangeLower(lower);
        SetRangeUpper(upper);
        return false;
    }
    // Each bound refuses to cross the other, so a saved range lying wholly above the current
    // one needs its upper bound first.
    if (lower >= m_settings.rangeUpper) {
        // With a current range of 0 to 10 and a saved one of 20 to 30, 20 would be refused while
        // the upper bound is still 10.
        SetRangeUpper(upper);
        SetRangeLower(lower);
    } else {
        // Here the lower bound fits under the current upper one. Going from 20..30 to 0..10,
        // setting 10 first would cross the lower bound of 20.
        SetRangeLower(lower);
        SetRangeUpper(upper);
    }

    SetResolution(ReadDouble(element, kResolution, ok));
    if (!ok)
        return false;
    SetSNThresholdAllowed(ReadInt(element, kSNThresholdAllowed, ok) != 0);
    if (!ok)
        return false;
    // ChooseShownMode counts both limits as outside the window: with -4 and 6, exponents -3 to 5
    // keep their mode.
    SetSNLowerExponent(ReadInt(element, kSNLowerExponent, ok));
    if (!ok)
        return false;
    SetSNUpperExponent(ReadInt(element, kSNUpperExponent, ok));
    if (!ok)
        return false;
    SetZLThresholdAllowed(ReadInt(element, kZLThresholdAllowed, ok) != 0);
    if (!ok)
        return false;
    SetZLLowerValue(ReadDouble(element, kZLLowerValue, ok));
    if (!ok)
        return false;
    SetZLUpperValue(ReadDouble(element, kZLUpperValue, ok));
    // Earlier failures have already returned, so ok now tells only about the last attribute.
    return ok;
}
