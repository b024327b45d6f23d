// The parameter rows by page type and their texts.
#include "app/pages/run_info_table.h"

#include "app/core/controller_interfaces.h"
#include "app/core/page_interfaces.h"
#include "app/core/page_kinds.h"
#include "app/core/tab_spectrum.h"
#include "app/pages/export_column.h"
#include "data/measurements/data_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/number_formatter.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "foundation/unit_codes.h"
#include "widgets/number_edit.h"

#include <algorithm>
#include <cmath>

namespace {

enum Row { Wavelength, IntegrationTime, Scans, Smoothing, Slope, Intercept, SampleRate, Bandwidth };

struct RowDefinition {
    Row row;
    int name;
    // Present on the pages that answer yes: those whose runs have the setting.
    bool (PageKind::*shown)() const;
};

const RowDefinition kRows[] = {
    {Wavelength, STR_PAGE_TOOLBAR_ANALYSIS_WAVELENGTH_LABEL, &PageKind::HasTabs},
    {IntegrationTime, STR_PAGE_TOOLBAR_INTEGRATION_TIME_LABEL,
     &PageKind::StoresAcquisitionSettings},
    {Scans, STR_PAGE_TOOLBAR_NUM_SCANS_TO_AVERAGE_LABEL, &PageKind::StoresAcquisitionSettings},
    {Smoothing, STR_PAGE_TOOLBAR_BOX_CAR_AVERAGE_LABEL, &PageKind::StoresAcquisitionSettings},
    {Slope, STR_PAGE_TOOLBAR_CUSTOM_SLOPE_LABEL, &PageKind::RecordsValues},
    {Intercept, STR_PAGE_TOOLBAR_CUSTOM_INTERCEPT_LABEL, &PageKind::RecordsValues},
    {SampleRate, STR_PAGE_TOOLBAR_SAMPLE_RATE_LABEL, &PageKind::StoresBandwidth},
    {Bandwidth, STR_PAGE_TOOLBAR_BANDWIDTH_LABEL, &PageKind::StoresBandwidth},
};

QString UnitName(int unit)
{
    return ZDatasheetStrings::Instance().UnitName(unit);
}

QString NumberAndUnit(const QString& number, int unit)
{
    return ZResourceManager::GetString(STR_FORMAT_SOLUTION_WAVELENGTH_AND_UNIT_LABEL)
        .arg(number, UnitName(unit));
}

QString Decimal(double value)
{
    return ZNumberFormatter::FormatNumber(value, false, 3, false, false);
}

QString Integer(int value)
{
    return ZNumberFormatter::FormatInteger(value, false, false);
}

// A line parameter in the exported file: the line fields' digits, written for other programs to
// read as a number ("1.007262E8" where the field shows 1.007262x10 with a superscript 8).
QString WrittenLineParameter(double value)
{
    ZNumberFormatter formatter;
    formatter.SetOutputFormatMode(ZNumberFormatter::FixedDecimalsMode);
    formatter.SetFixedDecimals(ZNumberEdit::DefaultDigits);
    formatter.SetSNThresholdAllowed(true);
    return formatter.FormatWritten(value);
}

// smoothingSpan is the smoothing the column's exported values carry.
QString RowValue(Row row, ZData::ZRunNumber run, ZData::ZRunNumber solutionRun, int smoothingSpan,
                 IRunInfoLookups& lookups)
{
    double wavelength = 0;
    int integration = -1, scans = -1, smoothing = -1, span = -1;
    double period = 0, bandwidth = 0;
    double slope = 0, intercept = 0;
    switch (row) {
    case Wavelength:
        return lookups.GetWavelength(solutionRun, wavelength)
                   ? NumberAndUnit(Decimal(wavelength), UnitCode::Nanometres)
                   : QString();
    case IntegrationTime:
    case Scans: {
        if (!lookups.GetRunSettings(run, wavelength, integration, scans, smoothing, span))
            return QString();
        const int value = row == IntegrationTime ? integration : scans;
        if (value < 0)
            return QString();
        return row == IntegrationTime ? NumberAndUnit(Integer(value), UnitCode::Milliseconds)
                                      : Integer(value);
    }
    case Smoothing:
        // The smoothing the slider of that name shows and the written values carry, not the
        // device's boxcar width, which no page sets.
        return Integer(std::max(smoothingSpan, 0));
    case Slope:
    case Intercept: {
        int source = SpectrometerTypes::NoSlopeIntercept;
        if (!lookups.GetSlopeAndIntercept(solutionRun, slope, intercept, source))
            return QString();
        return WrittenLineParameter(row == Slope ? slope : intercept);
    }
    case SampleRate:
    case Bandwidth: {
        if (!lookups.GetSampleRateAndBandwidth(run, period, bandwidth))
            return QString();
        if (row == Bandwidth)
            return NumberAndUnit(Decimal(bandwidth), UnitCode::Nanometres);
        int count = 0;
        int unit = 0;
        FormatSampleRate(period, count, unit);
        return NumberAndUnit(Integer(count), unit);
    }
    }
    return QString();
}

// The measurement type of a Concentration tab's solution runs; 0 for another tab.
int SolutionMeasurementType(int tab)
{
    return std::max(TabSpectrum::Of(tab).SpectrumType(), 0);
}

} // namespace

QString LineParameterText(double value)
{
    return ZNumberEdit::FormatValue(value, ZNumberEdit::DefaultDigits);
}

void FormatSampleRate(double period, int& count, int& unit)
{
    if (period < 1.0) {
        count = period > 0 ? int(std::lround(1.0 / period)) : 0;
        unit = UnitCode::Hertz;
    } else if (period < 60.0) {
        count = int(period);
        unit = UnitCode::Seconds;
    } else if (period < 3600.0) {
        count = int(period / 60.0);
        unit = UnitCode::Minutes;
    } else {
        count = int(period / 3600.0);
        unit = UnitCode::Hours;
    }
}

bool FillRunInfoTable(ISpectrometerPage& page, int step, const QList<ExportColumn>& columns,
                      IRunInfoLookups& lookups, RunInfoTable& info)
{
    if (columns.isEmpty())
        return false;
    ZData::ZRunNumber solutionRun = 0;
    if (!page.GetSolutionRun(solutionRun))
        solutionRun = 0;
    const PageKind& kind = PageKind::Of(page.GetPageType());
    if (!kind.IsKnown())
        return false;

    QList<Row> rows;
    for (const RowDefinition& definition : kRows) {
        if ((kind.*definition.shown)()) {
            rows.append(definition.row);
            info.parameterNames.append(ZResourceManager::GetString(definition.name));
        }
    }

    QList<ZData::ZRunNumber> runs;
    QList<int> spans;
    // A Concentration tab shows its solution run alone, the run its readings are kept into.
    if (kind.RecordsIntoSolutionRun()) {
        QString name;
        const int measType = SolutionMeasurementType(page.GetTabType());
        if (measType == 0 ||
            !lookups.GetRunName(solutionRun, measType, SpectrometerTypes::SolutionRunType, name))
            name.clear();
        info.columnNames.append(name);
        runs.append(solutionRun);
        spans.append(0);
    } else {
        for (int index = 0; index < columns.size(); index += std::max(step, 1)) {
            QString name;
            ZData::ZRunNumber run = 0;
            if (!lookups.FindDataSet(columns.at(index).sourceId, columns.at(index).runId, name,
                                     run)) {
                name.clear();
                run = 0;
            }
            info.columnNames.append(name);
            runs.append(run);
            spans.append(columns.at(index).smoothingSpan);
        }
    }
    for (int column = 0; column < runs.size(); ++column) {
        QStringList values;
        const ZData::ZRunNumber run = runs.at(column);
        const ZData::ZRunNumber solution = kind.RecordsSolutionRuns() ? run : solutionRun;
        if (run != 0) {
            for (Row row : qAsConst(rows))
                values.append(RowValue(row, run, solution, spans.at(column), lookups));
        }
        info.values.append(values);
    }
    info.noRunInformation = false;
    return true;
}

int ShownSmoothingSpan(ISpectrometerPage& page, ZData::ZRunNumber run, IRunInfoLookups& lookups)
{
    int exportKind = 0;
    int seriesPerRun = 0;
    QList<ExportColumn> columns;
    if (run == 0 || !page.GetExportColumns(exportKind, seriesPerRun, &columns))
        return -1;
    for (const ExportColumn& column : qAsConst(columns)) {
        QString name;
        ZData::ZRunNumber found = 0;
        if (lookups.FindDataSet(column.sourceId, column.runId, name, found) && found == run)
            return std::max(column.smoothingSpan, 0);
    }
    return -1;
}

// ---- the controller's answers ----

bool ControllerRunLookups::GetRunName(ZData::ZRunNumber run, int measType, int runType,
                                      QString& name)
{
    return m_controller && m_controller->GetRunName(run, measType, runType, name);
}

bool ControllerRunLookups::GetWavelength(ZData::ZRunNumber run, double& nm)
{
    return m_controller && m_controller->GetWavelength(run, nm);
}

bool ControllerRunLookups::GetRunSettings(ZData::ZRunNumber run, double& wavelength,
                                          int& integrationTimeMs, int& scans, int& smoothing,
                                          int& span)
{
    return m_controller &&
           m_controller->GetRunSettings(run, wavelength, integrationTimeMs, scans, smoothing, span);
}

bool ControllerRunLookups::GetSampleRateAndBandwidth(ZData::ZRunNumber run, double& period,
                                                     double& nm)
{
    return m_controller && m_controller->GetSampleRateAndBandwidth(run, period, nm);
}

bool ControllerRunLookups::GetSlopeAndIntercept(ZData::ZRunNumber solutionRun, double& slope,
                                                double& intercept, int& source)
{
    SpectrometerTypes::SlopeInterceptSource found = SpectrometerTypes::NoSlopeIntercept;
    const bool ok = m_controller && m_controller->GetSolutionRunSlopeAndIntercept(
                                        solutionRun, slope, intercept, found);
    source = found;
    return ok;
}

bool ControllerRunLookups::FindDataSet(const QUuid& sourceId, const QUuid& dataSetId,
                                       QString& name, ZData::ZRunNumber& run)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    ZDataMeasurement* measurement =
        repository ? ZDataRepository::ToDataMeasurement(repository->FindDataSource(sourceId))
                   : nullptr;
    const ZDataSet* set = measurement ? measurement->GetDataSet(dataSetId) : nullptr;
    if (!set)
        return false;
    name = set->GetName();
    run = set->GetDataGroupNumber();
    return true;
}
