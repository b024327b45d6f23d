// How the page manager, the main window, the tool bars and the controller reach the pages, how
// the pages and tool bars reach the page manager, and how a page reaches its view's displays.
#pragma once

#include "app/core/spectrometer_types.h"
#include "foundation/data_token.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <QVector>

class IExtendedDataSelector;
class QDomElement;
class QGraphicsScene;
class QGraphicsWidget;
class QWidget;
class SamplingRate;
class SpectrometerTwoDimensionDataRender;
// A column of the experiment data export.
struct ExportColumn;

// What the run legend, the graphs and the view report of the page they belong to.
class ISpectrometerPageInfo {
public:
    // 0 Analyze Light, 1 Analyze Solution, 2 Concentration, 3 Time.
    virtual int GetPageType() = 0;
    // 0-2 the tab of a tabbed page; 3 no tab.
    virtual int GetTabType() = 0;
    virtual bool GetTitles(QString& pageTitle, QString& tabTitle) = 0;

protected:
    ~ISpectrometerPageInfo() = default;
};

// The display area of a page's view: its graphs (0 main, 3 inset) and tables (1 known, 2 unknown
// concentrations), the run legend and the graph commands of the display tool bar.
class ISpectrometerPageDisplayContainer {
public:
    virtual void ExecuteGraphCommand(int display, int command) = 0;
    virtual void SetDisplaySwitch(int display, int displaySwitch, bool on) = 0;
    virtual bool DisplaySwitch(int display, int displaySwitch) = 0;
    virtual bool BoundSourceId(int display, bool dependent, QUuid& sourceId) = 0;
    virtual void ShowElementSpectrum(int display, int element) = 0;
    virtual void AcceptLegendEditing() = 0;
    virtual void SetRecording(bool recording) = 0;
    virtual void Activate(bool usesAppearanceBackground) = 0;
    virtual void Deactivate() = 0;
    virtual void RevealWidget(QGraphicsWidget* item, bool reveal) = 0;
    virtual QRectF SceneRect() = 0;
    virtual QGraphicsScene* Scene() = 0;
    virtual QWidget* View() = 0;
    virtual IExtendedDataSelector* DependentSelector() = 0;
    virtual SpectrometerTwoDimensionDataRender* MainGraphCurrentRenderer() = 0;
    virtual void RelayoutAt(const QSizeF& size, bool temporary) = 0;
    virtual bool KeepWidgetState(bool& free, int& row) = 0;
    // The run the view analyses and whether its standards (true) or its unknown samples (false)
    // are to be monitored; false without concentration content.
    virtual bool MonitoredRun(bool& standards, int& run) = 0;
    virtual bool CurrentRunHasLinearFit() = 0;
    virtual bool CurrentRunHasSelectionTool() = 0;
    virtual bool CoordinatesToolState() = 0;
    // False when the current run has no renderer.
    virtual bool CurrentRunToolState(bool& linearFit, bool& selection, bool& coordinates) = 0;
    virtual QRectF InsetRect() = 0;
    virtual void SetInsetRect(const QRectF& rect) = 0;
    virtual QString InsetPositionText() = 0;
    virtual void SetInsetPositionText(const QString& text) = 0;
    // Held while a document is put back: what lies over the plot keeps the document's places.
    virtual void HoldReadablesLayout(bool /*held*/) {}
    // What lies over the plot laid out as the user last saw the view, before it is saved.
    virtual void LayOutShownReadables() {}
    virtual void SavePageDisplays(QDomElement& element) = 0;
    virtual void LoadPageDisplays(const QDomElement& element) = 0;
    virtual void SaveLegend(QDomElement& element) = 0;
    virtual void LoadLegend(const QDomElement& element) = 0;

protected:
    ~ISpectrometerPageDisplayContainer() = default;
};

// Every page and every tab of a tabbed page. Pages are widgets owned by their parent widget.
class ISpectrometerPage : public ISpectrometerPageInfo {
public:
    virtual void UpdateLanguage() = 0;
    virtual bool IsPageToolsExpanded() = 0;
    virtual void SetPageToolsExpanded(bool expand) = 0;
    virtual bool ShowWavelengthCalibrationTool(bool show) = 0;
    // The display tool bar's buttons of this page (SpectrometerDisplayTools::UpdateButtons).
    virtual int GetDisplayToolsMask() = 0;
    virtual bool RouteDataSelectorChange(SpectrometerTypes::MeasurementType type, int selector,
                                         const ZDataToken& first, const ZDataToken& second) = 0;
    virtual bool SetGraphMeasurement(SpectrometerTypes::MeasurementType type, int selector,
                                     const ZDataToken& token) = 0;
    virtual bool SetSelectorMeasurements(int pageType, int tabType, const ZDataToken& a,
                                         const ZDataToken& b) = 0;
    virtual bool SetSelectorMeasurementList(int pageType, int tabType,
                                            const QVector<ZDataToken>& tokens) = 0;
    virtual bool IsAnalysisReady() = 0;
    virtual bool GetSelectedRun(ZData::ZRunNumber& run) = 0;
    virtual bool GetSolutionRun(ZData::ZRunNumber& run) = 0;
    virtual bool GetCurrentRun(ZData::ZRunNumber& run) = 0;
    virtual void SetRecordingState(bool recording, ZData::ZRunNumber run, bool reset) = 0;
    virtual void SetSolutionRun(ZData::ZRunNumber run) = 0;
    virtual void SetPendingSolutionRun(ZData::ZRunNumber run) = 0;
    // Takes a solution handed over while the page was hidden, as showing it would.
    virtual void TakeHandedSolutionRun() = 0;
    virtual bool SolutionRunDeleted(ZData::ZRunNumber run) = 0;
    virtual void SourceRunDeleted(ZData::ZRunNumber run) = 0;
    virtual void AssociateConcentrationRun(ZData::ZRunNumber concentrationRun,
                                           ZData::ZRunNumber solutionRun) = 0;
    virtual void ConcentrationRunDeleted(ZData::ZRunNumber run) = 0;
    virtual void ConcentrationCalculationAdded(const ZDataToken& token,
                                               ZData::ZRunNumber absorbanceRun,
                                               ZData::ZRunNumber solutionRun) = 0;
    virtual void SolutionRunWavelengthModified(ZData::ZRunNumber run) = 0;
    virtual void SlopeInterceptChanged(ZData::ZRunNumber solutionRun) = 0;
    virtual void OnActivated(bool ready) = 0;
    virtual void OnDeactivated() = 0;
    // Every settings set went back to the starting rate; the Time set held heldBefore until
    // then. A page with a rate tool hands the tool's rate on again: when it is shown, or when
    // its tool shows the rate the set held.
    virtual void SamplingRatesReset(bool shown, const SamplingRate& heldBefore)
    {
        Q_UNUSED(shown);
        Q_UNUSED(heldBefore);
    }
    // Hands the device what the page's tools show, as the page does when it is shown; again
    // when a spectrometer came back, or another took over with settings of its own, while the
    // page is shown.
    virtual void HandToolsToDevice() {}
    virtual ISpectrometerPageDisplayContainer* GetDisplayContainer() = 0;
    virtual bool IsTabbed() = 0;
    virtual ISpectrometerPage* GetTab(int index) = 0;
    virtual ISpectrometerPage* SelectTab(int index) = 0;
    virtual void SetTabsEnabled(int keepTab, bool all) = 0;
    virtual void SetFluorescenceTabsShown(bool shown) = 0;
    virtual void ResetAnalysisWavelength() = 0;
    virtual void SavePageTools(QDomElement& page, int toolFlags) = 0;
    virtual void LoadPageTools(const QDomElement& page, int toolFlags) = 0;
    // The page's own part of its "Page" element in the document (after "PageType" and
    // "TabType"): its tools, what it shows and what it analyses.
    virtual void SavePageState(QDomElement& page) = 0;
    virtual void LoadPageState(const QDomElement& page) = 0;
    virtual void SetSelectedRun(ZData::ZRunNumber run) = 0;
    virtual void ApplyRunSmoothing(int pageType, int tabType, ZData::ZRunNumber run) = 0;
    virtual void Reset() = 0;
    virtual void RebuildContent() = 0;
    virtual void CreateCoordinateTool() = 0;
    virtual bool GetExportColumns(int& exportKind, int& seriesPerRun,
                                  QList<ExportColumn>* columns) = 0;

    // What sets the page kinds apart where the page manager, the tool bars and the main window
    // treat them differently. The answers here are those of a page without solution analysis.
    // Concentration and Time analyse a solution run: they need one with an analysis wavelength,
    // follow how Analyze Solution shows it and take its bandwidth.
    virtual bool AnalysesSolutionRun() { return false; }
    // The warning (a string id) given when the page is shown without a solution run it can
    // analyse, from which the user may go to Analyze Solution; 0 for none.
    virtual int WarningWithoutSolution() { return 0; }
    // Whether the page fits its own line through the run's standards, replacing a slope and
    // intercept typed in for the run: the user is told before the page is shown.
    virtual bool FitReplacesTypedLine() { return false; }
    // Whether a run picked in the display tool bar sets the bar's linear fit, selection and
    // coordinates buttons to that run's tools.
    virtual bool PickedRunSetsToolButtons() { return false; }

protected:
    ~ISpectrometerPage() = default;
};

// The page manager as tool bars, views, the run legend, the data selector and the controller
// reach the pages through it.
class ISpectrometerPageOwner {
public:
    virtual ISpectrometerPage* GetCurrentPage() = 0;
    virtual ISpectrometerPage* GetTabPage(int page, int tab) = 0;
    virtual ISpectrometerPage* GetPage(int page) = 0;
    virtual int GetLastSelectedTab() = 0;
    virtual void SetSolutionRun(int pageType, int tabType, ZData::ZRunNumber run) = 0;
    virtual void UpdateLinearFitButton(ZData::ZRunNumber run, bool hasRun) = 0;
    virtual void ResetSolutionWavelength(int tabType) = 0;
    virtual bool RefreshTimeConcentration(int tabType) = 0;
    virtual void UpdateDisplayToolButtons() = 0;
    virtual void SetDisplayToolChecked(SpectrometerTypes::DisplayToolsType type, bool state) = 0;
    virtual bool IsDisplayToolChecked(SpectrometerTypes::DisplayToolsType type) = 0;
    virtual bool SetRunPickerRun(ZData::ZRunNumber run) = 0;

protected:
    ~ISpectrometerPageOwner() = default;
};
