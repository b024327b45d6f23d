// The run information an export of a page's data writes beside the data: one row per parameter
// the page's runs carry, one column per exported run.
#pragma once

#include "app/core/spectrometer_types.h"
#include "data/repository/data_results.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

class IPageController;
class ISpectrometerPage;
struct ExportColumn;

struct RunInfoTable {
    // True until the table is filled.
    bool noRunInformation = true;
    QStringList parameterNames;
    QStringList columnNames;
    // One list per column, one value per parameter in the order of the names.
    QList<QStringList> values;
};

// What the table reads of the controller and the repository.
class IRunInfoLookups {
public:
    virtual ~IRunInfoLookups() = default;
    virtual bool GetRunName(ZData::ZRunNumber run, int measType, int runType, QString& name) = 0;
    virtual bool GetWavelength(ZData::ZRunNumber run, double& nm) = 0;
    virtual bool GetRunSettings(ZData::ZRunNumber run, double& wavelength, int& integrationTimeMs,
                                int& scans, int& smoothing, int& span) = 0;
    virtual bool GetSampleRateAndBandwidth(ZData::ZRunNumber run, double& period, double& nm) = 0;
    // source: 0 from a linear fit, 1 entered, -1 none.
    virtual bool GetSlopeAndIntercept(ZData::ZRunNumber solutionRun, double& slope,
                                      double& intercept, int& source) = 0;
    // The data set's name and run number; false when it does not exist.
    virtual bool FindDataSet(const QUuid& sourceId, const QUuid& dataSetId, QString& name,
                             ZData::ZRunNumber& run) = 0;
};

// The lookups answered by the application's controller and the repository; without a controller
// the run parameters are not found.
class ControllerRunLookups : public IRunInfoLookups {
public:
    explicit ControllerRunLookups(IPageController* controller) : m_controller(controller) {}
    bool GetRunName(ZData::ZRunNumber run, int measType, int runType, QString& name) override;
    bool GetWavelength(ZData::ZRunNumber run, double& nm) override;
    bool GetRunSettings(ZData::ZRunNumber run, double& wavelength, int& integrationTimeMs,
                        int& scans, int& smoothing, int& span) override;
    bool GetSampleRateAndBandwidth(ZData::ZRunNumber run, double& period, double& nm) override;
    bool GetSlopeAndIntercept(ZData::ZRunNumber solutionRun, double& slope, double& intercept,
                              int& source) override;
    bool FindDataSet(const QUuid& sourceId, const QUuid& dataSetId, QString& name,
                     ZData::ZRunNumber& run) override;

private:
    IPageController* m_controller;
};

// A line's slope or intercept as the page's line fields show it, not cut to the three decimals
// of a wavelength: a concentration worked out again from a file's or a journal's line is then
// the page's.
QString LineParameterText(double value);

// A sample period as a whole count of a unit: per second below 1 s, else seconds, minutes or
// hours. unit is the unit code (UnitCode::Hertz, Seconds, Minutes or Hours).
void FormatSampleRate(double period, int& count, int& unit);

// Fills the table for the page's type from every step-th column; false for no columns or a page
// of another type.
bool FillRunInfoTable(ISpectrometerPage& page, int step, const QList<ExportColumn>& columns,
                      IRunInfoLookups& lookups, RunInfoTable& info);

// The smoothing the page draws the run with, which an export of the page writes beside the run;
// -1 when the page does not show the run.
int ShownSmoothingSpan(ISpectrometerPage& page, ZData::ZRunNumber run, IRunInfoLookups& lookups);
