// The pages "Analyze Solution", "Concentration" and "Time": a tab widget with the tabs
// "Absorbance/Transmittance", "Fluorescence (405 nm)" and "Fluorescence (500 nm)". The page
// forwards almost every operation to its current tab, to the tab of a measurement type or to
// every tab, and takes the two fluorescence tabs away while the spectrometer cannot measure
// fluorescence.
#pragma once

#include "app/core/page_interfaces.h"

#include <QFrame>

class QTabWidget;

class SpectrometerTabbedPage : public QFrame, public ISpectrometerPage {
public:
    SpectrometerTabbedPage(int pageType, QWidget* parent);

    QTabWidget* TabWidget() const { return m_tabWidget; }
    // The fluorescence tab pages while they are taken out of the tab widget; null otherwise.
    QWidget* RemovedTab1() const { return m_removedTab1; }
    QWidget* RemovedTab2() const { return m_removedTab2; }

    int GetPageType() override;
    int GetTabType() override;
    bool GetTitles(QString& pageTitle, QString& tabTitle) override;
    void UpdateLanguage() override;
    bool IsPageToolsExpanded() override;
    void SetPageToolsExpanded(bool expand) override;
    bool ShowWavelengthCalibrationTool(bool) override { return false; }
    int GetDisplayToolsMask() override;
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
    void SetPendingSolutionRun(ZData::ZRunNumber run) override;
    // Its tabs take what was handed to them one by one.
    void TakeHandedSolutionRun() override {}
    bool SolutionRunDeleted(ZData::ZRunNumber run) override;
    void SourceRunDeleted(ZData::ZRunNumber) override {}
    void AssociateConcentrationRun(ZData::ZRunNumber concentrationRun,
                                   ZData::ZRunNumber solutionRun) override;
    void ConcentrationRunDeleted(ZData::ZRunNumber run) override;
    void ConcentrationCalculationAdded(const ZDataToken& token, ZData::ZRunNumber absorbanceRun,
                                       ZData::ZRunNumber solutionRun) override;
    void SolutionRunWavelengthModified(ZData::ZRunNumber run) override;
    void SlopeInterceptChanged(ZData::ZRunNumber solutionRun) override;
    void OnActivated(bool ready) override;
    void OnDeactivated() override;
    void SamplingRatesReset(bool shown, const SamplingRate& heldBefore) override;
    void HandToolsToDevice() override;
    ISpectrometerPageDisplayContainer* GetDisplayContainer() override;
    bool IsTabbed() override { return true; }
    ISpectrometerPage* GetTab(int index) override;
    ISpectrometerPage* SelectTab(int index) override;
    void SetTabsEnabled(int keepTab, bool all) override;
    void SetFluorescenceTabsShown(bool shown) override;
    void ResetAnalysisWavelength() override;
    // The page manager addresses the tabs directly for these.
    void SavePageTools(QDomElement&, int) override {}
    void LoadPageTools(const QDomElement&, int) override {}
    void SavePageState(QDomElement&) override {}
    void LoadPageState(const QDomElement&) override {}
    void SetSelectedRun(ZData::ZRunNumber) override {}
    void ApplyRunSmoothing(int, int, ZData::ZRunNumber) override {}
    void Reset() override;
    void RebuildContent() override {}
    void CreateCoordinateTool() override {}
    bool GetExportColumns(int& exportKind, int& seriesPerRun,
                          QList<ExportColumn>* columns) override;
    // The current tab's answers.
    bool AnalysesSolutionRun() override;
    int WarningWithoutSolution() override;
    bool FitReplacesTypedLine() override;
    bool PickedRunSetsToolButtons() override;

private:
    ISpectrometerPage* CurrentTab() const;
    ISpectrometerPage* TabAt(int index) const;
    static QString TabTitle(int tab);

    QTabWidget* m_tabWidget = nullptr;
    QWidget* m_removedTab1 = nullptr;
    QWidget* m_removedTab2 = nullptr;
    int m_pageType;
};
