// The "Analyze Light" page: emission spectra of light sources on one graph with the run legend
// above it and the light-source page tools at its leading edge.
#pragma once

#include "app/pages/display_tool_flags.h"
#include "app/pages/page_defaults.h"

#include <QFrame>

class SpectrometerPageTools;
class SpectrometerView;
struct ViewProfile;

class SpectrometerPage : public QFrame, public SpectrometerPageDefaults {
    Q_OBJECT

public:
    static constexpr int kDisplayToolsMask =
        DisplayToolFlags::UnreadBit0 | DisplayToolFlags::UnreadBit2 |
        DisplayToolFlags::WavelengthCalibration | DisplayToolFlags::ScaleToFit |
        DisplayToolFlags::CoordinateTool | DisplayToolFlags::Annotation |
        DisplayToolFlags::ComparisonMode | DisplayToolFlags::ColorSpectrumBackground |
        DisplayToolFlags::ReferenceSpectra;
    // Spectrum columns of the light and solution pages in the data export.
    static constexpr int kExportColumnFlags = 283;

    explicit SpectrometerPage(QWidget* parent);
    ~SpectrometerPage() override;
    // What this page's view does its own way.
    static const ViewProfile& ViewProfileOfPage();

    SpectrometerView* View() const { return m_view; }
    SpectrometerPageTools* PageTools() const { return m_pageTools; }

    int GetPageType() override { return m_pageType; }
    int GetTabType() override { return SpectrometerTypes::NoTab; }
    bool GetTitles(QString& pageTitle, QString& tabTitle) override;
    void UpdateLanguage() override;
    bool IsPageToolsExpanded() override;
    void SetPageToolsExpanded(bool expand) override;
    bool ShowWavelengthCalibrationTool(bool show) override;
    int GetDisplayToolsMask() override { return kDisplayToolsMask; }
    bool RouteDataSelectorChange(SpectrometerTypes::MeasurementType type, int selector,
                                 const ZDataToken& first, const ZDataToken& second) override;
    bool SetSelectorMeasurements(int pageType, int tabType, const ZDataToken& a,
                                 const ZDataToken& b) override;
    bool IsAnalysisReady() override { return true; }
    // The page tools name the selected run; without them there is none.
    bool GetSelectedRun(ZData::ZRunNumber& run) override;
    bool GetCurrentRun(ZData::ZRunNumber& run) override { return GetSelectedRun(run); }
    void SetRecordingState(bool recording, ZData::ZRunNumber run, bool reset) override;
    void SourceRunDeleted(ZData::ZRunNumber run) override;
    void SavePageTools(QDomElement& page, int toolFlags) override;
    void LoadPageTools(const QDomElement& page, int toolFlags) override;
    void SavePageState(QDomElement& page) override;
    void LoadPageState(const QDomElement& page) override;
    void SetSelectedRun(ZData::ZRunNumber run) override;
    void OnActivated(bool ready) override;
    void OnDeactivated() override;
    void HandToolsToDevice() override;
    ISpectrometerPageDisplayContainer* GetDisplayContainer() override;
    bool IsTabbed() override { return false; }
    ISpectrometerPage* GetTab(int) override { return nullptr; }
    ISpectrometerPage* SelectTab(int) override { return nullptr; }
    void SetTabsEnabled(int, bool) override {}
    void ApplyRunSmoothing(int pageType, int tabType, ZData::ZRunNumber run) override;
    void Reset() override;
    void RebuildContent() override { BuildContent(); }
    bool GetExportColumns(int& exportKind, int& seriesPerRun,
                          QList<ExportColumn>* columns) override;

public slots:
    void SlotPageToolsWidthAnimated(int animWidth);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildContent();

    SpectrometerPageTools* m_pageTools = nullptr;
    SpectrometerView* m_view = nullptr;
    int m_pageType = SpectrometerTypes::AnalyzeLightPage;
};

// The layout every page with page tools shares: the tools at the leading edge (the right one in
// right-to-left layouts) with their hinted width, the view filling the rest, and the view's edge
// following the tools while they open or close.
namespace PageLayout {
void Place(QWidget* page, QWidget* tools, QWidget* view, const QSize& size);
void FollowToolsWidth(QWidget* page, QWidget* tools, QWidget* view, int animWidth);
} // namespace PageLayout
