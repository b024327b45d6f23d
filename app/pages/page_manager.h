// Stand-in for the page manager until the pages are built: the stacked widget of the four
// pages, page and tab switching with the display tool bar following the page's buttons,
// recording state and tab locks, and the page owner's lookups. Measurements, runs and page
// warnings are left to the page manager proper.
#pragma once

#include "app/pages/page_interfaces.h"
#include "foundation/savable.h"

#include <QStackedWidget>

class SpectrometerDisplayTools;
class StandInPage;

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

    // ISpectrometerPageOwner
    ISpectrometerPage* GetCurrentPage() override;
    ISpectrometerPage* GetTabPage(int page, int tab) override;
    ISpectrometerPage* GetPage(int page) override;
    int GetLastSelectedTab() override { return m_lastSelectedTab; }
    void SetSolutionRun(int pageType, int tabType, ZData::ZRunNumber run) override;
    void UpdateLinearFitButton(ZData::ZRunNumber, bool) override {}
    void ResetSolutionWavelength(int) override {}
    bool RefreshTimeConcentration(int) override { return false; }
    void UpdateDisplayToolButtons() override {}
    void SetDisplayToolChecked(SpectrometerTypes::DisplayToolsType type, bool state) override;
    bool IsDisplayToolChecked(SpectrometerTypes::DisplayToolsType type) override;
    bool SetRunPickerRun(ZData::ZRunNumber) override { return false; }

    // The page or tab last activated; null after ResetPages.
    ISpectrometerPage* ActivePage() const { return m_currentPage; }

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
    void SlotMeasurementTypeFound(SpectrometerTypes::MeasurementType, ZData::ZDataSourceID) {}
    void SlotMeasurementPairFound(SpectrometerTypes::MeasurementType, ZData::ZDataSourceID,
                                  SpectrometerTypes::MeasurementType, ZData::ZDataSourceID)
    {
    }
    void SlotSolutionRunDeleted(const ZData::ZDataSetID&, ZData::ZRunNumber) {}
    void SlotSourceRunDeleted(const ZData::ZDataSetID&, ZData::ZRunNumber) {}
    void SlotSolutionRunWavelengthDefined(ZData::ZRunNumber) {}
    void SlotSolutionRunWavelengthModified(ZData::ZRunNumber) {}
    void SlotAssociateSolutionRunWithConcentrationRun(SolutionRunNumber, ConcentrationRunNumber) {}
    void SlotConcentrationCalculationMeasurementAdded(const ZDataToken&, ZData::ZRunNumber,
                                                      SolutionRunNumber)
    {
    }
    void SlotSolutionRunSlopeAndInterceptChanged(SolutionRunNumber, double, double,
                                                 SpectrometerTypes::SlopeInterceptSource)
    {
    }
    void SlotSpectrometerConnected() {}
    void SlotShowCalibrateWavelengthTool();

private:
    StandInPage* PageAt(int index) const;
    void UpdateDisplayTools(ISpectrometerPage* page, bool ready);

    bool m_tabSelectionHandled = true;
    ZData::ZRunNumber m_solutionRun = 0;
    SpectrometerDisplayTools* m_displayTools = nullptr;
    ISpectrometerPage* m_currentPage = nullptr;
    int m_lastSelectedTab = 0;
};
