// What the tabs of the "Analyze Solution", "Concentration" and "Time" pages share: the page
// tools and the view, the solution a tab analyses and what follows it. What differs between
// the three pages lives in each page's own tab class (solution_tab_page, concentration_tab_page,
// time_tab_page), made by the page factory; the tab (absorbance/transmittance, fluorescence 405
// or 500) fixes what a tab measures.
#pragma once

#include "app/pages/page_defaults.h"

#include <QFrame>

class IDataSelector;
class IExtendedDataSelector;
class IPageController;
class LineFitTool;
class SpectrometerPageTools;
class SpectrometerView;
struct ViewProfile;

class SpectrometerTabPage : public QFrame, public SpectrometerPageDefaults {
    Q_OBJECT

public:
    // Spectrum columns of Analyze Solution and time series of Time in the data export; table
    // columns of Concentration.
    static constexpr int kSpectrumColumnFlags = 283;
    static constexpr int kTimeColumnFlags = 539;
    static constexpr int kTableColumnFlags = 21;
    static constexpr int kTitledTableColumnFlags = 53;
    static constexpr int kUnknownColumnFlags = 5;
    static constexpr int kTitledColumnFlag = 0x20;
    static constexpr int kReciprocalColumnFlag = 0x10000;
    static constexpr int kLogarithmColumnFlag = 0x20000;
    // The span a tab shows for a run without one or with less (its slider's first).
    static constexpr int kDefaultSmoothingSpan = 29;

    ~SpectrometerTabPage() override;

    SpectrometerView* View() const { return m_view; }
    SpectrometerPageTools* PageTools() const { return m_pageTools; }
    // The measurement type of a tab (1, 3, 4 on Analyze Solution; 6, 8, 9 elsewhere) and the
    // Analyze Solution type of the same tab.
    static int MeasurementTypeOf(int pageType, int tabType);
    static int BaseTypeOf(int tabType);

    int GetPageType() override { return m_pageType; }
    int GetTabType() override { return m_tabType; }
    bool GetTitles(QString& pageTitle, QString& tabTitle) override;
    void UpdateLanguage() override;
    bool IsPageToolsExpanded() override;
    void SetPageToolsExpanded(bool expand) override;
    bool ShowWavelengthCalibrationTool(bool) override { return false; }
    bool RouteDataSelectorChange(SpectrometerTypes::MeasurementType type, int selector,
                                 const ZDataToken& first, const ZDataToken& second) override;
    bool SetGraphMeasurement(SpectrometerTypes::MeasurementType type, int selector,
                             const ZDataToken& token) override;
    bool SetSelectorMeasurements(int pageType, int tabType, const ZDataToken& a,
                                 const ZDataToken& b) override;
    bool SetSelectorMeasurementList(int pageType, int tabType,
                                    const QVector<ZDataToken>& tokens) override;
    bool IsAnalysisReady() override;
    bool GetSelectedRun(ZData::ZRunNumber& run) override;
    bool GetSolutionRun(ZData::ZRunNumber& run) override;
    bool GetCurrentRun(ZData::ZRunNumber& run) override;
    void SetRecordingState(bool recording, ZData::ZRunNumber run, bool reset) override;
    void SetSolutionRun(ZData::ZRunNumber run) override;
    void SetPendingSolutionRun(ZData::ZRunNumber run) override { m_pendingSolutionRun = run; }
    void TakeHandedSolutionRun() override;
    bool SolutionRunDeleted(ZData::ZRunNumber run) override;
    void ConcentrationRunDeleted(ZData::ZRunNumber run) override;
    void SolutionRunWavelengthModified(ZData::ZRunNumber run) override;
    void OnActivated(bool ready) override;
    void OnDeactivated() override;
    void SamplingRatesReset(bool shown, const SamplingRate& heldBefore) override;
    void HandToolsToDevice() override;
    ISpectrometerPageDisplayContainer* GetDisplayContainer() override;
    bool IsTabbed() override { return false; }
    ISpectrometerPage* GetTab(int) override { return nullptr; }
    ISpectrometerPage* SelectTab(int) override { return nullptr; }
    void SetTabsEnabled(int, bool) override {}
    void ResetAnalysisWavelength() override;
    void SavePageTools(QDomElement& page, int toolFlags) override;
    void LoadPageTools(const QDomElement& page, int toolFlags) override;
    void SetSelectedRun(ZData::ZRunNumber run) override;
    void ApplyRunSmoothing(int pageType, int tabType, ZData::ZRunNumber run) override;
    void Reset() override;
    void RebuildContent() override;
    void CreateCoordinateTool() override;
    bool GetExportColumns(int& exportKind, int& seriesPerRun,
                          QList<ExportColumn>* columns) override;
    // Concentration and Time analyse a solution run; Analyze Solution records them.
    bool AnalysesSolutionRun() override { return true; }

    // The measurement whose concentrations the tab analyses; null outside Concentration.
    virtual QUuid GetAnalysisMeasurementId() { return QUuid(); }
    ZData::ZRunNumber ConcentrationRun() const { return m_concentrationRun; }
    int ConcentrationGroup() const { return m_concentrationGroup; }
    ZData::ZRunNumber PendingSolutionRun() const { return m_pendingSolutionRun; }

public slots:
    // A choice in the main graph's measurement selector; only the tabs that watch it act.
    virtual void SlotRequestMeasurementChange(IDataSelector*, ZDataToken&) {}
    // The line typed into the page tools for the tab's solution.
    void SlotSlopeInterceptChanged(double slope, double intercept);
    void SlotPageToolsWidthAnimated(int animWidth);

protected:
    // The tools and the view of the page's tab: the page tools (when the pair has any) list runs
    // of `runType`; the view, of the page's profile, starts ready for analysis or not.
    SpectrometerTabPage(int pageType, int tabType, int runType, bool analysisReady,
                        const ViewProfile& view, QWidget* parent);

    // Lays out the view; each page has its own arrangement of graphs, legend and tables.
    virtual void BuildContent(int measurementType, int baseType) = 0;
    // Time draws series over time; the others draw spectra or tables.
    virtual bool IsTimeSeries() const { return false; }
    // Whether the main graph's selector of a pair, or of a list, tells the tab of a change.
    virtual bool WatchesSelectorPair() const { return false; }
    virtual bool WatchesSelectorList() const { return false; }
    // A pending solution run taken when the tab is shown.
    virtual void TakePendingSolutionRun(ZData::ZRunNumber run);
    // The analysis the view shows when the tab is shown.
    virtual void ShowAnalysisOnActivation();
    // Steps of the solution's life that only some pages follow.
    virtual void BindSolutionRun(ZData::ZRunNumber) {}
    virtual void FollowSolutionRun() {}
    virtual void SolutionRunReplaced() {}
    virtual void SolutionRunCleared() {}
    virtual void SolutionRunLost(ZData::ZRunNumber) {}
    virtual void RecordingAdopted(bool) {}
    // A line typed while the tab analyses no solution.
    virtual void KeepLineForComingSolution(double, double) {}

    void resizeEvent(QResizeEvent* event) override;
    bool GetSeriesExportColumns(int& exportKind, int& seriesPerRun, QList<ExportColumn>* columns);
    // The width the run legend of a tab's single graph takes.
    static double LegendWidth();
    // Whether a solution run with an analysis wavelength exists for the tab.
    static bool AnalysisReadyFor(int tabType);
    // The concentration run recorded for the solution; 0 without one.
    static ZData::ZRunNumber ConcentrationRunOf(IPageController& controller,
                                                ZData::ZRunNumber solution);
    // The first solution of the tab's kind other than the run (which may still be listed while
    // its deletion completes); 0 without one.
    ZData::ZRunNumber OtherSolutionOfTab(ZData::ZRunNumber run) const;
    IExtendedDataSelector* MainSelector() const;
    LineFitTool* FitTool() const;
    // Both tables show the group's concentrations beside the analysed measurement.
    void RetargetTables(IPageController& controller, int group);
    // The inset graph shows the measurement and makes the token's run set current.
    // False when the inset or the token is missing.
    bool ShowInsetMeasurement(const ZDataToken& token, bool selectRun);
    // The linear fit display follows what is remembered for the run.
    void SyncLinearFit(ZData::ZRunNumber run);

    ZData::ZRunNumber m_solutionRun = 0;
    ZData::ZRunNumber m_concentrationRun = 0;
    int m_concentrationGroup = 0;
    ZData::ZRunNumber m_pendingSolutionRun = 0;
    // False while a hidden tab takes a solution handed to it.
    bool m_handsRunToDevice = true;
    SpectrometerView* m_view = nullptr;
    SpectrometerPageTools* m_pageTools = nullptr;
    int m_pageType;
    int m_tabType;
};
