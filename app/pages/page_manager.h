// The central area of the main window: a stack of the four pages ("Analyze Light" and the
// tabbed "Analyze Solution", "Concentration" and "Time"). It decides what a page or tab switch
// does (activation, the display tool bar, the warnings that send the user to Analyze Solution),
// routes the controller's measurement and run notices to the pages that show them, and is the
// other parts' single way to the pages.
#pragma once

#include "app/core/page_interfaces.h"
#include "foundation/savable.h"

#include <QStackedWidget>

class QTabWidget;
class SpectrometerDisplayTools;

class SpectrometerPageManager : public QStackedWidget,
                                public ISavable,
                                public ISpectrometerPageOwner {
    Q_OBJECT

public:
    explicit SpectrometerPageManager(QWidget* parent = nullptr);

    void SetDisplayTools(SpectrometerDisplayTools* displayTools) { m_displayTools = displayTools; }
    SpectrometerDisplayTools* DisplayTools() const { return m_displayTools; }

    void ShowPage(int page, int tab);
    void SetRecordingState(bool recording, ZData::ZRunNumber run, bool reset);
    void SetTabsLocked(bool locked);
    void ResetTabs(bool all);
    void ResetPages();
    void RebuildPages();

    // ISavable: the "PageManager" element.
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;
    // While a document's pages are put back their views stand at passing sizes: the boxes over
    // each plot keep the document's places until the saved page is shown.
    void HoldReadablesLayout(bool held);
    // Once an opened document's pages are back, each holds what showing it would make it hold
    // (the solution handed to it, the inset drawn as its solution's tab draws), so that the
    // document saves the same whichever pages are looked at before.
    void SettleOpenedPages();

    // ISpectrometerPageOwner
    ISpectrometerPage* GetCurrentPage() override;
    ISpectrometerPage* GetTabPage(int page, int tab) override;
    ISpectrometerPage* GetPage(int page) override;
    // The page or tab a (page, tab) pair names, as a document's "Page" element does: tab 3 (no
    // tab) the page itself; null when there is none.
    ISpectrometerPage* PageOrTab(int page, int tabType);
    int GetLastSelectedTab() override { return m_lastSelectedTab; }
    void SetSolutionRun(int pageType, int tabType, ZData::ZRunNumber run) override;
    void UpdateLinearFitButton(ZData::ZRunNumber run, bool hasRun) override;
    void ResetSolutionWavelength(int tabType) override;
    bool RefreshTimeConcentration(int tabType) override;
    void UpdateDisplayToolButtons() override;
    void SetDisplayToolChecked(SpectrometerTypes::DisplayToolsType type, bool state) override;
    bool IsDisplayToolChecked(SpectrometerTypes::DisplayToolsType type) override;
    bool SetRunPickerRun(ZData::ZRunNumber run) override;

    // The page or tab last activated; null after ResetPages.
    ISpectrometerPage* ActivePage() const { return m_currentPage; }
    ZData::ZRunNumber SolutionRun() const { return m_solutionRun; }
    // The tab widget of a tabbed page; null for the others.
    QTabWidget* TabWidgetOf(int page) const;

signals:
    void SignalPageTriggered(int pageType);
    void SignalPageTabSelected(int page, int tab);
    void SignalPageTabChanged();
    void SignalSolutionRunSelected(SolutionRunNumber solnRunNumber);

public slots:
    void SlotPageSelected(int pageType);
    // 0-2 a tab of the current tabbed page; -1 after a page switch; -2 from ShowPage.
    void SlotTabSelected(int tab);
    void SlotPageToolVisibilityTriggered(bool show);
    void SlotDisplayToolTriggered(SpectrometerTypes::DisplayToolsType displayTool);
    void SlotDisplayToolToggled(SpectrometerTypes::DisplayToolsType displayTool, bool checked);
    void SlotReferenceSpectrumChanged(SpectrometerTypes::ReferenceSpectrumType spectrumType);
    void SlotMeasurementTypeFound(SpectrometerTypes::MeasurementType measType,
                                  ZData::ZDataSourceID dsid);
    void SlotMeasurementPairFound(SpectrometerTypes::MeasurementType type1,
                                  ZData::ZDataSourceID dsid1,
                                  SpectrometerTypes::MeasurementType type2,
                                  ZData::ZDataSourceID dsid2);
    void SlotSolutionRunDeleted(const ZData::ZDataSetID&, ZData::ZRunNumber runNumber);
    void SlotSourceRunDeleted(const ZData::ZDataSetID&, ZData::ZRunNumber runNumber);
    void SlotSolutionRunWavelengthDefined(ZData::ZRunNumber) {}
    void SlotSolutionRunWavelengthModified(ZData::ZRunNumber solutionRunNumber);
    void SlotAssociateSolutionRunWithConcentrationRun(SolutionRunNumber solnRunNumber,
                                                      ConcentrationRunNumber concRunNumber);
    void SlotConcentrationCalculationMeasurementAdded(const ZDataToken& calcToken,
                                                      ZData::ZRunNumber absRunNumber,
                                                      SolutionRunNumber solnRunNumber);
    void SlotSolutionRunSlopeAndInterceptChanged(SolutionRunNumber solnRunNumber, double slope,
                                                 double intercept,
                                                 SpectrometerTypes::SlopeInterceptSource source);
    void SlotSpectrometerConnected();
    void SlotSamplingRatesReset(double timeRateValue, int timeRateUnit);
    // A spectrometer went away, another took the place of the one the program knew, or the
    // program looked for one and found none: the next to connect comes with settings of its own
    // while the page shown shows its tools, and is handed them.
    void SlotHandToolsAtNextConnection();
    void SlotSpectrometerAttached();
    void SlotShowCalibrateWavelengthTool();

private:
    void UpdateDisplayTools(ISpectrometerPage* page, bool ready);
    // The inset of an analysis page draws the solution's spectra as its Analyze Solution tab
    // does: with the colour spectrum behind them or without.
    void MatchInsetBackground(ISpectrometerPage& page);
    // Every inset of Concentration and Time; pages not shown yet draw as they will when shown.
    void MatchInsetBackgrounds();
    // After an open: every page of the active solution's tab is to show it when next shown.
    void OfferActiveSolutionToPages();
    // The run is a solution the document holds; true without a controller to ask.
    static bool IsHeldSolution(ZData::ZRunNumber run);
    ISpectrometerPageDisplayContainer* CurrentContainer();
    // Every page in stack order.
    template <typename Call>
    void ForEachPage(Call call)
    {
        for (int index = 0; index < count(); ++index) {
            if (ISpectrometerPage* page = GetPage(index))
                call(*page);
        }
    }
    // The warnings of a page or tab switch; "Go to page" switches to Analyze Solution.
    void TakeShownSolution(ISpectrometerPage& page);
    void WarnOnActivation(ISpectrometerPage* page, bool ready, bool hasWavelength);

    bool m_tabSelectionHandled = true;
    // No spectrometer was handed the tools yet, or since the page shown last handed them one went
    // away, another took the place of the one the program knew, or none was found: the next to
    // connect is handed them.
    bool m_handToolsOnConnection = true;
    ZData::ZRunNumber m_solutionRun = 0;
    SpectrometerDisplayTools* m_displayTools = nullptr;
    ISpectrometerPage* m_currentPage = nullptr;
    int m_lastSelectedTab = 0;
};
