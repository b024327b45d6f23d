// Reading a measurement from its datasheet element, and its user settings in documents.
#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/locale_settings.h"
#include "foundation/xml_helpers.h"
#include "hardware/macros/computed_macros.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/macros/raw_macros.h"
#include "hardware/model/polynomial_cal_set.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_sensor.h"
#include "hardware/services/hardware_services.h"

#include <QDomElement>

namespace {

// An absent attribute reads as an empty string, the same as one written empty. Where that
// difference matters, Has is asked first.
QString Text(const QDomElement& element, const char* name)
{
    return element.attribute(QLatin1String(name));
}

// True also for an attribute that is present but empty, which the numeric readers then turn into
// 0.
bool Has(const QDomElement& element, const char* name)
{
    return element.hasAttribute(QLatin1String(name));
}

// Base-10 integers; absent or malformed read as 0.
int Int(const QDomElement& element, const char* name)
{
    return XmlIntAttribute(element, QLatin1String(name));
}

// Flags are numbers: "1" and "-1" are true, while "0", an absent attribute and a word such as
// "true" are false, since text that is not a number reads as 0.
bool Flag(const QDomElement& element, const char* name)
{
    return Int(element, name) != 0;
}

// Qt's plain conversion, not XmlDoubleAttribute: a value too large for a double reads as
// infinity here, as datasheet limits always have.
double Double(const QDomElement& element, const char* name)
{
    return Text(element, name).toDouble();
}

// A localized text that the string tables did not know comes back marked with '?'.
bool IsUnresolved(const QString& text)
{
    return text.isEmpty() || text.startsWith(QLatin1Char('?'));
}

// The position in the list fixes the code: "SpeedOfSound" gives 1 and "RMSLinear", at index 2,
// gives 3. Reordering the names would change the codes; empty or unknown text gives ConstNone.
int ConstTypeOf(const QString& text)
{
    static const char* const names[] = {"SpeedOfSound", "Declination", "RMSLinear", "RMSResolution",
                                        "TDSConst"};
    for (int i = 0; i < int(std::size(names)); ++i) {
        if (text == QLatin1String(names[i]))
            return i + 1;
    }
    return VarnicMeasurement::ConstNone;
}

} // namespace

// The order matters. The flags supply m_offsetZero to the macro step, m_ordinal to the numbering,
// and m_internal and m_isISE to the units; the names must be read before they can be numbered.
bool VarnicMeasurement::LoadDefinition(const QDomElement& m)
{
    ReadDefinitionNames(m);
    ReadDefinitionFlags(m);
    ReadDefinitionMacro(m);
    NumberNamesByOrdinal();
    ReadDefinitionUnits(m);
    ReadDefinitionLimits(m);
    ReadDefinitionDisplay(m);
    return true;
}

void VarnicMeasurement::ReadDefinitionNames(const QDomElement& m)
{
    const ZDatasheetStrings& strings = HardwareStrings();
    const QDomElement p = m.parentNode().toElement();

    const QString symbolTag = Text(m, "SymbolTag");
    const QString shortNameTag = Text(m, "ShortNameTag");
    const QString nameTag = Text(m, "NameTag");
    m_measurementId = Int(m, "ID");

    m_name = strings.MeasurementNameForTag(nameTag);
    if (IsUnresolved(m_name) && !Text(p, "Name").isEmpty())
        m_name = Text(m, "Name");
    m_shortName = strings.MeasurementNameForTag(shortNameTag);
    if (IsUnresolved(m_shortName) && !Text(p, "ShortName").isEmpty())
        m_shortName = Text(m, "ShortName");
    // Needs m_name to be settled already. Any %1 in it is still unreplaced here, and
    // NumberNamesByOrdinal later handles both copies.
    if (m_shortName.isEmpty())
        m_shortName = m_name;
    if (!symbolTag.isEmpty())
        m_symbol = strings.SymbolName(symbolTag);
    m_description = strings.DescriptionForTag(Text(m, "Description"));
}

void VarnicMeasurement::ReadDefinitionFlags(const QDomElement& m)
{
    // These three keep their present value when the attribute is absent; the flags further down
    // are reset to false by absence.
    if (Has(m, "IsISE"))
        m_isISE = Flag(m, "IsISE");
    if (Has(m, "IsDefaultMeas"))
        m_isDefault = Flag(m, "IsDefaultMeas");
    if (Has(m, "IsPreferredMeas"))
        m_isPreferred = Flag(m, "IsPreferredMeas");

    // Either attribute makes the measurement internal. For an ISE measurement, Load may later
    // override this from the document.
    m_internal = Flag(m, "Internal") || Flag(m, "InternalUnit");
    m_visible = Flag(m, "Visible");
    m_hidden = Flag(m, "Hidden");
    m_photogateSpacing = Flag(m, "IsPhotogateSpacing");
    m_storeValueOnSensor = Flag(m, "StoreValueOnSensor");
    m_offsetZero = Flag(m, "OffsetZero");
    m_ordinal = Int(m, "Ordinal");
}

void VarnicMeasurement::ReadDefinitionMacro(const QDomElement& m)
{
    // The rest of the method writes into m_macro, so the new macro has to be installed first.
    SetMacro(VarnicMeasurementMacro::Create(m, this));
    m_macro->canChangeSign = Flag(m, "CanChangeSign");
    // Scale 1 and offset 0 leave a reading unchanged, so the calibration has no effect until other
    // values are set.
    if (m_offsetZero) {
        m_macro->userCal = std::make_unique<UserLinearCal>();
        m_macro->userCal->SetPoints(0.0, 1.0, 0.0, 1.0);
        m_macro->userCal->SetScaleOffset(1.0, 0.0);
    }

    // "Polynomial:7" creates a set with reference id 7. With empty parts skipped, an empty
    // attribute gives an empty list and leaves both flags below alone.
    const QStringList calType = Text(m, "UserCalType").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (calType.size() >= 2 && calType[0] == QLatin1String("Polynomial")) {
        m_macro->polyCal = std::make_unique<PolynomialCalSet>();
        // A plain back pointer: the macro owns the set, so the set must not be kept beyond its
        // macro.
        m_macro->polyCal->ownerMacro = m_macro.get();
        m_macro->polyCal->referenceId = calType[1].toInt();
    } else if (!calType.isEmpty()) {
        // A "Polynomial" without a number also ends up here, and gets neither a set nor either of
        // these flags.
        m_ysiCalibration = calType[0] == QLatin1String("Ysi");
        m_constantCalibration = calType[0] == QLatin1String("Constant");
    }

    // A two-point calibration starts out as the datasheet's own points.
    if (auto* twoPoint = dynamic_cast<VarnicMacroSimpleCal*>(m_macro.get())) {
        // Copies params[0..3] to params[4..7], the opposite direction to
        // RestoreFactoryCalibration. It has to happen before a user calibration overwrites the
        // first four, or the factory points would be lost.
        for (int i = 0; i < 4; ++i)
            twoPoint->params[std::size_t(i + 4)] = twoPoint->params[std::size_t(i)];
    }
}

// With ordinal 2, "Probe %1" becomes "Probe 2". An ordinal of 0 is put in as "0" too, and texts
// without the marker stay as they are.
void VarnicMeasurement::NumberNamesByOrdinal()
{
    const QString ordinal = QString::number(m_ordinal);
    const QString marker = QStringLiteral("%1");
    m_name.replace(marker, ordinal);
    m_shortName.replace(marker, ordinal);
    m_symbol.replace(marker, ordinal);
}

void VarnicMeasurement::ReadDefinitionUnits(const QDomElement& m)
{
    const ZDatasheetCatalog& catalog = HardwareCatalog();
    // Seconds stand in only when the attribute is absent; one that is present but empty is looked
    // up as an empty tag.
    m_indUnitType =
        catalog.UnitCodeOfTag(m.attribute(QStringLiteral("IndUnitType"), QStringLiteral("s")));
    m_unitType = catalog.UnitCodeOfTag(Text(m, "UnitType"));

    // An ISE measurement gets its unit choices even while internal, because Load can switch it to
    // non-internal later without reading the datasheet again.
    if (!m_internal || m_isISE)
        catalog.UnitChoices(Text(m, "UnitType"), Text(m, "UnitGroup"), m_units, m_defaultUnit);
    // Comes after UnitChoices, which is also handed m_defaultUnit, so that the datasheet's
    // explicit default wins.
    if (Has(m, "DefaultUnit"))
        m_defaultUnit = catalog.UnitCodeOfTag(Text(m, "DefaultUnit"));
}

void VarnicMeasurement::ReadDefinitionLimits(const QDomElement& m)
{
    const ZDatasheetStrings& strings = HardwareStrings();
    m_minimum = Double(m, "Minimum");
    m_maximum = Double(m, "Maximum");
    // The typical range falls back to the full one, so the minimum and maximum have to be read
    // first.
    m_typicalMin = Has(m, "TypicalMin") ? Double(m, "TypicalMin") : m_minimum;
    m_typicalMax = Has(m, "TypicalMax") ? Double(m, "TypicalMax") : m_maximum;

    const QString valuesText = Text(m, "Values");
    if (!valuesText.isEmpty()) {
        const QStringList parts = valuesText.split(QLatin1Char(':'));
        // Names and numbers alternate: "Low:0:High:5" gives the names for Low and High and the
        // values 0 and 5. The two lists match by index only when the text has an even number of
        // parts.
        for (int i = 0; i < parts.size(); ++i) {
            if (i % 2 == 0)
                m_valueNames.append(strings.MeasurementNameForTag(parts[i]));
            else
                m_values.append(parts[i].toDouble());
        }
    }

    const QString digitsText = Text(m, "RangeSettingsDigitsCounts");
    if (!digitsText.isEmpty()) {
        // The setting id stands before the bar and the counts after it: "3|10:12" gives id 3 and
        // counts 10 and 12. Text without exactly one bar is ignored.
        const QStringList parts = digitsText.split(QLatin1Char('|'));
        if (parts.size() == 2) {
            m_rangeSettingId = parts[0].toInt();
            for (const QString& count : parts[1].split(QLatin1Char(':')))
                m_digitsCounts.append(count.toInt());
        }
    }
}

void VarnicMeasurement::ReadDefinitionDisplay(const QDomElement& m)
{
    const ZDatasheetStrings& strings = HardwareStrings();
    const ZDatasheetCatalog& catalog = HardwareCatalog();
    m_hasCustom = Flag(m, "HasCustom");
    if (m_hasCustom && Has(m, "CustomNameTag"))
        m_customName = strings.MeasurementNameForTag(Text(m, "CustomNameTag"));
    m_isRange = Flag(m, "IsRange");
    m_constType = ConstTypeOf(Text(m, "ConstType"));
    m_calibrationId = Int(m, "CalibrationID");
    // An empty or absent attribute keeps the member's earlier value instead of forcing 0;
    // precision and the measurement types are treated alike.
    if (!Text(m, "OutputFormatMode").isEmpty())
        m_outputFormatMode = Int(m, "OutputFormatMode");
    if (!Text(m, "Precision").isEmpty())
        m_precision = Int(m, "Precision");
    m_accuracy = Double(m, "Accuracy");

    const QString measTypeText = Text(m, "MeasType");
    const QString indMeasTypeText = Text(m, "IndMeasType");
    if (!measTypeText.isEmpty())
        m_measType = catalog.GenericMeasurementIdOfTag(measTypeText);
    if (!indMeasTypeText.isEmpty())
        m_indMeasType = catalog.GenericMeasurementIdOfTag(indMeasTypeText);

    if (Has(m, "PreferredColor")) {
        m_usePreferredColor = true;
        bool ok = false;
        // Base 0 takes the base from the prefix, so "0x10" reads as 16 and "10" as ten. Text that
        // cannot be read still counts as a preferred colour, with all bits set.
        const uint color = Text(m, "PreferredColor").toUInt(&ok, 0);
        m_preferredColor = ok ? color : 0xFFFFFFFFu;
    }
}

bool VarnicMeasurement::Save(QDomElement& element) const
{
    element.setAttribute(QStringLiteral("ID"), m_measurementId);
    element.setAttribute(QStringLiteral("Name"), m_name);
    element.setAttribute(QStringLiteral("EUID"), m_euid.toString(QUuid::WithBraces).toLower());
    // Bit 0 says that the measurement is not internal and bit 1 that its data is enabled: 3 is
    // both, 2 is internal with data, 0 is neither. Load takes the same bits apart.
    if (m_isISE)
        element.setAttribute(QStringLiteral("ConfiguredISEState"),
                             (m_internal ? 0 : 1) + (IsDataEnabled() ? 2 : 0));
    // A constant kept on the sensor is left out of the document. Seventeen significant digits are
    // enough for a double to be read back exactly.
    if (!m_storeValueOnSensor && dynamic_cast<VarnicMacroConstant*>(m_macro.get()))
        element.setAttribute(QStringLiteral("Value"), QString::number(GetConstant(), 'g', 17));
    // Written only when the sign is changed, so absence stands for the ordinary case.
    if (m_macro && m_macro->canChangeSign && m_macro->changeSign)
        XmlWriteBool(element, QStringLiteral("ChangeSign"), true);
    if (m_macro && m_macro->polyCal)
        m_macro->polyCal->Save(element);
    return true;
}

// Expects LoadDefinition to have run: the ISE flag, the storage flag, the macro and its polynomial
// set decide which parts of the element are used.
bool VarnicMeasurement::Load(const QDomElement& element)
{
    m_euid = QUuid(element.attribute(QStringLiteral("EUID")));
    // A saved name is in the document's language. When that does not match, the present name is
    // kept.
    if (ZLocaleSettings::Instance().DocumentLanguageMatches())
        m_name = element.attribute(QStringLiteral("Name"));
    if (m_isISE && element.hasAttribute(QStringLiteral("ConfiguredISEState"))) {
        const int state = element.attribute(QStringLiteral("ConfiguredISEState")).toInt();
        // State 2, for example, has bit 0 clear and bit 1 set, so the measurement becomes internal
        // and its data is not suppressed.
        m_internal = (state & 1) == 0;
        SetDataSuppressed((state & 2) == 0);
    }
    // The same condition as in Save, so a stray Value cannot replace a constant that is kept on
    // the sensor.
    if (!m_storeValueOnSensor && dynamic_cast<VarnicMacroConstant*>(m_macro.get()) &&
        element.hasAttribute(QStringLiteral("Value")))
        SetConstant(element.attribute(QStringLiteral("Value")).toDouble());
    if (element.hasAttribute(QStringLiteral("ChangeSign"))) {
        bool changeSign = false;
        XmlReadBool(element, QStringLiteral("ChangeSign"), changeSign);
        // A stored sign change is dropped when the macro does not permit one.
        if (m_macro && m_macro->canChangeSign)
            m_macro->changeSign = changeSign;
    }
    if (m_macro && m_macro->polyCal)
        m_macro->polyCal->Load(element);
    return true;
}
