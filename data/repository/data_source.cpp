// The data source base: setters with the events they raise, units and custom unit texts,
// accuracy settings, relationships and the source's saved attributes.
#include "data/repository/data_source.h"

#include "data/repository/data_interfaces.h"
#include "data/repository/repository_services.h"
#include "data/repository/storage_attributes.h"
#include "datasheets/datasheet_strings.h"
#include "datasheets/unit_table.h"
#include "foundation/data_source_types.h"
#include "foundation/data_symbol.h"
#include "foundation/label_utils.h"
#include "foundation/locale_settings.h"
#include "foundation/xml_helpers.h"

#include <QDomElement>

#include <algorithm>

namespace {

// SaveRelationships and LoadRelationships share this element name, and Save and Load share the
// formatter's, so changing either one leaves the data of already saved documents unread.
const QString kRelationshipElement = QStringLiteral("DataSourceRelationship");
const QString kFormatterElement = QStringLiteral("DataSourceNumberFormatter");

// Older documents saved a generic type that is now another.
constexpr qint32 kRetiredGenericType = 71;
// Load swaps the number as it reads: a document with GenericType 71 opens as 34, and the next Save
// writes 34.
constexpr qint32 kRetiredGenericTypeReplacement = 34;

// A missing boolean counts as false.
bool SourceBoolOrFalse(const QDomElement& element, const QString& name)
{
    bool value = false;
    XmlReadBool(element, name, value);
    return value;
}

} // namespace

ZDataSource::ZDataSource(const QUuid& euid) : m_euid(euid), m_preferredColor(DefaultDataColor())
{
    // A new source and one put through ResetAccuracyAndRange start from the same digits, since
    // both call this.
    m_formatter.ResetDigits();
}

// Subscriptions to related sources end with the event-handler host.
ZDataSource::~ZDataSource() = default;

// The color is that of a default-constructed symbol, so sources without a color of their own
// follow whatever a fresh ZDataSymbol uses. Both the constructor and Load start from it.
QRgb ZDataSource::DefaultDataColor()
{
    return ZDataSymbol().Color();
}

// Returns the label alone when there is no symbol to add, or when the label is itself the symbol
// and would otherwise appear twice.
QString ZDataSource::JoinSymbolName(const QString& label, const QString& symbol, bool labelIsSymbol)
{
    if (labelIsSymbol || symbol.isEmpty())
        return label;
    return FormatLabelWithUnits(label, symbol, false);
}

// The second id is left null here. Type and unit come from the getters at the time of the call, so
// a token already handed out does not follow a later unit change.
ZDataToken ZDataSource::GetDataToken() const
{
    return ZDataToken(GetEUID(), QUuid(), GetSourceType(), GetUnit());
}

qint32 ZDataSource::GetDataGroupKind() const
{
    return DataGroup::None;
}

// The old value goes into the event before the field is overwritten, and the field is stored
// before the event goes out, so a handler that asks the source sees the new state.
void ZDataSource::SetVisible(bool visible)
{
    if (visible == m_visible)
        return;
    ZData::ZVisibilityChangedEventArgs args;
    args.oldVisible = m_visible;
    args.newVisible = visible;
    m_visible = visible;
    RaiseVisibilityChanged(args);
}

// Writes both fields directly and raises no visibility event, unlike SetVisible. Unhiding always
// leaves the source visible, whatever it was before it was hidden.
void ZDataSource::SetHidden(bool hidden)
{
    m_hidden = hidden;
    m_visible = !hidden;
}

// Names ----------------------------------------------------------------------------------------

void ZDataSource::SetCustomGenMeasTypeString(const QString& text)
{
    m_customGenericType = text;
    // The unit event is used here to tell listeners that the shown type text changed. Its old and
    // new unit are equal, so a handler must not assume that they differ. While another generic
    // type is in force the text is only stored.
    if (m_genericType == kCustomGenericType)
        RaiseUnitEvent(false, m_displayUnit, m_displayUnit, 0);
}

// A kind not listed here gives the generic type name instead of an empty text.
QString ZDataSource::GetNameOfKind(qint32 kind) const
{
    switch (kind) {
    case kShortName:
        return GetShortName();
    case kLongName:
        return GetLongName();
    case kSymbolName:
        return GetSymbolName();
    case kMeasurementName:
        return GetMeasurementName();
    default:
        return GetGenericTypeName();
    }
}

// The flag adds the symbol to any kind of name except the symbol name itself, which JoinSymbolName
// returns unchanged.
QString ZDataSource::GetName(qint32 kind, qint32 flags) const
{
    const QString name = GetNameOfKind(kind);
    if (!(flags & kWithSymbol))
        return name;
    return JoinSymbolName(name, GetSymbolName(), kind == kSymbolName);
}

QString ZDataSource::GetGenericTypeName() const
{
    if (m_genericType == kCustomGenericType)
        return m_customGenericType;
    return ZDatasheetStrings::Instance().GenericMeasurementNameById(m_genericType);
}

// Shared first half of the three name setters. On a real change it stores the name and fills args
// with old and new text, leaving the caller to raise the event. On an equal name it returns false
// with args untouched, and the caller must stay silent.
bool ZDataSource::ReplaceName(QString& field, const QString& name, qint32 kind,
                              ZData::ZNameChangedEventArgs& args)
{
    if (name == field)
        return false;
    args.oldName = field;
    args.newName = name;
    args.nameKind = kind;
    field = name;
    return true;
}

void ZDataSource::SetLongName(const QString& name)
{
    ZData::ZNameChangedEventArgs args;
    if (!ReplaceName(m_longName, name, ZData::ZNameChangedEventArgs::LongName, args))
        return;
    // The repository services hear of a new long name before the source's own listeners do, and
    // they get the old name as well. By then the field already holds the new one. Without services
    // only the event is raised.
    if (IRepositoryServices* services = GetRepositoryServices())
        services->OnSourceLongNameChanged(GetDataSourceInterface(), args.oldName, name);
    RaiseNameChanged(args);
}

void ZDataSource::SetShortName(const QString& name)
{
    ZData::ZNameChangedEventArgs args;
    if (ReplaceName(m_shortName, name, ZData::ZNameChangedEventArgs::ShortName, args))
        RaiseNameChanged(args);
}

void ZDataSource::SetSymbolName(const QString& name)
{
    ZData::ZNameChangedEventArgs args;
    if (!ReplaceName(m_symbolName, name, ZData::ZNameChangedEventArgs::SymbolName, args))
        return;
    // Here the source's listeners come first and the repository services second, the reverse of
    // SetLongName. The services call carries neither the source nor the names.
    RaiseNameChanged(args);
    if (IRepositoryServices* services = GetRepositoryServices())
        services->OnSourceSymbolNameChanged();
}

void ZDataSource::SetShowMeasurementSymbol(bool show)
{
    if (show == m_showMeasurementSymbol)
        return;
    m_showMeasurementSymbol = show;
    ZData::ZShowMeasurementSymbolArgs args;
    args.showSymbol = show;
    RaiseShowMeasurementSymbolChanged(args);
}

// Load also goes through this setter, so listeners attached before loading are told when the saved
// convention differs from the current one.
void ZDataSource::SetNamingConvention(qint32 convention)
{
    if (convention == m_namingConvention)
        return;
    ZData::ZNamingConventionEventArgs args;
    args.newConvention = convention;
    args.oldConvention = m_namingConvention;
    m_namingConvention = convention;
    RaiseNamingConventionChanged(args);
}

void ZDataSource::SetShowUnits(bool show)
{
    if (show == m_showUnits)
        return;
    m_showUnits = show;
    ZData::ZMeasurementShowUnitsArgs args;
    args.showUnits = show;
    RaiseShowUnitsChanged(args);
}

// Load reads the saved names only when this answers true. A virtual measurement, or a document
// whose language matches, is accepted at once. Otherwise time measurements and single values
// answer false and keep the names they already have.
bool ZDataSource::HasEditableNames(bool measurementIsVirtual) const
{
    if (measurementIsVirtual || ZLocaleSettings::Instance().DocumentLanguageMatches())
        return true;
    const qint32 type = GetSourceType();
    if (type == DataSourceType::SensorMeasurement) {
        bool state = false;
        const ZData::IDataSource* face = const_cast<ZDataSource*>(this)->GetDataSourceInterface();
        if (face && face->QueryHardwareState(state) && state)
            return true;
    }
    return type != DataSourceType::TimeMeasurement && type != DataSourceType::SingleValue;
}

// Accuracy and display range -------------------------------------------------------------------

void ZDataSource::SetDefaultAccuracy(double accuracy)
{
    if (accuracy == m_defaultAccuracy)
        return;
    m_defaultAccuracy = accuracy;
    NotifyErrorChanged();
}

void ZDataSource::SetAccuracyType(qint32 type)
{
    if (type == m_accuracyType)
        return;
    m_accuracyType = type;
    NotifyErrorChanged();
}

// Type 0 has no minimum of its own and answers the default accuracy. Types 1 and 2 have their own
// fields, and any other type gets the limit that was stored last, whichever type it was stored
// for.
double ZDataSource::GetMinAccuracy(qint32 accuracyType) const
{
    switch (accuracyType) {
    case 0:
        return m_defaultAccuracy;
    case 1:
        return m_minAccuracy1;
    case 2:
        return m_minAccuracy2;
    default:
        return m_minAccuracy;
    }
}

double ZDataSource::GetMaxAccuracy(qint32 accuracyType) const
{
    switch (accuracyType) {
    case 1:
        return m_maxAccuracy1;
    case 2:
        return m_maxAccuracy2;
    default:
        return m_maxAccuracy;
    }
}

namespace {

// The current limit always takes x; a per-type field only for types 1 and 2. Answers whether
// the change is worth announcing: x differs from that type's field, or for other types x is
// not 0.
bool StoreAccuracyLimit(double x, qint32 type, double& current, double& type1, double& type2)
{
    current = x;
    double* field = type == 1 ? &type1 : type == 2 ? &type2 : nullptr;
    // With type 1 and a field of 0.02, storing 0.05 answers true and storing 0.05 again answers
    // false. With type 0, storing 0.05 answers true both times, because there is no field to
    // compare with.
    if (!field)
        return x != 0.0;
    const bool changed = x != *field;
    *field = x;
    return changed;
}

} // namespace

// The accuracy type given here only picks the field. It does not change m_accuracyType, which
// SetAccuracyType alone announces.
void ZDataSource::SetMinAccuracy(double accuracy, qint32 accuracyType)
{
    if (StoreAccuracyLimit(accuracy, accuracyType, m_minAccuracy, m_minAccuracy1, m_minAccuracy2))
        NotifyErrorChanged();
}

void ZDataSource::SetMaxAccuracy(double accuracy, qint32 accuracyType)
{
    if (StoreAccuracyLimit(accuracy, accuracyType, m_maxAccuracy, m_maxAccuracy1, m_maxAccuracy2))
        NotifyErrorChanged();
}

void ZDataSource::SetMinAccuracySource(const ZDataToken& source)
{
    const bool changed = source != m_minAccuracySource;
    m_minAccuracySource = source;
    if (changed)
        NotifyErrorChanged();
}

void ZDataSource::SetMaxAccuracySource(const ZDataToken& source)
{
    const bool changed = source != m_maxAccuracySource;
    m_maxAccuracySource = source;
    if (changed)
        NotifyErrorChanged();
}

// Common exit of the accuracy setters. Single values raise no error event from here, although
// their fields have already been changed by the time this is called.
void ZDataSource::NotifyErrorChanged()
{
    if (GetSourceType() == DataSourceType::SingleValue)
        return;
    ZData::ZErrorChangedEventArgs args;
    RaiseErrorChanged(args);
}

// Puts the fields back without raising any event, so a caller whose listeners need to know must
// tell them itself. The display range becomes 0 to 10 and the default accuracy 0.000001.
void ZDataSource::ResetAccuracyAndRange()
{
    m_minimumDisplay = 0.0;
    m_maximumDisplay = 10.0;
    m_defaultAccuracy = 1e-6;
    m_formatter.ResetDigits();
    m_minAccuracy1 = m_maxAccuracy1 = m_minAccuracy2 = m_maxAccuracy2 = 0.0;
    m_minAccuracySource = ZDataToken();
    m_maxAccuracySource = ZDataToken();
    m_accuracyType = 0;
}

void ZDataSource::CopyAccuracyAndRange(ZDataSource& target) const
{
    // The comparison has to come before the copy, since afterwards both sides are equal. A new
    // accuracy or range field needs a place both here and in the assignments below, or a change in
    // it alone is copied without an event.
    const bool differed =
        target.m_defaultAccuracy != m_defaultAccuracy || target.m_minAccuracy != m_minAccuracy ||
        target.m_maxAccuracy != m_maxAccuracy || target.m_minAccuracy1 != m_minAccuracy1 ||
        target.m_maxAccuracy1 != m_maxAccuracy1 || target.m_minAccuracy2 != m_minAccuracy2 ||
        target.m_maxAccuracy2 != m_maxAccuracy2 || target.m_accuracyType != m_accuracyType ||
        target.m_minimumDisplay != m_minimumDisplay ||
        target.m_maximumDisplay != m_maximumDisplay ||
        target.m_minAccuracySource != m_minAccuracySource ||
        target.m_maxAccuracySource != m_maxAccuracySource;
    target.m_defaultAccuracy = m_defaultAccuracy;
    target.m_minAccuracy = m_minAccuracy;
    target.m_maxAccuracy = m_maxAccuracy;
    target.m_minAccuracy1 = m_minAccuracy1;
    target.m_maxAccuracy1 = m_maxAccuracy1;
    target.m_minAccuracy2 = m_minAccuracy2;
    target.m_maxAccuracy2 = m_maxAccuracy2;
    target.m_accuracyType = m_accuracyType;
    target.m_minimumDisplay = m_minimumDisplay;
    target.m_maximumDisplay = m_maximumDisplay;
    target.m_minAccuracySource = m_minAccuracySource;
    target.m_maxAccuracySource = m_maxAccuracySource;
    // One event on the target covers all the copied fields, however many differed. The fields are
    // written directly for that reason, as each setter would raise its own. The number formatter
    // is not part of the copy.
    if (differed) {
        ZData::ZErrorChangedEventArgs args;
        target.RaiseErrorChanged(args);
    }
}

// Units ----------------------------------------------------------------------------------------

void ZDataSource::RaiseUnitEvent(bool base, qint32 oldUnit, qint32 newUnit, qint32 conversionFlag)
{
    ZData::ZUnitChangedEventArgs args;
    args.oldUnit = oldUnit;
    args.newUnit = newUnit;
    args.conversionFlag = conversionFlag;
    if (base)
        RaiseBaseUnitChanged(args);
    else
        RaiseUnitChanged(args);
}

// A custom text takes precedence over the unit table, whatever code m_displayUnit holds.
QString ZDataSource::GetUnitName() const
{
    if (m_customUnit)
        return *m_customUnit;
    return ZDatasheetStrings::Instance().UnitName(m_displayUnit);
}

// Changes the display unit, and the base unit only if that was custom. With both custom,
// SetUnit(5) drops the text, makes the base 5 with a base event, then makes the display 5 with a
// display event. With an ordinary base of 3, the base stays 3 and only the display event is
// raised.
void ZDataSource::SetUnit(qint32 unit)
{
    if (unit == m_displayUnit)
        return;
    const qint32 oldDisplay = m_displayUnit;
    if (oldDisplay == kCustomUnit)
        DropCustomUnit();
    // A custom base means nothing once the custom text is gone, so it takes the new unit too. An
    // ordinary base is kept, because choosing another display unit does not redefine it.
    if (m_baseUnit == kCustomUnit) {
        m_baseUnit = unit;
        RaiseUnitEvent(true, oldDisplay, unit, 0);
    }
    m_displayUnit = unit;
    RaiseUnitEvent(false, oldDisplay, unit, 0);
}

// A source that does not accept custom units ignores the call without any sign to the caller.
// ApplyCustomUnit makes no such check, so code that calls it directly must have decided this
// already.
void ZDataSource::SetCustomUnit(const QString& unit, qint32 conversionFlag)
{
    if (CanUseCustomUnit())
        ApplyCustomUnit(unit, true, conversionFlag);
}

void ZDataSource::ApplyCustomUnit(const QString& text, bool notify, qint32 conversionFlag)
{
    // The same text again is no change, so neither the units nor the listeners are touched.
    if (m_customUnit && *m_customUnit == text)
        return;
    const qint32 oldBase = m_baseUnit;
    // Only the first custom text switches base and display to kCustomUnit. When one custom text
    // replaces another, the string alone changes, so the text and not the unit code shows the
    // difference.
    if (!m_customUnit) {
        m_customUnit = std::make_unique<QString>();
        m_baseUnit = m_displayUnit = kCustomUnit;
    }
    *m_customUnit = text;
    if (!notify)
        return;
    RaiseUnitEvent(true, oldBase, m_displayUnit, conversionFlag);
    RaiseUnitEvent(false, oldBase, m_displayUnit, conversionFlag);
}

// Replaces whatever the list held. A custom unit belongs to no group in the unit table, so its own
// text is then the single choice. Otherwise the units are those of the display unit's group.
void ZDataSource::GetUnitChoices(QList<QPair<qint32, QString>>& choices) const
{
    choices.clear();
    if (m_displayUnit == kCustomUnit && m_customUnit) {
        choices.append(qMakePair(kCustomUnit, *m_customUnit));
        return;
    }
    QList<ZUnitChoice> units;
    ListGroupUnits(m_displayUnit, units);
    for (const ZUnitChoice& unit : units)
        choices.append(qMakePair(qint32(unit.code), unit.name));
}

// The checked way in: both the type and the unit must be allowed to change, or nothing happens at
// all. SetGenericTypeAndUnitDirect skips these checks.
void ZDataSource::SetGenericTypeAndUnit(qint32 type, qint32 baseUnit, bool alsoDisplayUnit,
                                        qint32 conversionFlag)
{
    if (CanChangeGenericType(type, baseUnit, alsoDisplayUnit) && CanChangeUnit())
        SetGenericTypeAndUnitDirect(type, baseUnit, alsoDisplayUnit, true, conversionFlag);
}

void ZDataSource::SetGenericTypeAndUnitDirect(qint32 type, qint32 unit, bool alsoDisplayUnit,
                                              bool notify, qint32 conversionFlag)
{
    DropCustomUnit();
    ZData::ZDataSourceGenericTypeUnitChangedArgs changed;
    changed.source = GetDataSourceInterface();
    // The event data holds only the source and its old type and base unit. A listener reads the
    // new values from the source, which is why the event is raised last, after every field has
    // been set.
    changed.oldGenericType = m_genericType;
    changed.oldBaseUnit = m_baseUnit;
    m_genericType = type;
    if (unit != m_baseUnit) {
        const qint32 oldBase = m_baseUnit;
        const qint32 oldDisplay = m_displayUnit;
        m_baseUnit = unit;
        // The display unit follows the base only when asked to. Moving a base from 3 to 5 with a
        // display of 4 gives base 5 and display 5 with alsoDisplayUnit, and base 5 and display 4
        // without it.
        const bool displayChanged = alsoDisplayUnit && unit != m_displayUnit;
        if (displayChanged)
            m_displayUnit = unit;
        // Both units are stored before the first event, so a handler of the base event already
        // finds the final pair. The notify flag silences these two events only, and the
        // repository-wide event below is raised regardless.
        if (notify) {
            RaiseUnitEvent(true, oldBase, unit, conversionFlag);
            if (displayChanged)
                RaiseUnitEvent(false, oldDisplay, unit, conversionFlag);
        }
    }
    IRepositoryServices* services = GetRepositoryServices();
    // The arguments do not say whether anything really changed: the event also goes out when type
    // and unit are the ones the source already had. It is skipped when nobody listens.
    if (services && services->DataSourceGenericTypeUnitChanged.Count() > 0)
        services->DataSourceGenericTypeUnitChanged.Raise(services, changed);
}

void ZDataSource::SetGenericTypeWithCustomUnit(qint32 type, const QString& unit,
                                               qint32 conversionFlag)
{
    if (CanChangeGenericType(type, kCustomUnit, false) && CanUseCustomUnit())
        SetGenericTypeAndCustomUnitDirect(type, unit, true, conversionFlag);
}

void ZDataSource::SetGenericTypeAndCustomUnitDirect(qint32 type, const QString& text, bool notify,
                                                    qint32 conversionFlag)
{
    // The type is stored first so that handlers of the unit events raised by ApplyCustomUnit
    // already see it.
    m_genericType = type;
    ApplyCustomUnit(text, notify, conversionFlag);
}

// Number format and use count ------------------------------------------------------------------

void ZDataSource::SetNumberFormatter(const ZNumberFormatter& formatter)
{
    if (!(formatter != m_formatter))
        return;
    ZData::ZNumberFormatterChangedEventArgs args;
    args.oldFormatter = m_formatter;
    args.newFormatter = formatter;
    // The old formatter is copied into the event data before this assignment, since the event
    // carries both. An equal formatter never gets this far.
    m_formatter = formatter;
    RaiseNumberFormatterChanged(args);
}

// Returns the count after the change, as RemoveUse does, so a caller can tell the first use by a
// result of 1 and the last release by 0.
qint32 ZDataSource::AddUse()
{
    return ++m_useCount;
}

qint32 ZDataSource::RemoveUse()
{
    // The count stops at zero, so a release without a matching AddUse has no effect and a later
    // AddUse still gives 1.
    if (m_useCount > 0)
        --m_useCount;
    return m_useCount;
}

// Relationships --------------------------------------------------------------------------------

bool ZDataSource::HasRelationship(qint32 type) const
{
    return std::any_of(m_relationships.begin(), m_relationships.end(),
                       [&](const Relationship& r) { return r.type == type; });
}

bool ZDataSource::HasRelationship(qint32 type, qint32 sourceType) const
{
    return std::any_of(m_relationships.begin(), m_relationships.end(), [&](const Relationship& r) {
        return r.type == type && r.sourceType == sourceType;
    });
}

// Returns true when the very same record was already there, and false when it has just been added.
// Type, source type and id together make a record, so one source can be related in several ways.
bool ZDataSource::AddRelationship(qint32 type, qint32 sourceType, const QUuid& euid)
{
    const Relationship record{type, sourceType, euid};
    if (std::find(m_relationships.begin(), m_relationships.end(), record) != m_relationships.end())
        return true;
    m_relationships.push_back(record);
    if (IRepositoryServices* services = GetRepositoryServices()) {
        // The deletion subscription is what later takes the record out of the list. If the
        // repository does not find the source at this moment, the record is kept but no
        // subscription is made.
        if (ZData::IDataSource* related = services->FindSource(euid))
            related->DataSourceDeleted.AddDelegate(this, &ZDataSource::OnRelatedSourceDeleted);
    }
    return false;
}

// With deleted set, answers from the records parked by an undoable deletion. The argument must
// really be a bool: an int such as 1 selects the other overload, which takes it as a source type.
QList<QUuid> ZDataSource::GetRelatedSources(qint32 type, bool deleted) const
{
    QList<QUuid> euids;
    for (const Relationship& r : deleted ? m_deletedRelationships : m_relationships) {
        if (r.type == type)
            euids.append(r.euid);
    }
    return euids;
}

QList<QUuid> ZDataSource::GetRelatedSources(qint32 type, qint32 sourceType) const
{
    QList<QUuid> euids;
    for (const Relationship& r : m_relationships) {
        if (r.type == type && r.sourceType == sourceType)
            euids.append(r.euid);
    }
    return euids;
}

// Handles deletion in two stages. An undoable deletion moves the source's records to
// m_deletedRelationships and waits for an undelete. A later final deletion finds no live record
// and then clears the parked ones. A final deletion that does find live records simply drops them.
void ZDataSource::OnRelatedSourceDeleted(ZData::IDataSource* source,
                                         ZData::ZDataSourceDeletedEventArgs& args)
{
    const QUuid euid = source->GetEUID();
    const auto matches = [&](const Relationship& r) { return r.euid == euid; };
    // Gathers the records of the deleted source at the end of the list, while the others keep
    // their order. With A, B, C and B deleted, the list becomes A, C, B and moved points at B.
    const auto moved = std::stable_partition(m_relationships.begin(), m_relationships.end(),
                                             [&](const Relationship& r) { return !matches(r); });
    const bool matched = moved != m_relationships.end();
    if (matched && args.undoable) {
        // The records must be copied before the erase below removes them from the live list. The
        // undelete subscription is made only here, so it exists only for sources that have parked
        // records.
        m_deletedRelationships.insert(m_deletedRelationships.end(), moved, m_relationships.end());
        source->DataSourceUndeleted.AddDelegate(this, &ZDataSource::OnRelatedSourceUndeleted);
    }
    m_relationships.erase(moved, m_relationships.end());
    if (!matched && !args.undoable)
        m_deletedRelationships.erase(
            std::remove_if(m_deletedRelationships.begin(), m_deletedRelationships.end(), matches),
            m_deletedRelationships.end());
}

// Moves the parked records back to the end of the live list, so the order can change: A, B, C with
// B deleted and restored becomes A, C, B.
void ZDataSource::OnRelatedSourceUndeleted(ZData::IDataSource* source,
                                           ZData::ZDataSourceUndeletedEventArgs& args)
{
    Q_UNUSED(args);
    const QUuid euid = source->GetEUID();
    const auto back =
        std::stable_partition(m_deletedRelationships.begin(), m_deletedRelationships.end(),
                              [&](const Relationship& r) { return r.euid != euid; });
    m_relationships.insert(m_relationships.end(), back, m_deletedRelationships.end());
    m_deletedRelationships.erase(back, m_deletedRelationships.end());
    // The next undoable deletion subscribes again, so keeping this one would leave two. The
    // subscription to DataSourceDeleted was never removed and still serves the restored records.
    source->DataSourceUndeleted.RemoveDelegate(this, &ZDataSource::OnRelatedSourceUndeleted);
}

// Saved form ---------------------------------------------------------------------------------

void ZDataSource::Save(QDomElement& element) const
{
    element.setAttribute(QStringLiteral("MeasurementName"), m_measurementName);
    element.setAttribute(QStringLiteral("LongName"), m_longName);
    element.setAttribute(QStringLiteral("ShortName"), m_shortName);
    element.setAttribute(QStringLiteral("SymbolName"), m_symbolName);
    XmlWriteBool(element, QStringLiteral("ShowMeasurementSymbol"), m_showMeasurementSymbol);
    element.setAttribute(QStringLiteral("BaseUnit"), m_baseUnit);
    // The attribute called DefaultUnit holds the display unit, and Load passes it to SetUnit.
    element.setAttribute(QStringLiteral("DefaultUnit"), m_displayUnit);
    element.setAttribute(QStringLiteral("NamingConvention"), m_namingConvention);
    element.setAttribute(QStringLiteral("EUID"), m_euid.toString());
    element.setAttribute(QStringLiteral("GenericType"), m_genericType);
    if (m_genericType == kCustomGenericType)
        element.setAttribute(QStringLiteral("CustomGenMeasTypeString"), m_customGenericType);
    XmlWriteBool(element, QStringLiteral("Visible"), m_visible);
    if (m_customUnit)
        element.setAttribute(QStringLiteral("CustomUnitString"), *m_customUnit);
    XmlWriteBool(element, QStringLiteral("ShowUnits"), m_showUnits);
    element.setAttribute(QStringLiteral("DefaultMinimumDisplayValue"),
                         StorageDoubleText(m_minimumDisplay));
    element.setAttribute(QStringLiteral("DefaultMaximumDisplayValue"),
                         StorageDoubleText(m_maximumDisplay));
    element.setAttribute(QStringLiteral("DefaultAccuracy"), StorageDoubleText(m_defaultAccuracy));
    XmlWriteBool(element, QStringLiteral("UsePreferredColor"), m_usePreferredColor);
    element.setAttribute(QStringLiteral("PreferredColor"), uint(m_preferredColor));
    element.setAttribute(QStringLiteral("AccuracyType"), m_accuracyType);
    // MinAccuracy and MaxAccuracy have two meanings: ids of sources for this accuracy type, and
    // numbers for every other. AccuracyType must therefore be saved with them, since LoadAccuracy
    // uses it to decide how to read them.
    if (m_accuracyType == kAccuracyFromSources) {
        element.setAttribute(QStringLiteral("MinAccuracy"), m_minAccuracySource.EUID().toString());
        element.setAttribute(QStringLiteral("MaxAccuracy"), m_maxAccuracySource.EUID().toString());
    } else {
        element.setAttribute(QStringLiteral("MinAccuracy"),
                             StorageDoubleText(GetMinAccuracy(m_accuracyType)));
        element.setAttribute(QStringLiteral("MaxAccuracy"),
                             StorageDoubleText(GetMaxAccuracy(m_accuracyType)));
    }
    m_formatter.Save(element, kFormatterElement);
    SaveRelationships(element);
}

void ZDataSource::SaveRelationships(QDomElement& element) const
{
    // Only live relationships are written. Records parked for an undo are not, so they do not come
    // back when the document is opened.
    for (const Relationship& r : m_relationships) {
        QDomElement child = element.ownerDocument().createElement(kRelationshipElement);
        child.setAttribute(QStringLiteral("RelationshipType"), r.type);
        child.setAttribute(QStringLiteral("RelationshipDataSourceType"), r.sourceType);
        child.setAttribute(QStringLiteral("RelationshipDataSourceID"), r.euid.toString());
        element.appendChild(child);
    }
}

// Fills the source from its saved attributes, partly through setters, which raise events when a
// value differs, and partly by writing fields directly. It can run on a source already in use, so
// some missing attributes keep the current value while others fall back to a default.
void ZDataSource::Load(const QDomElement& element)
{
    const bool isVirtual = GetSourceType() == DataSourceType::SensorMeasurement &&
                           SourceBoolOrFalse(element, QStringLiteral("MeasurementIsVirtual"));
    if (HasEditableNames(isVirtual))
        LoadNames(element);

    m_genericType = XmlIntAttribute(element, QStringLiteral("GenericType"));
    if (m_genericType == kRetiredGenericType)
        m_genericType = kRetiredGenericTypeReplacement;
    if (m_genericType == kCustomGenericType &&
        element.hasAttribute(QStringLiteral("CustomGenMeasTypeString")))
        m_customGenericType = element.attribute(QStringLiteral("CustomGenMeasTypeString"));
    // A missing or malformed id gives a null QUuid, replacing the one passed to the constructor.
    m_euid = QUuid(element.attribute(QStringLiteral("EUID")));
    if (element.hasAttribute(QStringLiteral("CustomUnitString")))
        m_customUnit =
            std::make_unique<QString>(element.attribute(QStringLiteral("CustomUnitString")));
    else
        DropCustomUnit();

    SetShowMeasurementSymbol(SourceBoolOrFalse(element, QStringLiteral("ShowMeasurementSymbol")));
    // Visible is read straight into the field, so no visibility event is raised and a missing
    // attribute leaves the current state.
    XmlReadBool(element, QStringLiteral("Visible"), m_visible);
    // The base unit has to be in place before SetUnit runs, because SetUnit looks at it and
    // overwrites a custom base with the unit it is given.
    if (element.hasAttribute(QStringLiteral("BaseUnit")))
        m_baseUnit = XmlIntAttribute(element, QStringLiteral("BaseUnit"));
    SetUnit(XmlIntAttribute(element, QStringLiteral("DefaultUnit")));
    SetNamingConvention(XmlIntAttribute(element, QStringLiteral("NamingConvention")));
    SetShowUnits(SourceBoolOrFalse(element, QStringLiteral("ShowUnits")));
    // "DefaultPrecision" of older documents is read by nobody.
    // A display range or accuracy that is no finite number would give the graphs an axis or
    // error bars nowhere: it reads as 0, as text that is no number does (and the open says so).
    SetDefaultMinimumDisplayValue(
        ReadStorageDouble(element, QStringLiteral("DefaultMinimumDisplayValue"), 0.0));
    SetDefaultMaximumDisplayValue(
        ReadStorageDouble(element, QStringLiteral("DefaultMaximumDisplayValue"), 0.0));
    if (element.hasAttribute(QStringLiteral("DefaultAccuracy")))
        SetDefaultAccuracy(ReadStorageDouble(element, QStringLiteral("DefaultAccuracy"), 0.0));
    LoadAccuracy(element);

    // The formatter is loaded into a copy, so a failed load leaves the current one as it was, and
    // SetNumberFormatter can still compare old with new and raise its event.
    ZNumberFormatter formatter = m_formatter;
    if (formatter.Load(element, kFormatterElement))
        SetNumberFormatter(formatter);

    // Both color fields go back to their defaults first, so a document without these attributes
    // does not inherit the colors the source had before loading.
    m_usePreferredColor = false;
    m_preferredColor = DefaultDataColor();
    XmlReadBool(element, QStringLiteral("UsePreferredColor"), m_usePreferredColor);
    if (element.hasAttribute(QStringLiteral("PreferredColor")))
        m_preferredColor = QRgb(element.attribute(QStringLiteral("PreferredColor")).toUInt());
    LoadRelationships(element);
}

// A missing attribute reads as an empty text and clears the name. The measurement name is set
// directly and raises no event.
void ZDataSource::LoadNames(const QDomElement& element)
{
    SetLongName(element.attribute(QStringLiteral("LongName")));
    SetShortName(element.attribute(QStringLiteral("ShortName")));
    SetSymbolName(element.attribute(QStringLiteral("SymbolName")));
    m_measurementName = element.attribute(QStringLiteral("MeasurementName"));
}

void ZDataSource::LoadAccuracy(const QDomElement& element)
{
    // The type must be settled first because it decides how the two limits are read. Without the
    // attribute, the source's current type is used.
    if (element.hasAttribute(QStringLiteral("AccuracyType")))
        SetAccuracyType(XmlIntAttribute(element, QStringLiteral("AccuracyType")));
    if (m_accuracyType == kAccuracyFromSources) {
        const auto source = [&](const QString& name) {
            // Only the id of a limit's source is saved, so the rest of the token gets filler
            // values: a null second id, type 0 and unit -1.
            return ZDataToken(QUuid(element.attribute(name)), QUuid(), 0, -1);
        };
        SetMaxAccuracySource(source(QStringLiteral("MaxAccuracy")));
        SetMinAccuracySource(source(QStringLiteral("MinAccuracy")));
        return;
    }
    SetMaxAccuracy(ReadStorageDouble(element, QStringLiteral("MaxAccuracy"), 0.0), m_accuracyType);
    SetMinAccuracy(ReadStorageDouble(element, QStringLiteral("MinAccuracy"), 0.0), m_accuracyType);
}

// Adds to the relationships already held and does not clear them. AddRelationship ignores exact
// repeats, so loading the same element twice leaves one record of each.
void ZDataSource::LoadRelationships(const QDomElement& element)
{
    for (QDomElement child = element.firstChildElement(kRelationshipElement); !child.isNull();
         child = child.nextSiblingElement(kRelationshipElement)) {
        if (!child.hasAttribute(QStringLiteral("RelationshipDataSourceID")))
            continue;
        const auto intOr = [&](const QString& name) {
            // A missing number becomes -1, while text that is no number becomes 0, as toInt gives
            // on failure.
            return child.hasAttribute(name) ? child.attribute(name).toInt() : -1;
        };
        AddRelationship(intOr(QStringLiteral("RelationshipType")),
                        intOr(QStringLiteral("RelationshipDataSourceType")),
                        QUuid(child.attribute(QStringLiteral("RelationshipDataSourceID"))));
    }
}
