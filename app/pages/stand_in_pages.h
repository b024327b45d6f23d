// Stand-ins for the four pages until the pages are built: a titled, empty page per page type,
// the three tabbed pages holding one such page per tab. They report the page and tab types and
// the display-tool masks of the real pages, and lock their tabs while recording.
#pragma once

#include "app/pages/page_defaults.h"

#include <QFrame>

class QLabel;
class QTabWidget;

class StandInPage : public QFrame, public SpectrometerPageDefaults {
    Q_OBJECT

public:
    StandInPage(int pageType, int tabType, QWidget* parent);

    int GetPageType() override { return m_pageType; }
    // A tabbed page answers for its current tab.
    int GetTabType() override;
    bool GetTitles(QString& pageTitle, QString& tabTitle) override;
    void UpdateLanguage() override;
    bool IsPageToolsExpanded() override { return false; }
    void SetPageToolsExpanded(bool) override {}
    bool ShowWavelengthCalibrationTool(bool) override { return true; }
    int GetDisplayToolsMask() override;
    bool RouteDataSelectorChange(SpectrometerTypes::MeasurementType, int, const ZDataToken&,
                                 const ZDataToken&) override
    {
        return false;
    }
    bool SetSelectorMeasurements(int, int, const ZDataToken&, const ZDataToken&) override
    {
        return false;
    }
    bool IsAnalysisReady() override { return true; }
    bool GetSelectedRun(ZData::ZRunNumber& run) override;
    bool GetCurrentRun(ZData::ZRunNumber& run) override { return GetSelectedRun(run); }
    void SetRecordingState(bool recording, ZData::ZRunNumber run, bool reset) override;
    void OnActivated(bool) override {}
    void OnDeactivated() override {}
    ISpectrometerPageDisplayContainer* GetDisplayContainer() override { return nullptr; }
    bool IsTabbed() override { return m_tabs != nullptr; }
    ISpectrometerPage* GetTab(int index) override;
    ISpectrometerPage* SelectTab(int index) override;
    void SetTabsEnabled(int keepTab, bool all) override;
    void ApplyRunSmoothing(int, int, ZData::ZRunNumber) override {}
    void Reset() override {}
    void RebuildContent() override {}
    bool GetExportColumns(int&, int&, QList<ExportColumn>*) override { return false; }

    // The tab widget of a tabbed page; null otherwise.
    QTabWidget* Tabs() const { return m_tabs; }
    bool IsRecording() const { return m_recording; }

private:
    StandInPage* CurrentTab() const;

    int m_pageType;
    int m_tabType;
    QLabel* m_title = nullptr;
    QTabWidget* m_tabs = nullptr;
    bool m_recording = false;
};
