// The controller's bookkeeping of runs: the colour each new run gets, the axis ranges and linear
// fits remembered per run, the deletion notices of the run legend, the known and unknown
// concentrations, the concentration calculations of Time-page runs and what goes with a
// deleted solution or time run.
#include "app/pages/controller/spectrometer_controller.h"

#include "app/core/page_interfaces.h"
#include "app/core/page_kinds.h"
#include "app/core/tab_spectrum.h"
#include "calculator/expressions/calc_manager.h"
#include "calculator/parser/expression_access.h"
#include "calculator/parser/parser_interfaces.h"
#include "calculator/parser/scope_container_interface.h"
#include "calculator/parser/transaction_info.h"
#include "data/measurements/user_entered_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_source.h"
#include "data/repository/parameter_manager.h"
#include "datasheets/datasheet_strings.h"
#include "experiment/control/experiment_control.h"
#include "foundation/data_source_types.h"
#include "foundation/data_symbol.h"
#include "foundation/data_value.h"
#include "foundation/number_formatter.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "foundation/unit_codes.h"

#include <QDebug>

#include <cmath>
#include <memory>

namespace {

// AssignRunColor walks these 24 opaque colours in order and starts over after the last, so their
// order decides which colours successive runs get. An index kept elsewhere means a place in this
// table, so moving an entry changes the colour that index stands for.
constexpr QRgb kRunPalette[SpectrometerController::RunPaletteSize] = {
    0xFF5F3F80, 0xFF508080, 0xFF805F3F, 0xFFB00000, 0xFF60B000, 0xFFB04000, 0xFF0055FF, 0xFFB08000,
    0xFF800050, 0xFF00B07B, 0xFFD07300, 0xFF7457B1, 0xFF00AAFF, 0xFF700000, 0xFF82B58F, 0xFF240080,
    0xFFB0B000, 0xFF009CB0, 0xFF800080, 0xFF607000, 0xFF004080, 0xFF704000, 0xFFAAAAFF, 0xFFD5A6A2};

// The calculator's scope of the user's calculations.
constexpr int kCalculationScope = 1;

// An index a document may carry brought into the palette, negative ones too.
int PaletteIndex(int index)
{
    // The remainder takes the sign of the dividend, so a negative index needs the second step:
    // with 24 colours, -1 leaves -1 and becomes 23, while 25 leaves 1 and is used as it is.
    const int reduced = index % SpectrometerController::RunPaletteSize;
    return reduced < 0 ? reduced + SpectrometerController::RunPaletteSize : reduced;
}

} // namespace

// Unlike PaletteIndex this does not wrap: an index below 0 or past the end gives opaque black
// instead of a palette colour.
QRgb SpectrometerController::RunPaletteColor(int index)
{
    if (index < 0 || index >= RunPaletteSize)
        return qRgb(0, 0, 0);
    return kRunPalette[index];
}

// Works out which source ids the current page and tab record into, and colours the data set only
// when its source is one of them. The palette position moves on only when a colour is really
// given, so refused calls leave no gaps in the sequence. While a document is opening nothing is
// coloured, so the symbols being loaded and the position stay untouched here.
void SpectrometerController::AssignRunColor(ZData::IDataSource* source, ZData::IDataInfo* dataSet,
                                            SpectrometerTypes::MeasurementType legendType,
                                            int legendMode)
{
    if (IsOpening() || !source || !dataSet)
        return;
    // At most one of the two ids is filled in below. The other stays null, which is why a null
    // source id has to be refused before the comparison further down.
    QUuid first;
    QUuid second;
    const PageKind& kind = PageKind::Of(m_currentPage);
    // On an absorbance tab the tab alone decides, and neither the legend's type nor its mode is
    // looked at. The light source case comes next because it depends on the legend mode and must
    // win over the general fluorescence case.
    if (TabSpectrum::Of(m_currentTab).IsAbsorbance()) {
        first = kind.RecordsSolutionRuns() ? m_absorbanceSpectrumID : m_absorbanceID;
    } else if (kind.RecordsLightSources() && legendMode == SpectrometerTypes::LightSourceRunType) {
        second = m_intensitySpectrumID;
    } else {
        // Only a legend of the current fluorescence tab's runs colours them; a legend of
        // neither fluorescence stands for no tab.
        const int legendTab = TabSpectrum::TabOfMeasurementType(legendType);
        const bool fluorescenceLegend = TabSpectrum::Of(legendTab).IsFluorescence();
        // A legend of the other fluorescence tab fails this test, which leaves both ids null, and
        // the method then returns without using up a colour.
        if ((fluorescenceLegend ? legendTab : int(SpectrometerTypes::NoTab)) == m_currentTab)
            second = kind.RecordsValues() ? m_intensityID : m_intensitySpectrumID;
    }
    const QUuid id = source->GetEUID();
    if (id.isNull() || (id != first && id != second))
        return;
    const ZDataSymbol* current = dataSet->GetDataSymbol();
    // The existing symbol is copied so that only its colour changes and whatever else it holds
    // survives. A data set without a symbol starts from a default one.
    ZDataSymbol symbol = current ? *current : ZDataSymbol();
    // The position is reduced before use because it may lie outside the palette, and it is stored
    // back already wrapped. With 24 colours, position 23 gives the last entry and leaves 0 for the
    // next run.
    const int index = PaletteIndex(m_nextRunColorIndex);
    m_nextRunColorIndex = (index + 1) % RunPaletteSize;
    symbol.SetColor(kRunPalette[index]);
    dataSet->SetDataSymbol(symbol);
}

// Handles solution runs and light source runs. Any other legend mode returns before the experiment
// is marked as modified.
void SpectrometerController::OnRunDataSetDeleted(ZData::IDataSource* source,
                                                 ZData::IDataInfo* dataSet, int legendMode)
{
    Q_UNUSED(source);
    if (!dataSet)
        return;
    // The data group number of a run's data set is its run number, the same key that the pending
    // deletions and the per-run maps use.
    const ZData::ZRunNumber run = ZData::ZRunNumber(dataSet->GetDataGroupNumber());
    if (legendMode == SpectrometerTypes::SolutionRunType) {
        // The signal goes out before the companion data are deleted, so a directly connected
        // receiver still finds the concentration sets and calculations of the run.
        // CompleteSolutionRunDeletion then removes what PrepareSolutionRunDeletion noted for this
        // run.
        emit SignalSolutionRunDeleted(dataSet->GetDataSetID(), run);
        CompleteSolutionRunDeletion(run);
    } else if (legendMode == SpectrometerTypes::LightSourceRunType) {
        emit SignalSourceRunDeleted(dataSet->GetDataSetID(), run);
    } else {
        return;
    }
    m_experimentModified = true;
}

// ---- per-run memory of the graphs ----

void SpectrometerController::SetLinearFitShown(ZData::ZRunNumber run, bool shown)
{
    m_linearFitShownMap[run] = shown;
}

bool SpectrometerController::IsLinearFitShown(ZData::ZRunNumber run)
{
    // Looking up with a default does not add an entry, so asking about a run leaves the map as it
    // was. A run that was never set counts as not shown.
    return m_linearFitShownMap.value(run, false);
}

// Slot 0 writes the first group of fields, and any other number writes the second. The source id
// is stored together with its ranges, because GetGraphAxisScales finds a slot by that id.
void SpectrometerController::GraphAxisScales::SetSlot(int slot, const QUuid& source, double xMin,
                                                      double xMax, double yMin, double yMax)
{
    (slot == 0 ? dataSource1 : dataSource2) = source;
    (slot == 0 ? xMin1 : xMin2) = xMin;
    (slot == 0 ? xMax1 : xMax2) = xMax;
    (slot == 0 ? yMin1 : yMin2) = yMin;
    (slot == 0 ? yMax1 : yMax2) = yMax;
}

void SpectrometerController::GraphAxisScales::GetSlot(int slot, double& xMin, double& xMax,
                                                      double& yMin, double& yMax) const
{
    xMin = slot == 0 ? xMin1 : xMin2;
    xMax = slot == 0 ? xMax1 : xMax2;
    yMin = slot == 0 ? yMin1 : yMin2;
    yMax = slot == 0 ? yMax1 : yMax2;
}

// Remembers axis ranges for solution runs only, for at most two sources per run. If A comes first
// it takes slot 0, B then takes slot 1, and a third source C is refused with false. A later call
// for A or B overwrites its own slot.
bool SpectrometerController::SetGraphAxisScales(ZData::ZRunNumber run, const QUuid& sourceId,
                                                double xMin, double xMax, double yMin, double yMax)
{
    // The run type must be readable as well as right: a run whose parameter cannot be read is
    // refused just like one of another kind. This happens before the map is touched, so a refused
    // run leaves no empty entry behind.
    int runType = -1;
    if (run == 0 || sourceId.isNull() || !ReadInt(run, SpecRunTypeParam, runType) ||
        runType != SpectrometerTypes::SolutionRunType)
        return false;
    // A new entry takes the first slot; the second stays empty until another source comes.
    auto found = m_graphAxisScalesMap.find(run);
    int slot = 0;
    if (found == m_graphAxisScalesMap.end()) {
        found = m_graphAxisScalesMap.insert(run, GraphAxisScales());
    } else if (found->Source(0) != sourceId) {
        if (found->Source(1) != sourceId && !found->Source(1).isNull())
            return false;
        slot = 1;
    }
    found->SetSlot(slot, sourceId, xMin, xMax, yMin, yMax);
    return true;
}

// Returns false and leaves the four ranges unchanged when nothing is remembered, so callers can
// fill them with defaults first. A null id is refused because an unused slot holds a null source
// and would otherwise match it.
bool SpectrometerController::GetGraphAxisScales(ZData::ZRunNumber run, const QUuid& sourceId,
                                                double& xMin, double& xMax, double& yMin,
                                                double& yMax)
{
    const auto found = m_graphAxisScalesMap.constFind(run);
    if (found == m_graphAxisScalesMap.constEnd() || sourceId.isNull())
        return false;
    for (int slot : {0, 1}) {
        if (found->Source(slot) == sourceId) {
            found->GetSlot(slot, xMin, xMax, yMin, yMax);
            return true;
        }
    }
    return false;
}

// ---- concentration data: the known and unknown concentrations of each solution's group ----

namespace {

constexpr int kRunsCalculationSetNumber = 1;
// The data group of the standards that belong to the experiment itself and to no solution. Callers
// of CreateConcentrationSet ask for it with group 0, while lookups with FindDataSetInfo need this
// number itself.
constexpr int kRunsNewExperimentGroup = 10000;
constexpr int kRunsConcentrationUnitType = 86;
constexpr int kRunsConcentrationDecimals = 3;

// Gives null when there is no repository, when the id is null, when nothing is found, or when the
// measurement is not a user-entered one. The cast carries a null through, so callers need only one
// check.
ZData::IUserEnteredDataMeasurement* FindUserEntered(const QUuid& id)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository || id.isNull())
        return nullptr;
    return dynamic_cast<ZData::IUserEnteredDataMeasurement*>(repository->FindMeasurement(id));
}

QString MolarUnitName()
{
    return ZDatasheetStrings::Instance().UnitName(UnitCode::MolesPerLitre);
}

// Concentrations and the readings they come from are shown with three fixed decimals.
void RunsGiveConcentrationDecimals(ZData::IDataSource* source)
{
    // The formatter is a copy, so it has to be set back for the change to take effect. Starting
    // from the source's own formatter keeps its other settings. The source must not be null, and
    // the callers check that.
    ZNumberFormatter formatter = source->GetNumberFormatter();
    formatter.SetOutputFormatMode(ZNumberFormatter::FixedDecimalsMode);
    formatter.SetFixedDecimals(kRunsConcentrationDecimals);
    source->SetNumberFormatter(formatter);
}

} // namespace

// Gives known concentrations, unknown concentrations and calculations the same symbol, decimals
// and custom unit. Returns false only when the source cannot be found, and nothing has been
// changed then.
bool SpectrometerController::ConfigureConcentrationSource(const QUuid& id, const QString& name,
                                                          const QString& unitText)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    ZData::IDataSource* source = repository && !id.isNull() ? repository->FindDataSource(id)
                                                            : nullptr;
    if (!source)
        return false;
    // An empty name means that the long name must stay. CreateConcentrationCalculation relies on
    // this, since the long name is what identifies the calculator's line.
    if (!name.isEmpty())
        source->SetLongName(name);
    // Headings and captions name the data by the short name; a calculation's long name is the
    // calculator's name of its line.
    source->SetShortName(
        ZResourceManager::GetString(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME));
    RunsGiveConcentrationDecimals(source);
    source->SetSymbolName(ZResourceManager::GetString(STR__DATA_SOURCE_KNOWN_CONCENTRATION_SYMBOL_NAME));
    source->SetGenericTypeWithCustomUnit(kRunsConcentrationUnitType, unitText, 0);
    return true;
}

// Returns a null id when there is no repository or when the new measurement cannot be found again
// to be configured, so a caller never keeps the id of an unconfigured source.
QUuid SpectrometerController::MakeConcentrationSource(int nameId, const QString& unitText)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository)
        return QUuid();
    const QString name = ZResourceManager::GetString(nameId);
    ZDataToken token;
    repository->CreateUserEnteredDataMeasurement(token, name, 1, 0);
    return ConfigureConcentrationSource(token.EUID(), name, unitText) ? token.EUID() : QUuid();
}

// With labelOnly the answer is the unit the known concentrations show now. Without it, the answer
// is the text of their custom unit choice, whichever unit is selected. When there is no known
// measurement or no custom choice, moles per litre is used, which also gives the first source its
// unit.
QString SpectrometerController::GetConcentrationUnitText(bool labelOnly) const
{
    ZData::IDataMeasurement* known = FindMeasurement(m_concentrationID);
    if (!known)
        return MolarUnitName();
    if (labelOnly)
        return known->GetUnitName();
    QList<QPair<qint32, QString>> choices;
    known->GetUnitChoices(choices);
    for (const auto& choice : qAsConst(choices)) {
        if (choice.first == UnitCode::Custom)
            return choice.second;
    }
    return MolarUnitName();
}

// Accepts a null measurement, so callers can pass the result of FindUserEntered unchecked. The
// creation call reports through the set id: if it stays null, creation has failed and false is
// returned.
bool SpectrometerController::CreateConcentrationSet(ZData::IUserEnteredDataMeasurement* measurement,
                                                    int group, QUuid& set)
{
    set = QUuid();
    if (!measurement)
        return false;
    measurement->CreateRunDataSet(set, QStringLiteral("ConcSet%1"),
                                  group == 0 ? kRunsNewExperimentGroup : group);
    if (set.isNull())
        return false;
    // Only the sets of solutions are watched here for edits that mark the experiment as modified.
    // The experiment's own set, asked for with group 0, gets no such delegate from this method.
    if (group != 0) {
        ZData::IDataInfo* info = measurement->GetDataSetInfo(set);
        if (ZData::IDataRead* read = info ? info->AsDataRead() : nullptr)
            read->DataChanged.AddDelegate(this, &SpectrometerController::OnConcentrationSetChanged);
    }
    return true;
}

void SpectrometerController::OnConcentrationSetChanged(ZData::IDataRead*,
                                                       ZData::ZDataChangedEventArgs&)
{
    m_experimentModified = true;
}

// Creates the known concentration source on first use, then adds a set for the group and fills it
// with the experiment's standards or with default rows. Returns a null id on failure, with the
// group number left at 0. For group 0 the reported number is the one the set really has, not 0.
QUuid SpectrometerController::CreateConcentrationDataSet(int group, int* groupNumber)
{
    if (groupNumber)
        *groupNumber = 0;
    // The source is made once and then shared by the sets of all groups. If making it fails the id
    // stays null, so the next call tries again.
    if (m_concentrationID.isNull())
        m_concentrationID = MakeConcentrationSource(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME,
                                                    GetConcentrationUnitText(false));
    ZData::IUserEnteredDataMeasurement* measurement = FindUserEntered(m_concentrationID);
    if (!measurement)
        return QUuid();
    measurement->UnitChanged.AddDelegate(this, &SpectrometerController::OnConcentrationUnitChanged);
    QUuid set;
    if (!CreateConcentrationSet(measurement, group, set))
        return QUuid();
    // A solution's standards start as those the tables showed while it was not there, so that
    // concentrations typed before it was recorded stay in force.
    if (group == 0 || !CopyExperimentStandards(*measurement, set)) {
        // The default standards are four rows: positions 1 to 4 with concentrations 0.2, 0.4, 0.6
        // and 0.8. They are used for the experiment's own set, and for a solution when there are
        // no experiment standards to copy.
        if (ZData::IDataEdit* edit = measurement->GetDataSetEdit(set)) {
            for (int row = 0; row < 4; ++row)
                edit->SetValue(quint32(row), ZDataValue(double(row + 1)),
                               ZDataValue(0.2 * double(row + 1)));
        }
    }
    ZData::IDataInfo* info = measurement->GetDataSetInfo(set);
    // Marks the solution's set as not yet shown in the table. TableTakesConcentrations uses the
    // mark to refresh the copy once, when the table first switches to the set. The experiment's
    // own set is the origin of the copy and needs no mark.
    if (info && group != 0)
        m_unshownConcentrationGroups.insert(int(info->GetDataGroupNumber()));
    if (info && groupNumber)
        *groupNumber = int(info->GetDataGroupNumber());
    return set;
}

// Replaces the rows of the target with those of the experiment's own set. Returns false without
// touching the target when there is no such set, when the target is that set itself, or when
// either side cannot be accessed. The caller then falls back on the default rows.
bool SpectrometerController::CopyExperimentStandards(
    ZData::IUserEnteredDataMeasurement& measurement, const QUuid& target)
{
    ZData::IDataInfo* source =
        measurement.FindDataSetInfo(DataGroup::UserEnteredData, kRunsNewExperimentGroup);
    if (!source || source->GetDataSetID() == target)
        return false;
    ZData::IDataRead* read = measurement.GetDataSetRead(source->GetDataSetID());
    ZData::IDataEdit* edit = measurement.GetDataSetEdit(target);
    if (!read || !edit)
        return false;
    // Row by row: an emptied row reads as no value and stays empty.
    const quint32 count = read->GetCount();
    QVector<ZDataValue> xs(static_cast<int>(count));
    QVector<ZDataValue> ys(static_cast<int>(count));
    for (quint32 row = 0; row < count; ++row) {
        // A row without a readable position gets its place counted from 1, so row index 2 becomes
        // position 3 and the row keeps its order.
        if (read->GetIndependentValue(row, xs[int(row)]) != ZData::NoError)
            xs[int(row)] = ZDataValue(double(row + 1));
        read->GetValue(row, ys[int(row)]);
    }
    // The target is cleared first so that no surplus rows stay: copying two standards over the
    // four default rows must leave two rows, not two new and two old ones.
    edit->DeleteAll();
    for (quint32 row = 0; row < count; ++row)
        edit->SetValue(row, xs[int(row)], ys[int(row)]);
    return true;
}

// Handles the moment when the table changes from one set to another. If a solution's set is shown
// for the first time and the table was showing the experiment's own standards, these are copied
// again, so the numbers on screen do not jump back to an older copy.
void SpectrometerController::TableTakesConcentrations(const ZDataToken& shown,
                                                      const ZDataToken& next)
{
    if (m_concentrationID.isNull() || next.EUID() != m_concentrationID)
        return;
    ZData::IUserEnteredDataMeasurement* measurement = FindUserEntered(m_concentrationID);
    ZData::IDataInfo* set = measurement ? measurement->GetDataSetInfo(next.DataSetID()) : nullptr;
    // Removing the mark is also the test for it, so this passes at most once for each marking.
    // Later visits to the same set return here, and values the user has since typed for that
    // solution are not overwritten.
    if (!set || !m_unshownConcentrationGroups.remove(int(set->GetDataGroupNumber())))
        return;
    // What was typed into the experiment's own standards after the solution's set was made is
    // still what the table showed until now.
    ZData::IDataInfo* experiment =
        measurement->FindDataSetInfo(DataGroup::UserEnteredData, kRunsNewExperimentGroup);
    if (experiment && shown.EUID() == m_concentrationID &&
        shown.DataSetID() == experiment->GetDataSetID())
        CopyExperimentStandards(*measurement, next.DataSetID());
}

// Creates the source for unknown concentrations on first use, in the unit the known ones currently
// show, and adds a set for the group. Later unit changes reach it through
// OnConcentrationUnitChanged.
QUuid SpectrometerController::CreateUnknownConcentrationSet(int group)
{
    if (m_unknownConcentrationID.isNull()) {
        m_unknownConcentrationID =
            MakeConcentrationSource(STR_DATA_SOURCE_UNKNOWN_CONCENTRATION_LONG_NAME,
                                    GetConcentrationUnitText(/*labelOnly*/ true));
    }
    ZData::IUserEnteredDataMeasurement* measurement = FindUserEntered(m_unknownConcentrationID);
    QUuid set;
    if (!CreateConcentrationSet(measurement, group, set))
        return QUuid();
    // The set starts with one row at position 1 whose concentration is empty, so there is a row to
    // fill in but no made-up value.
    if (ZData::IDataEdit* edit = measurement->GetDataSetEdit(set))
        edit->SetValue(0, ZDataValue(1.0), ZDataValue());
    return set;
}

// Does nothing when the measurement or the set of that group is not found. The group is taken
// literally here: 0 is not translated to the experiment's own group as it is on creation.
void SpectrometerController::DeleteConcentrationSet(const QUuid& measurementId, int group)
{
    ZData::IUserEnteredDataMeasurement* measurement = FindUserEntered(measurementId);
    ZData::IDataInfo* set =
        measurement ? measurement->FindDataSetInfo(DataGroup::UserEnteredData, group) : nullptr;
    if (!set)
        return;
    // Only sets of known concentrations are marked as unshown, so only their deletion has to drop
    // the mark. Otherwise it would outlive the set it belongs to.
    if (measurementId == m_concentrationID)
        m_unshownConcentrationGroups.remove(group);
    measurement->DeleteUserDataSet(set->GetDataSetID(), false);
}

// The known concentrations lead: when their unit changes, the unknown ones and the calculations of
// every solution take the same unit name, so tables and graphs stay comparable. New calculations
// read the current unit when they are created and need no call from here.
void SpectrometerController::OnConcentrationUnitChanged(ZData::IDataSource* source,
                                                        ZData::ZUnitChangedEventArgs&)
{
    if (source && !m_concentrationID.isNull() && source->GetEUID() == m_concentrationID) {
        const QString unit = source->GetUnitName();
        ZDataRepository* repository = ZDataRepository::Instance();
        // Null ids and sources that cannot be found are skipped, so a calculation that is gone
        // does not stop the others from getting the unit.
        auto give = [&](const QUuid& id) {
            ZData::IDataSource* target =
                repository && !id.isNull() ? repository->FindDataSource(id) : nullptr;
            if (target)
                target->SetCustomUnit(unit, 0);
        };
        give(m_unknownConcentrationID);
        for (const SolutionRunInfo& info : qAsConst(m_solutionRunInfoMap)) {
            for (const QUuid& calculation : info.calculations)
                give(calculation);
        }
    }
    m_experimentModified = true;
}

// ---- concentration calculations ----

void SpectrometerController::GiveCalculationDisplayName(const QUuid& calculation)
{
    // The short name is what graph captions and exported headings show of a calculation; the
    // calculator does not read it.
    ZDataRepository* repository = ZDataRepository::Instance();
    if (ZData::IDataSource* source =
            repository && !calculation.isNull() ? repository->FindDataSource(calculation) : nullptr)
        source->SetShortName(
            ZResourceManager::GetString(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME));
}

// Builds the name of the calculation's line from both runs. Solution number 2 with analysis number
// -3 gives ConcCalcForSoln2Run_3. If the analysis run has no number and its run number is 57, the
// ending is Run_57.
QString SpectrometerController::ConcentrationCalculationName(ZData::ZRunNumber solutionRun,
                                                             ZData::ZRunNumber analysisRun) const
{
    // A run without its number within its kind is told by its run number, negated. The
    // calculator's names take no "-", so the sign is written "_" to keep the name a name.
    auto part = [this](ZData::ZRunNumber run) {
        int number = 0;
        // The number is widened to 64 bits before it is negated, because the smallest 32-bit value
        // has no positive counterpart in its own type.
        if (ReadInt(run, SpecRunNumParam, number))
            return number < 0 ? QStringLiteral("_") + QString::number(-qint64(number))
                              : QString::number(number);
        return run == 0 ? QStringLiteral("0") : QStringLiteral("_") + QString::number(run);
    };
    return QStringLiteral("ConcCalcForSoln") + part(solutionRun) + QStringLiteral("Run") +
           part(analysisRun);
}

// Turns the standard line, reading = slope * concentration + intercept, round to give the
// concentration. With slope 0.25 and intercept 0.1 the text has the form (reading - 0.1) / 0.25,
// so a reading of 0.6 gives 2. The reading is a reference to the analysis run's own values, from
// the absorbance or the intensity source.
QString SpectrometerController::BuildConcentrationExpression(double slope, double intercept,
                                                             ZData::ZRunNumber analysisRun,
                                                             bool absorbance) const
{
    ZData::IDataParameterControl* parameters = Parameters();
    const QUuid runId = parameters ? parameters->GetRunId(analysisRun) : QUuid();
    const QUuid source = absorbance ? m_absorbanceID : m_intensityID;
    // The reference is the source id and the run id between two equal control characters, with
    // another control character separating them. The calculator parses this text, so the order and
    // the separators must stay exactly as they are.
    const QString reference = QStringLiteral("[") + QChar(0x1A) + source.toString() +
                              QChar(0x1D) + runId.toString() + QChar(0x1A) + QStringLiteral("]");
    auto number = [](double x) { return ZNumberFormatter::FormatNumber(x, true, 12, false, false); };
    // The brackets are needed because division binds more tightly than subtraction: without them
    // only the intercept would be divided by the slope. A zero intercept leaves out both the
    // subtraction and the brackets.
    QString term = intercept != 0.0
                       ? QStringLiteral("(") + reference + QStringLiteral(" - ") + number(intercept) +
                             QStringLiteral(")")
                       : reference;
    // A flat line has no inverse; a tiny slope keeps the text a valid division.
    return term + QStringLiteral(" / ") + number(slope == 0.0 ? 0.0001 : slope);
}

// Writes a new line into the calculator for one analysis run, finds the source that line produced,
// gives it the concentration unit and names, and records it under the solution. Returns a null id
// if the calculator is not available or does not accept the line, and no calculation is recorded
// then.
QUuid SpectrometerController::CreateConcentrationCalculation(ZData::ZRunNumber solutionRun,
                                                             ZData::ZRunNumber analysisRun)
{
    // This lookup adds an entry when the solution has none, so a solution without standards yet is
    // calculated with the default slope and intercept. When the fit or the user sets a line later,
    // UpdateConcentrationCalculations rewrites the text.
    SolutionRunInfo& info = m_solutionRunInfoMap[solutionRun];
    int measType = 0;
    const bool absorbance = GetRunMeasType(solutionRun, measType) &&
                            measType == SpectrometerTypes::AbsorbanceSpectrum;
    ZCalcParserLib::ICalculationManager* manager = ZCalcManager::GetInstance();
    ZCalcParserLib::ICalculationParser* parser = manager ? manager->AsParser() : nullptr;
    ZCalcParserLib::ICalculationScopeContainer* scope =
        manager ? manager->GetScopeContainer(kCalculationScope) : nullptr;
    if (!parser || !scope)
        return QUuid();
    const QString text =
        ConcentrationCalculationName(solutionRun, analysisRun) + QStringLiteral("=") +
        BuildConcentrationExpression(info.slope, info.intercept, analysisRun, absorbance);
    // The index -1 names no existing line, unlike in UpdateConcentrationCalculations, which passes
    // the index of the line to rewrite. A negative result means that no line was stored.
    const int index = parser->ParseAndSet(text, kCalculationScope, -1, false, QUuid(), nullptr);
    ZCalcParserLib::ICalculationExpressionAccess* stored =
        index >= 0 ? scope->GetExpressionAccess(index) : nullptr;
    if (!stored)
        return QUuid();
    const QUuid result = stored->Identity();
    if (result.isNull())
        return result;
    // Concentration over time is shown like the known concentrations, in their unit. The
    // calculation keeps its own long name: it is the calculator's name of the line, and one name
    // shared by the lines of every Time run would leave all but one of them undefined.
    ConfigureConcentrationSource(result, QString(), GetConcentrationUnitText(/*labelOnly*/ true));
    GiveCalculationDisplayName(result);
    // From here on the calculation takes part in slope updates, unit changes, renaming and
    // deletion, all of which find it through this map.
    info.calculations[analysisRun] = result;
    // Its values are labelled in the legend, the captions and the export by the run's name.
    ZData::IDataMeasurement* calculated = FindMeasurement(result);
    if (ZData::IDataInfo* set = calculated ? calculated->FindDataSetInfo(DataGroup::MixedDataCalculation,
                                                                         kRunsCalculationSetNumber)
                                           : nullptr)
        set->SetName(ReadRunName(analysisRun));
    m_experimentModified = true;
    return result;
}

// Rewrites the text of each calculation of the solution with the slope and intercept now in the
// map, so the caller must store the new line first. All lines are parsed with the same transaction
// object, which is released when the method returns.
void SpectrometerController::UpdateConcentrationCalculations(ZData::ZRunNumber solutionRun)
{
    const auto found = m_solutionRunInfoMap.constFind(solutionRun);
    ZCalcParserLib::ICalculationManager* manager = ZCalcManager::GetInstance();
    if (found == m_solutionRunInfoMap.constEnd() || !manager)
        return;
    ZCalcParserLib::ICalculationParser* parser = manager->AsParser();
    ZCalcParserLib::ICalculationScopeContainer* scope = manager->GetScopeContainer(kCalculationScope);
    std::unique_ptr<ZCalcTransactionInfo> transaction(manager->CreateTransactionInfo(0));
    if (!parser || !scope || !transaction)
        return;
    int measType = 0;
    const bool absorbance = GetRunMeasType(solutionRun, measType) &&
                            measType == SpectrometerTypes::AbsorbanceSpectrum;
    ZDataRepository* repository = ZDataRepository::Instance();
    for (auto it = found->calculations.constBegin(); it != found->calculations.constEnd(); ++it) {
        // The map holds source ids, not line positions, so the position is looked up anew for each
        // calculation. One whose line or source cannot be found is skipped, and the rest are still
        // updated.
        const int index = scope->IndexOfSource(it.value());
        ZCalcParserLib::ICalculationExpressionAccess* line =
            index >= 0 ? scope->GetExpressionAccess(index) : nullptr;
        if (!line || !repository || !repository->FindDataSource(it.value()))
            continue;
        // The line keeps its name, whatever the user renamed it to: other lines may use it.
        const QString text =
            line->GetName(false) + QStringLiteral("=") +
            BuildConcentrationExpression(found->slope, found->intercept, it.key(), absorbance);
        // The existing index and source id are passed on, so the text goes to the line already
        // there and the id held in the map keeps its meaning.
        parser->ParseAndSet(text, kCalculationScope, index, true, it.value(), transaction.get());
    }
}

// The run's name is copied into the calculation's data set when it is created, so a later change
// of run names shows there only after this has run. Calculations without a data set are passed
// over.
void SpectrometerController::RenameConcentrationCalculations()
{
    for (auto solution = m_solutionRunInfoMap.constBegin();
         solution != m_solutionRunInfoMap.constEnd(); ++solution) {
        for (auto it = solution->calculations.constBegin(); it != solution->calculations.constEnd();
             ++it) {
            if (ZData::IDataInfo* set = GetCalculationDataSet(solution.key(), it.key()))
                set->SetName(ReadRunName(it.key()));
        }
    }
}

// Sets the three decimals in two passes: first on the page's own sources, skipping ids that are
// null or not found, then on every source of a calculation type in the repository. The second pass
// is not limited to concentration calculations, so the user's other calculations get the same
// format.
void SpectrometerController::ApplyConcentrationNumberFormats()
{
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository)
        return;
    for (const QUuid& id :
         {m_concentrationID, m_unknownConcentrationID, m_intensitySpectrumID,
          m_absorbanceSpectrumID, m_transmittanceSpectrumID, m_intensityID, m_absorbanceID,
          m_transmittanceID, m_intensityAbsorbanceID, m_unknownAbsorbanceID,
          m_unknownTransmittanceID}) {
        if (ZData::IDataSource* source = id.isNull() ? nullptr : repository->FindDataSource(id))
            RunsGiveConcentrationDecimals(source);
    }
    for (ZDataSource* source : repository->GetSources()) {
        if (!source || !IsCalculationSourceType(source->GetSourceType()))
            continue;
        if (ZData::IDataSource* calculation = repository->FindDataSource(source->GetEUID()))
            RunsGiveConcentrationDecimals(calculation);
    }
}

// A slope of exactly 0 passes because BuildConcentrationExpression replaces it with 0.0001. A
// slope of 1e-13 is refused, since dividing by it would blow the readings up, and so is an
// intercept of 2e12. The limits themselves are still accepted.
bool IsUsableLine(double slope, double intercept)
{
    // Concentrations are computed as "(A - b) / m" with both written in the calculation's text:
    // what no number can be written as, or divides to nothing usable, is no line.
    constexpr double largest = 1e12;
    constexpr double flattest = 1e-12;
    return std::isfinite(slope) && std::isfinite(intercept) && std::abs(slope) <= largest &&
           std::abs(intercept) <= largest && (slope == 0.0 || std::abs(slope) >= flattest);
}

// The one entry point for a new standard line, whether fitted or typed. An unusable line is logged
// and dropped, and the previous one stays in force. A run without an entry gets one, with no
// calculations in it yet, so there is nothing to rewrite in that case.
void SpectrometerController::SetSolutionRunSlopeAndIntercept(
    SolutionRunNumber run, double slope, double intercept,
    SpectrometerTypes::SlopeInterceptSource source)
{
    if (!IsUsableLine(slope, intercept)) {
        qWarning().noquote() << QStringLiteral("Slope %1 and intercept %2 refused for solution %3")
                                    .arg(slope)
                                    .arg(intercept)
                                    .arg(run);
        return;
    }
    auto found = m_solutionRunInfoMap.find(run);
    if (found != m_solutionRunInfoMap.end()) {
        // The same line from another source is no change: the calculations stay as they are.
        if (found->slope == slope && found->intercept == intercept)
            return;
        found->slope = slope;
        found->intercept = intercept;
        found->source = source;
        // The calculations are rewritten from the values just stored, and before the signal is
        // sent, so a directly connected receiver meets texts that already match the new line.
        UpdateConcentrationCalculations(run);
    } else {
        SolutionRunInfo info;
        info.slope = slope;
        info.intercept = intercept;
        info.source = source;
        m_solutionRunInfoMap.insert(run, info);
    }
    emit SignalSolutionRunSlopeAndInterceptChanged(run, slope, intercept, source);
}

void SpectrometerController::DropSolutionRunFitLine(SolutionRunNumber run)
{
    // Only a line the fit gave goes: one typed by the user stands whatever the standards give,
    // and a run without an entry has the default line already.
    const auto found = m_solutionRunInfoMap.find(run);
    if (found == m_solutionRunInfoMap.end() ||
        found->source != SpectrometerTypes::SlopeInterceptFromFit)
        return;
    // A default-made entry supplies the values, so a dropped fit ends up with the same line as a
    // solution that never had one. Only slope, intercept and source are reset: the calculations
    // stay in the map and are rewritten with the default line.
    const SolutionRunInfo defaults;
    found->slope = defaults.slope;
    found->intercept = defaults.intercept;
    found->source = SpectrometerTypes::NoSlopeIntercept;
    UpdateConcentrationCalculations(run);
    emit SignalSolutionRunSlopeAndInterceptChanged(run, found->slope, found->intercept,
                                                   SpectrometerTypes::NoSlopeIntercept);
}

// Returns false for a run without an entry and leaves the three outputs unchanged, so the caller
// has to supply the default line itself.
bool SpectrometerController::GetSolutionRunSlopeAndIntercept(
    SolutionRunNumber run, double& slope, double& intercept,
    SpectrometerTypes::SlopeInterceptSource& source)
{
    const auto found = m_solutionRunInfoMap.constFind(run);
    if (found == m_solutionRunInfoMap.constEnd())
        return false;
    slope = found->slope;
    intercept = found->intercept;
    source = static_cast<SpectrometerTypes::SlopeInterceptSource>(found->source);
    return true;
}

// True means that the solution has an entry, not that it has analysis runs. With no calculations
// the lists are returned as they were passed in, without being cleared, so callers should pass
// empty ones.
bool SpectrometerController::GetAnalysisRuns(SolutionRunNumber run,
                                             QVector<ZData::ZRunNumber>& runs, QList<QUuid>& runIds)
{
    const auto found = m_solutionRunInfoMap.constFind(run);
    if (found == m_solutionRunInfoMap.constEnd())
        return false;
    if (found->calculations.isEmpty())
        return true;
    runs.clear();
    runIds.clear();
    ZData::IDataParameterControl* parameters = Parameters();
    for (auto it = found->calculations.constBegin(); it != found->calculations.constEnd(); ++it) {
        runs.append(it.key());
        // An id is appended even when the parameters are not available, as a null one, so that the
        // two lists keep the same length and the same index means the same run.
        runIds.append(parameters ? parameters->GetRunId(it.key()) : QUuid());
    }
    return true;
}

// Searches backwards from a calculation's source id to its analysis run by going through all
// solutions and stopping at the first match. Both outputs are set only when true is returned.
bool SpectrometerController::FindConcentrationCalculation(const QUuid& calculationId,
                                                          ZData::ZRunNumber& analysisRun,
                                                          QUuid& runId)
{
    for (const SolutionRunInfo& info : m_solutionRunInfoMap) {
        for (auto it = info.calculations.constBegin(); it != info.calculations.constEnd(); ++it) {
            if (it.value() != calculationId)
                continue;
            analysisRun = it.key();
            ZData::IDataParameterControl* parameters = Parameters();
            runId = parameters ? parameters->GetRunId(it.key()) : QUuid();
            return true;
        }
    }
    return false;
}

// ---- calculations of the analysis runs ----

ZData::IDataInfo* SpectrometerController::GetCalculationDataSet(ZData::ZRunNumber solutionRun,
                                                               ZData::ZRunNumber analysisRun) const
{
    // A read-only lookup, so asking about an unknown solution does not add an entry for it. Null
    // is returned when the solution, the calculation, its measurement or its data set is missing,
    // and callers need not tell these apart.
    const auto found = m_solutionRunInfoMap.constFind(solutionRun);
    if (found == m_solutionRunInfoMap.constEnd())
        return nullptr;
    const auto calculation = found->calculations.constFind(analysisRun);
    if (calculation == found->calculations.constEnd())
        return nullptr;
    ZData::IDataMeasurement* measurement = FindMeasurement(calculation.value());
    return measurement ? measurement->FindDataSetInfo(DataGroup::MixedDataCalculation,
                                                      kRunsCalculationSetNumber)
                       : nullptr;
}

// Returns the first solution in map order that has a calculation for the run. When several
// solutions have one, the caller must choose by other means first, as
// ReleaseAnalysisRunCalculation does with the selected run. The output is unchanged on false.
bool SpectrometerController::FindSolutionRunOfAnalysisRun(ZData::ZRunNumber run,
                                                          int& solutionRun) const
{
    for (auto it = m_solutionRunInfoMap.constBegin(); it != m_solutionRunInfoMap.constEnd(); ++it) {
        if (it->calculations.contains(run)) {
            solutionRun = int(it.key());
            return true;
        }
    }
    return false;
}

// Follows the same rule as GetAnalysisRuns: true with untouched lists when the solution has no
// calculations. Calculations without a data set are left out of both lists, so the result can be
// shorter than the map but stays matched index by index.
bool SpectrometerController::GetConcentrationCalculations(SolutionRunNumber run,
                                                          QVector<ZData::ZRunNumber>& runs,
                                                          QVector<ZDataToken>& tokens)
{
    const auto found = m_solutionRunInfoMap.constFind(run);
    if (found == m_solutionRunInfoMap.constEnd())
        return false;
    if (found->calculations.isEmpty())
        return true;
    runs.clear();
    tokens.clear();
    for (auto it = found->calculations.constBegin(); it != found->calculations.constEnd(); ++it) {
        if (ZData::IDataInfo* set = GetCalculationDataSet(run, it.key())) {
            runs.append(it.key());
            tokens.append(set->GetDataToken());
        }
    }
    return true;
}

bool SpectrometerController::GetCalculationToken(SolutionRunNumber run,
                                                 ZData::ZRunNumber analysisRun, ZDataToken& token)
{
    ZData::IDataInfo* set = GetCalculationDataSet(run, analysisRun);
    if (!set)
        return false;
    token = set->GetDataToken();
    return true;
}

// ---- deleting solution and time runs ----

namespace {

// The run of a data set of the current tab's spectrum source; 0 when it is not there.
ZData::ZRunNumber RunsSpectrumSetRun(const QUuid& sourceId, const ZData::ZDataSetID& set)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    ZData::IDataMeasurement* measurement =
        repository && !sourceId.isNull() ? repository->FindMeasurement(sourceId) : nullptr;
    ZData::IDataInfo* info = measurement ? measurement->GetDataSetInfo(set) : nullptr;
    return info ? ZData::ZRunNumber(info->GetDataGroupNumber()) : 0;
}

void RunsDeleteRun(ZData::ZRunNumber run)
{
    using ExperimentControls::ZExperimentControl;
    // Run number 0 stands for no run, which lets CompleteSolutionRunDeletion pass on a
    // concentration run that was not found without checking it.
    if (run != 0 && ZExperimentControl::HasInstance())
        ZExperimentControl::Instance().DeleteRun(ZExperimentControl::RunId(int(run)), false, 0);
}

void RunsDeleteSource(const QUuid& id)
{
    if (ZDataRepository* repository = ZDataRepository::Instance(); repository && !id.isNull())
        repository->DeleteDataSource(id, false);
}

} // namespace

// Data set ids passed to the deletion methods are looked up in this source, so the current tab
// must still be the one the set belongs to when they are called.
QUuid SpectrometerController::CurrentTabSpectrumSourceId() const
{
    return TabSpectrum::Of(m_currentTab).IsAbsorbance() ? m_absorbanceSpectrumID
                                                        : m_intensitySpectrumID;
}

// First of two steps. It must run while the spectrum's data set still exists, because the run
// number is read from that set. It notes everything that belongs to the solution but deletes none
// of it; CompleteSolutionRunDeletion does that when the deletion notice arrives.
void SpectrometerController::PrepareSolutionRunDeletion(const ZData::ZDataSetID& set)
{
    const ZData::ZRunNumber run = RunsSpectrumSetRun(CurrentTabSpectrumSourceId(), set);
    if (run == 0)
        return;
    SolutionRunDeletion deletion;
    int measType = 0;
    // Zero stands for none in both fields, and the second step skips them then. A failed lookup is
    // therefore reset to 0 explicitly and does not rely on what the call left in the output.
    if (!GetConcentrationRun(run, deletion.concentrationRun, measType))
        deletion.concentrationRun = 0;
    if (!GetConcGroupNum(run, deletion.concentrationGroup))
        deletion.concentrationGroup = 0;
    QVector<ZData::ZRunNumber> runs;
    QList<QUuid> runIds;
    const auto found = m_solutionRunInfoMap.constFind(run);
    // The calculation ids are copied in the order of the analysis runs. They have to be taken now,
    // since the entry they come from is removed at the end of this method.
    if (GetAnalysisRuns(run, runs, runIds) && found != m_solutionRunInfoMap.constEnd()) {
        deletion.analysisRuns = runs;
        for (ZData::ZRunNumber analysisRun : qAsConst(runs))
            deletion.calculations.append(found->calculations.value(analysisRun));
    }
    m_pendingSolutionDeletions.insert(run, deletion);
    // With the entry gone, slope updates, unit changes and renaming no longer reach this
    // solution's calculations between the two steps. It has to come last, because the iterator
    // used above points into this map.
    m_solutionRunInfoMap.remove(run);
}

// Second step, called from the legend's deletion notice. A run that was not prepared has nothing
// pending, and the call returns without deleting anything.
void SpectrometerController::CompleteSolutionRunDeletion(ZData::ZRunNumber run)
{
    const auto found = m_pendingSolutionDeletions.find(run);
    if (found == m_pendingSolutionDeletions.end())
        return;
    // The record is copied and erased before any deletion starts, so a second notice for the same
    // run, even one raised by the deletions below, finds nothing left to do.
    const SolutionRunDeletion deletion = found.value();
    m_pendingSolutionDeletions.erase(found);
    if (deletion.concentrationGroup != 0) {
        DeleteConcentrationSet(m_concentrationID, deletion.concentrationGroup);
        DeleteConcentrationSet(m_unknownConcentrationID, deletion.concentrationGroup);
    }
    RunsDeleteRun(deletion.concentrationRun);
    // The calculations go before the analysis runs, because their expressions refer to the
    // readings of those runs.
    for (const QUuid& calculation : deletion.calculations)
        RunsDeleteSource(calculation);
    for (ZData::ZRunNumber analysisRun : deletion.analysisRuns)
        RunsDeleteRun(analysisRun);
}

// Deletes the concentration calculation of a time run and its entry in the map, but not the run
// itself. Like PrepareSolutionRunDeletion it reads the run number from the data set, so the set
// must still exist.
void SpectrometerController::ReleaseAnalysisRunCalculation(const ZData::ZDataSetID& set)
{
    const ZData::ZRunNumber run = RunsSpectrumSetRun(CurrentTabSpectrumSourceId(), set);
    if (run == 0)
        return;
    int owner = -1;
    ZData::ZRunNumber selected = 0;
    ISpectrometerPageOwner* pages = PageOwner();
    ISpectrometerPage* page = PageKind::Of(m_currentPage).CalculatesConcentrations() && pages
                                  ? pages->GetTabPage(m_currentPage, m_currentTab)
                                  : nullptr;
    // The same analysis run can be listed under more than one solution. The solution selected on
    // the page comes first if it has a calculation for the run; otherwise the first one found in
    // the map is used. Reading with a default keeps an unknown selected run from being added to
    // the map.
    if (page && page->GetSelectedRun(selected) &&
        m_solutionRunInfoMap.value(selected).calculations.contains(run))
        owner = int(selected);
    else if (!FindSolutionRunOfAnalysisRun(run, owner))
        return;
    auto found = m_solutionRunInfoMap.find(ZData::ZRunNumber(owner));
    if (found == m_solutionRunInfoMap.end())
        return;
    // Taking the id out of the map and deleting its source belong together: an entry left behind
    // would point later updates at a source that is gone.
    RunsDeleteSource(found->calculations.take(run));
}
