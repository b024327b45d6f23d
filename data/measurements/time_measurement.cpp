// The time axis: the two variants' names, units and format, the master and the axes that follow
// it, the automatic data set, the run symbols in the saved form, and continued runs.
#include "data/measurements/time_measurement.h"

#include "data/measurements/data_timer.h"
#include "data/repository/computed_storages.h"
#include "data/repository/data_default_texts.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/generic_types.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/run_parameters.h"
#include "data/repository/storage_factory.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/unit_codes.h"

#include <QDomElement>

#include <algorithm>

namespace {

// Makes a time axis stand alone, with names, units and format of its own, or mirror a master axis.
// A mirroring axis copies the master's values when it is built, subscribes to five of the master's
// events and passes each one on as its own, until DetachFromMaster takes the subscriptions off.
// The association hooks keep the master as a placeholder source while the axis has no other.
// Symbols go from Save through Load into two maps, where they wait until OnDataSetCreated hands
// them to the sets they belong to.
const QString kDataSetAttributesElement = QStringLiteral("DataSetAttributes");
const QString kDataSymbolElement = QStringLiteral("DataSymbol");
const QString kDataSetIdAttribute = QStringLiteral("DataSetID");
// The repository's run mode while a recorded run plays back.
constexpr qint32 kPlaybackMode = 4;

// The parameters of the automatic run, written once by the first master.
void RegisterAutomaticRun()
{
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    // The number is held unsigned, so a negative run wraps round: -2 becomes 4294967294.
    // HasRunNumber has to be asked with the same cast.
    const quint32 number = quint32(ZDataMeasurement::kAutomaticRun);
    if (!parameters || parameters->HasRunNumber(number))
        return;
    const QUuid& id = ZDataMeasurement::kAutomaticDataSetId;
    if (!parameters->HasRun(id))
        parameters->AddRun(id);
    parameters->WriteParameterValue(id, RunParameterIds::Number, number, true);
    parameters->WriteParameterValue(id, RunParameterIds::Name,
                                    ZDataDefaultTexts::Text(ZDataDefaultTexts::TimeAuto), true);
    parameters->WriteParameterValue(id, RunParameterIds::Mode, ZDataMeasurement::kModeContinuous,
                                    true);
}

} // namespace

ZTimeMeasurement::ZTimeMeasurement(const QUuid& euid, qint32 variant)
    : ZTimeMeasurement(euid, variant, nullptr, nullptr)
{
}

// Which half of the body runs depends on master alone. The kind passed to the base here, 2 or 1,
// is what IsDateTime reads back, so the body can already ask it.
ZTimeMeasurement::ZTimeMeasurement(const QUuid& euid, qint32 variant, ZTimeMeasurement* master,
                                   IBundleDetail* bundle)
    : ZIndependentMeasurement(euid, variant == kDateTime ? 2 : 1, true, master, bundle),
      m_defaultInterval(master ? kBoundInterval : kMasterInterval)
{
    SetMergedDataSet(kAutomaticDataSetId, kAutomaticRun);
    SetDataGroup(DataGroup::Run);
    SetGenericTypeField(GenericType::Time);
    SetHidden(master != nullptr);
    SetSavedWithDocument(master == nullptr);
    if (!master) {
        const qint32 unit = IsDateTime() ? 0 : UnitCode::Seconds;
        SetBaseUnitField(unit);
        SetDisplayUnitField(unit);
        SetVariantNames();
        if (IsDateTime()) {
            NumberFormatter().SetDateTimeFormatIndex(1);
            NumberFormatter().SetOutputFormatMode(4);
        } else {
            NumberFormatter().SetFixedDecimals(3);
            NumberFormatter().SetOutputFormatMode(1);
        }
        RegisterAutomaticRun();
        // The master's automatic set gets index caches, while a bundle's axis below gets interval
        // caches that step by kBoundInterval, 0.1 seconds.
        AddDataSet(std::make_unique<ZDataSet>(kAutomaticDataSetId, kAutomaticRun, DataGroup::Run,
                                              true, 0, std::make_unique<ZIndexCache>(),
                                              std::make_unique<ZIndexCache>(), this));
        return;
    }
    // Copies, for the time after the master is gone.
    SetBaseUnitField(master->GetBaseUnit());
    SetDisplayUnitField(master->GetUnit());
    AssignNames(master->GetMeasurementName(), master->GetLongName(), master->GetShortName(),
                master->GetSymbolName());
    AssignNumberFormatter(master->GetNumberFormatter());
    // Each subscription refers to this object, so DetachFromMaster must remove exactly the same
    // five; one added here needs its counterpart there.
    master->NameChanged.AddDelegate(this, &ZTimeMeasurement::OnMasterNameChanged);
    master->UnitChanged.AddDelegate(this, &ZTimeMeasurement::OnMasterUnitChanged);
    master->NumberFormatterChanged.AddDelegate(this,
                                               &ZTimeMeasurement::OnMasterNumberFormatterChanged);
    master->NamingConventionChanged.AddDelegate(this,
                                                &ZTimeMeasurement::OnMasterNamingConventionChanged);
    master->ShowUnitsChanged.AddDelegate(this, &ZTimeMeasurement::OnMasterShowUnitsChanged);
    AddDataSet(std::make_unique<ZDataSet>(kAutomaticDataSetId, kAutomaticRun, DataGroup::Run, true,
                                          1, ZStorageFactory::CreateIntervalCache(kBoundInterval),
                                          ZStorageFactory::CreateIntervalCache(kBoundInterval),
                                          this));
    // A bundle can be made in the middle of a recording or a playback, so the axis takes up the
    // repository's current state here. Without a data timer it joins no replay.
    if (const ZDataRepository* repository = ZDataRepository::Instance()) {
        SetRecordingMode(repository->GetRecordingState());
        const ZDataRepository::RunState& run = repository->GetRunState();
        if (run.mode == kPlaybackMode && repository->GetDataTimer())
            StartReplay(run.runId, repository->GetDataTimer());
    }
}

ZTimeMeasurement::~ZTimeMeasurement()
{
    // Listeners hear of the deletion first, while the axis still has its sets and its master.
    // Calls made from a destructor run this class's versions, so an override of DetachFromMaster
    // in a derived class would not be reached.
    ZData::ZDataSourceDeletedEventArgs args;
    args.source = this;
    args.undoable = false;
    RaiseDataSourceDeleted(args);
    DetachFromMaster();
    Reset();
    m_loadedSymbols.clear();
    m_loadedSymbolsById.clear();
}

void ZTimeMeasurement::SetVariantNames()
{
    const ZDatasheetStrings& strings = ZDatasheetStrings::Instance();
    const QString name = strings.MeasurementNameForTag(IsDateTime() ? QStringLiteral("DateTimeMeas")
                                                                    : QStringLiteral("Time"));
    AssignNames(
        name, name,
        strings.MeasurementNameForTag(IsDateTime() ? QStringLiteral("DateTimeMeasSN")
                                                   : QStringLiteral("time")),
        strings.SymbolName(IsDateTime() ? QStringLiteral("DateTimeSymbol") : QStringLiteral("t")));
}

quint32 ZTimeMeasurement::GetValueRange(ZDataValue& minimum, ZDataValue& maximum) const
{
    minimum = ZDataValue(0.0);
    maximum = ZDataValue(10.0);
    return ZData::NoError;
}

void ZTimeMeasurement::ResetAccuracyAndRange()
{
    // The base resets first, so that its defaults cannot overwrite the 0 to 10 set here. An axis
    // that is not standalone keeps the names copied from its master.
    ZIndependentMeasurement::ResetAccuracyAndRange();
    SetDefaultMinimumDisplayValue(0.0);
    SetDefaultMaximumDisplayValue(10.0);
    if (IsStandalone())
        SetVariantNames();
}

void ZTimeMeasurement::SetNumberFormatter(const ZNumberFormatter& formatter)
{
    ZData::ZNumberFormatterChangedEventArgs args;
    // The old formatter has to be read before the base call replaces it. The event goes out last,
    // when the new one is in place.
    args.oldFormatter = GetNumberFormatter();
    args.newFormatter = formatter;
    ZIndependentMeasurement::SetNumberFormatter(formatter);
    RaiseNumberFormatterChanged(args);
}

// The master ------------------------------------------------------------------------------------

void ZTimeMeasurement::DetachFromMaster()
{
    // The handlers can be taken off only while GetMaster still answers, so the base, which ends
    // the tie, is called last. Without a master there is nothing to take off.
    if (ZIndependentMeasurement* master = GetMaster()) {
        master->NameChanged.RemoveDelegate(this, &ZTimeMeasurement::OnMasterNameChanged);
        master->UnitChanged.RemoveDelegate(this, &ZTimeMeasurement::OnMasterUnitChanged);
        master->NumberFormatterChanged.RemoveDelegate(
            this, &ZTimeMeasurement::OnMasterNumberFormatterChanged);
        master->NamingConventionChanged.RemoveDelegate(
            this, &ZTimeMeasurement::OnMasterNamingConventionChanged);
        master->ShowUnitsChanged.RemoveDelegate(this, &ZTimeMeasurement::OnMasterShowUnitsChanged);
    }
    ZIndependentMeasurement::DetachFromMaster();
}

void ZTimeMeasurement::OnMasterNameChanged(ZData::IDataSource*, ZData::ZNameChangedEventArgs& args)
{
    // The copy is taken silently; the master's record is announced as this axis's own.
    const bool copied = args.nameKind == ZData::ZNameChangedEventArgs::LongName ||
                        args.nameKind == ZData::ZNameChangedEventArgs::ShortName ||
                        args.nameKind == ZData::ZNameChangedEventArgs::SymbolName;
    if (copied) {
        // The handlers count on GetMaster being set, since they are subscribed only while there is
        // a master. All four names are copied, whichever one changed.
        const ZIndependentMeasurement* master = GetMaster();
        AssignNames(master->GetMeasurementName(), master->GetLongName(), master->GetShortName(),
                    master->GetSymbolName());
    }
    RaiseNameChanged(args);
}

void ZTimeMeasurement::OnMasterUnitChanged(ZData::IDataSource*, ZData::ZUnitChangedEventArgs& args)
{
    // Both units are read from the master, not from args, so the master must hold its new units
    // before it raises the event.
    SetBaseUnitField(GetMaster()->GetBaseUnit());
    SetDisplayUnitField(GetMaster()->GetUnit());
    RaiseUnitChanged(args);
}

void ZTimeMeasurement::OnMasterNumberFormatterChanged(ZData::IDataSource*,
                                                      ZData::ZNumberFormatterChangedEventArgs& args)
{
    // Assigned rather than set: SetNumberFormatter would raise an event of its own, and listeners
    // would hear of one change twice.
    AssignNumberFormatter(args.newFormatter);
    RaiseNumberFormatterChanged(args);
}

void ZTimeMeasurement::OnMasterNamingConventionChanged(ZData::IDataSource*,
                                                       ZData::ZNamingConventionEventArgs& args)
{
    RaiseNamingConventionChanged(args);
}

void ZTimeMeasurement::OnMasterShowUnitsChanged(ZData::IDataSource*,
                                                ZData::ZMeasurementShowUnitsArgs& args)
{
    RaiseShowUnitsChanged(args);
}

// Associations ------------------------------------------------------------------------------------

bool ZTimeMeasurement::IsWithMaster(const ZDataAssociation& association) const
{
    return GetMaster() && association.GetSourceId() == GetMaster()->GetEUID();
}

void ZTimeMeasurement::AssociateWithMasterIfUnassociated()
{
    if (GetMaster() && CountAssociations() == 0)
        AddAssociation(GetMaster()->GetDataToken());
}

void ZTimeMeasurement::OnAssociationAdded(ZDataAssociation&)
{
    // The association with the master only holds the place of a real one.
    if (GetMaster() && CountAssociations() == 1 && IsWithMaster(*GetAssociation(0)))
        RemoveAssociationAt(0, false);
}

void ZTimeMeasurement::OnAssociationRemoved(ZDataAssociation& association, bool keepEmpty)
{
    // The placeholder comes back when the last real association goes, unless the caller wants the
    // list left empty. The test on the removed association keeps the two hooks from working
    // against each other: taking the placeholder off must not put it back.
    if (GetMaster() && CountAssociations() == 0 && !IsWithMaster(association) && !keepEmpty)
        AddAssociation(GetMaster()->GetDataToken());
}

void ZTimeMeasurement::OnDataSetCreated(ZDataSet& set, qint32 groupNumber)
{
    if (!IsStandalone())
        return;
    // The identifier is tried before the run number, which several sets can share. A symbol is
    // handed out once and then erased, so a later set with the same number does not get it again.
    if (const auto byId = m_loadedSymbolsById.find(set.GetDataSetID());
        byId != m_loadedSymbolsById.end()) {
        set.SetDataSymbol(byId->second);
        m_loadedSymbolsById.erase(byId);
        return;
    }
    const auto found = m_loadedSymbols.find(groupNumber);
    if (found == m_loadedSymbols.end())
        return;
    set.SetDataSymbol(found->second);
    m_loadedSymbols.erase(found);
}

void ZTimeMeasurement::RaiseDataSetAdded(ZData::ZDataSetAddedEventArgs& args)
{
    if (args.dataSetId != kAutomaticDataSetId)
        ZIndependentMeasurement::RaiseDataSetAdded(args);
}

// Run control
// ---------------------------------------------------------------------------------------

void ZTimeMeasurement::ContinueRun(const QUuid& runId, qint32 recordingMode)
{
    ZIndependentMeasurement::ContinueRun(runId, recordingMode);
    // Read after the base call, which may change what is current. Evenly spaced times cannot show
    // the gap between two stretches of a run, so both sets are made explicit.
    if (ZDataSet* current = GetCurrentDataSet())
        ConvertToExplicit(*current);
    if (ZDataSet* automatic = GetDataSet(kAutomaticDataSetId))
        ConvertToExplicit(*automatic);
}

// Saved form
// ----------------------------------------------------------------------------------------

void ZTimeMeasurement::Save(QDomElement& element) const
{
    if (GetMaster())
        return;
    ZIndependentMeasurement::Save(element);
    QList<QUuid> ids;
    GetDataSetIds(ids, ZData::IDataMeasurement::kAllSets);
    std::sort(ids.begin(), ids.end());
    for (const QUuid& id : ids) {
        const ZDataSet* set = GetDataSet(id);
        // The constructor makes the automatic set anew, so it gets no entry here.
        if (!set || id == kAutomaticDataSetId || set->GetDataGroupKind() == kCalibrationRunGroup)
            continue;
        QDomElement child = element.ownerDocument().createElement(kDataSetAttributesElement);
        set->SaveGroupAndSymbol(child);
        child.setAttribute(kDataSetIdAttribute, id.toString());
        element.appendChild(child);
    }
}

void ZTimeMeasurement::Load(const QDomElement& element)
{
    ZIndependentMeasurement::Load(element);
    m_loadedSymbols.clear();
    m_loadedSymbolsById.clear();
    for (QDomElement child = element.firstChildElement(kDataSetAttributesElement); !child.isNull();
         child = child.nextSiblingElement(kDataSetAttributesElement)) {
        // A throwaway set without an owner reads the element; just its symbol and its group number
        // are used.
        ZDataSet attributes(nullptr);
        attributes.LoadGroupAndSymbol(child);
        // A set saved before it had a symbol gets one when first drawn, as it would have; making
        // one here would also move every later set on in the shared colour sequence.
        if (!child.firstChildElement(kDataSymbolElement).isNull() && !attributes.HasDataSymbol())
            continue;
        // A missing or malformed attribute gives a null QUuid, and the symbol is then filed by run
        // number. Of two elements with the same key the later one wins.
        const QUuid id(child.attribute(kDataSetIdAttribute));
        if (!id.isNull())
            m_loadedSymbolsById[id] = *attributes.GetDataSymbol();
        else
            m_loadedSymbols[attributes.GetDataGroupNumber()] = *attributes.GetDataSymbol();
    }
}
