// The collapsible side panel of the "Analyze Light", "Analyze Solution" and "Time" pages: a
// page-specific column of tools in a scroll area, ended by a narrow vertical strip that opens
// and closes the panel with a width animation. The panel follows the page's runs, switches its
// tools between a recording and a recorded run, and hands its values to the spectrometer when
// its page becomes current.
#pragma once

#include "app/core/page_kinds.h"
#include "app/core/spectrometer_types.h"
#include "app/pages/tools/page_tool_owner.h"

#include <QFrame>
#include <QPointer>

class AnalysisWavelengthTool;
class BandwidthTool;
class IntegrationTimeTool;
class LineFitTool;
class NumberOfScansToAverageTool;
class QDomElement;
class QPropertyAnimation;
class QScrollArea;
class QVBoxLayout;
class RunNameEditorTool;
class SampleRateTool;
class SamplingRate;
class SavitzkyGolaySmoothingTool;
class SmoothingTool;
class SpectrometerTwoDimensionDataRender;
class WavelengthCalibrationTool;
class ZToolButton;

namespace SpectrometerTypes {
// 0 stores only, 1 the interactive assignment, 2 shows without announcing.
enum WavelengthAssignmentType { StoreOnly = 0, Interactive = 1, ShowOnly = 2 };
} // namespace SpectrometerTypes

// The tool column; its preferred width replaces the width of its own size hint.
class SpectrometerPageToolsInternalFrame : public QFrame {
    Q_OBJECT

public:
    explicit SpectrometerPageToolsInternalFrame(QWidget* parent = nullptr) : QFrame(parent) {}
    int PreferredWidth() const { return m_preferredWidth; }
    void SetPreferredWidth(int width) { m_preferredWidth = width; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int m_preferredWidth = -1;
};

class SpectrometerPageToolsTabFrame : public QFrame {
    Q_OBJECT

public:
    explicit SpectrometerPageToolsTabFrame(QWidget* parent);

    bool IsExpanded() const { return m_expanded; }
    void SetExpanded(bool expanded) { m_expanded = expanded; }
    bool IsSwipeGuarded() const { return m_swipeGuard; }
    ZToolButton* ScrollUpButton() const { return m_scrollUp; }
    ZToolButton* ScrollDownButton() const { return m_scrollDown; }
    // A finished swipe: left closes an open panel, right opens a closed one.
    void HandleSwipe(bool towardsLeft);

signals:
    void SignalTabFrameStateChanged(bool expanded);
    void SignalScrollUp(bool up);

public slots:
    void SlotButtonTriggered();
    void SlotEnableScrollBarButtons(bool show);

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_expanded = true;
    bool m_swipeGuard = false;
    int m_guardTimer = 0;
    ZToolButton* m_scrollDown = nullptr;
    ZToolButton* m_scrollUp = nullptr;
};

// The tool flags and each page's set come from PageToolFlags.
class SpectrometerPageTools : public QFrame, public IPageToolOwner, public PageToolFlags {
    Q_OBJECT
    Q_PROPERTY(int AnimateToolsWidth READ AnimateToolsWidth WRITE SetAnimateToolsWidth)

public:
    // Widths before the scale factor: closed (the strip alone), the tool column, open.
    static constexpr int kStripWidth = 24;
    static constexpr int kColumnWidth = 260;
    static constexpr int kOpenWidth = 284;

    // The tool set of a page and tab; 0 for the Concentration tabs, which have no page tools.
    static int FlagsOf(int pageType, int tabType);

    SpectrometerPageTools(int toolFlags, int pageType,
                          SpectrometerTypes::MeasurementType measurementType, int runKind,
                          QWidget* parent);
    ~SpectrometerPageTools() override;

    int AnimateToolsWidth() const { return m_currentWidth; }
    void SetAnimateToolsWidth(int width);
    // Open when wider than the strip.
    bool IsExpanded() const;
    // The animation of the last opening or closing while it runs; null otherwise.
    QPropertyAnimation* RunningAnimation() const;

    RunNameEditorTool* RunNameTool() const { return m_runName; }
    AnalysisWavelengthTool* WavelengthTool() const { return m_analysisWavelength; }
    IntegrationTimeTool* IntegrationTool() const { return m_integrationTime; }
    NumberOfScansToAverageTool* ScansTool() const { return m_scans; }
    SmoothingTool* BoxcarTool() const { return m_smoothing; }
    SavitzkyGolaySmoothingTool* SGTool() const { return m_savitzkyGolay; }
    SampleRateTool* RateTool() const { return m_sampleRate; }
    BandwidthTool* BandTool() const { return m_bandwidth; }
    LineFitTool* FitTool() const { return m_lineFit; }
    WavelengthCalibrationTool* CalibrationTool() const { return m_calibration; }
    QFrame* CalibrationSeparator() const { return m_calibrationSeparator; }
    SpectrometerPageToolsInternalFrame* InternalFrame() const { return m_internalFrame; }
    SpectrometerPageToolsTabFrame* TabFrame() const { return m_tabFrame; }
    QScrollArea* ScrollArea() const { return m_scrollArea; }
    int NameTimer() const { return m_nameTimer; }
    int SlopeTimer() const { return m_slopeTimer; }
    SpectrometerTypes::MeasurementType MeasurementType() const { return m_measurementType; }

    void UpdateLanguage();
    void SaveToolsInfo(QDomElement& parent, int toolFlags);
    void LoadToolsInfo(const QDomElement& parent, int toolFlags);
    void ApplyToDevice(int toolFlags);
    // The rate part of ApplyToDevice, which needs no spectrometer: the Time settings set takes
    // the rate tool's rate unless it holds one the tool takes instead (see ShowHeldRate).
    void ApplySampleRate();
    // The rate tool shows that rate.
    bool ShowsSampleRate(const SamplingRate& rate) const;
    void SetBandwidthRun(ZData::ZRunNumber run);
    void BeginRunRecording(ZData::ZRunNumber run);
    void ClearRun(ZData::ZRunNumber run);
    void Reset();
    // Stores the text as run r's analysis wavelength (asking first when analysis runs were
    // recorded with it) and shows it when r is the page's current run; renderer, when given,
    // draws r and gets the marker.
    void AssignAnalysisWavelength(ZData::ZRunNumber r, const QString& text,
                                  SpectrometerTwoDimensionDataRender* renderer,
                                  SpectrometerTypes::WavelengthAssignmentType type);
    // Shows or hides the wavelength calibration tool and its separator.
    void ShowCalibrationTool(bool show);
    // The sample-rate and bandwidth tools, which cannot change while a recording runs.
    void SetRateAndBandwidthEnabled(bool enabled);

    // IPageToolOwner
    bool GetSelectedRun(ZData::ZRunNumber& run) override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void SignalPageToolsWidthAnimated(int width);
    void SignalSlopeInterceptChanged(double slope, double intercept);
    void SignalPageToolsRunNameChanged(SpectrometerTypes::MeasurementType measType,
                                       ZData::ZRunNumber runNumber);
    void SignalPageToolsSGSmoothingSpanChanged(int span);
    void SignalEnableScrollBarButtons(bool enable);
    void SignalAnalysisWavelengthSelected(const QString& wavelength);

public slots:
    void SlotRunItemParametersEditable(bool editable);
    void SlotRunItemSelected(ZData::ZRunNumber run);
    void SlotRunNameModified();
    void SlotRunNameEdited(const QString&);
    void SlotWavelengthSpecified(const QString& text);
    void SlotWavelengthChanged(const QString& text, SpectrometerTwoDimensionDataRender* renderer);
    void SlotWavelengthAdjusted(const QString& text, SpectrometerTwoDimensionDataRender* renderer,
                                SpectrometerTypes::WavelengthAssignmentType type);
    void SlotRunActivated(ZData::ZRunNumber run);
    void SlotRunRenamed(ZData::ZRunNumber run);
    void SlotTabFrameStateChanged(bool expand);
    void SlotSlopeInterceptEdited();
    void SlotWavelengthOffsetDoneClicked();
    void SlotScrollUpDown(bool up);
    void SlotCloseAnimationFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // The sample-rate tool takes the Time settings set's rate where looking must not change it;
    // true when the set already holds the rate the tool shows.
    bool ShowHeldRate();
    // After an open: the tool shows the rate the document's Time settings set holds.
    void ShowDocumentRate();
    // The steps of construction, in the order the widgets are made.
    void CreateInternalFrame();
    void CreateTabFrame();
    // The column of the tools the flags ask for, separated by lines, in a fixed order.
    QVBoxLayout* CreateToolColumn(int toolFlags);
    // Adds the tool to the column, after a separator unless it is the first.
    void PlaceTool(QVBoxLayout* column, QWidget* tool);
    RunNameEditorTool* CreateRunNameTool();
    SavitzkyGolaySmoothingTool* CreateSavitzkyGolayTool();
    LineFitTool* CreateLineFitTool();
    void PlaceCalibrationTool(QVBoxLayout* column);
    void CreateScrollArea();
    // Animates the width to the end value over the duration.
    void Animate(int endValue, int durationMs);
    // Shows the run in the run-name tool, enabled exactly when it could.
    void ShowRunName(ZData::ZRunNumber run);
    // Commits the name edit; announces a changed name.
    bool CommitRunName();
    int Scaled(int pixels) const;

    int m_nameTimer = 0;
    int m_slopeTimer = 0;
    int m_currentWidth = 0;
    SpectrometerPageToolsInternalFrame* m_internalFrame = nullptr;
    SpectrometerPageToolsTabFrame* m_tabFrame = nullptr;
    RunNameEditorTool* m_runName = nullptr;
    AnalysisWavelengthTool* m_analysisWavelength = nullptr;
    IntegrationTimeTool* m_integrationTime = nullptr;
    NumberOfScansToAverageTool* m_scans = nullptr;
    SmoothingTool* m_smoothing = nullptr;
    SavitzkyGolaySmoothingTool* m_savitzkyGolay = nullptr;
    SampleRateTool* m_sampleRate = nullptr;
    BandwidthTool* m_bandwidth = nullptr;
    LineFitTool* m_lineFit = nullptr;
    QFrame* m_calibrationSeparator = nullptr;
    WavelengthCalibrationTool* m_calibration = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    SpectrometerTypes::MeasurementType m_measurementType;
    int m_runKind;
    int m_pageType;
    int m_scale;
    QPointer<QPropertyAnimation> m_animation;
};
