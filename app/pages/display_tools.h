// The blue tool bar along the bottom of the main window: record, the run picker, dark,
// reference and wavelength calibration with their check marks, the graph commands, the
// reference-spectrum chooser and the logo. It acts on nothing itself: clicks become signals for
// the page manager and the controller, and the page manager tells it which buttons the current
// page or tab shows.
#pragma once

#include "app/core/spectrometer_types.h"

#include <QFrame>
#include <QString>

class IPageController;
class ISpectrometerPageOwner;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class ReferenceSpectraTool;
class SpectrometerCalibrationDoneWidget;
class SpectrometerRunItemPickerTool;
class ZToolButton;

class SpectrometerDisplayTools : public QFrame {
    Q_OBJECT

public:
    // A flashing button's opacity animation.
    static constexpr int BlinkDurationMs = 3000;

    SpectrometerDisplayTools(IPageController* controller, QWidget* parent);

    // Where the calibration slots, a chosen run and the run picker find the current page.
    void SetPageOwner(ISpectrometerPageOwner* owner);

    // Shows each control whose bit (DisplayToolFlags) is set and hides the others; flashes a
    // shown dark or reference button that has no check mark.
    void UpdateButtons(int toolFlags);
    void UpdateToolsEnabled(bool toolsEnabled, bool pickerEnabled);
    void SetRunItem(ZData::ZRunNumber run);
    // Fades the button's opacity to 0 and back five times over three seconds.
    void BlinkButton(ZToolButton* button);

    // The check state of a display tool's button (8, 9, 10, 11, 13, 14, 15); other types have
    // none.
    void SetToolChecked(SpectrometerTypes::DisplayToolsType type, bool checked);
    bool IsToolChecked(SpectrometerTypes::DisplayToolsType type) const;

    ZToolButton* RecordButton() const { return m_recordButton; }
    ZToolButton* DarkButton() const { return m_darkButton; }
    ZToolButton* ReferenceButton() const { return m_referenceButton; }
    ZToolButton* WavelengthButton() const { return m_wavelengthButton; }
    ZToolButton* ScaleButton() const { return m_scaleButton; }
    ZToolButton* LinearFitButton() const { return m_linearFitButton; }
    ZToolButton* CoordinatesButton() const { return m_coordinatesButton; }
    ZToolButton* AnnotationButton() const { return m_annotationButton; }
    ZToolButton* ComparisonButton() const { return m_comparisonButton; }
    ZToolButton* ColorBackgroundButton() const { return m_colorBackgroundButton; }
    ZToolButton* DualAxesButton() const { return m_dualAxesButton; }
    ZToolButton* SelectionButton() const { return m_selectionButton; }
    ZToolButton* LiveScanButton() const { return m_liveScanButton; }
    ZToolButton* MonitorButton() const { return m_monitorButton; }
    QFrame* CalibrationFrame() const { return m_calibrationFrame; }
    SpectrometerRunItemPickerTool* RunPicker() const { return m_runPicker; }
    ReferenceSpectraTool* ReferenceSpectra() const { return m_referenceSpectraTool; }
    SpectrometerCalibrationDoneWidget* DarkCheckMark() const { return m_darkCheckMark; }
    SpectrometerCalibrationDoneWidget* ReferenceCheckMark() const { return m_referenceCheckMark; }

signals:
    void SignalPageToolVisibilityTriggered(bool shown);
    void SignalDisplayToolTriggered(SpectrometerTypes::DisplayToolsType displayTool);
    void SignalDisplayToolToggled(SpectrometerTypes::DisplayToolsType displayTool, bool state);
    void SignalReferenceSpectrumChanged(SpectrometerTypes::ReferenceSpectrumType spectrumType);
    void SignalCalibrateSpectrometer(SpectrometerTypes::TabType tabType, bool reference);
    void SignalShowCalibrateWavelengthTool();

public slots:
    void SlotSpectrometerConnected();
    void SlotSpectrometerDisconnected(bool hadConnection);
    void SlotRunItemSelected(ZData::ZRunNumber runNumber);
    void SlotShowPageTools(bool checked);
    void SlotCalibrateDark();
    void SlotCalibrate();
    void SlotCalibrateWavelength();
    void SlotScaleToFit();
    void SlotCreateCurveFit();
    void SlotCreateSmartTool();
    void SlotCreateAnnotation();
    void SlotToggleComparisonMode(bool checked);
    void SlotToggleColorSpectrumBackground(bool checked);
    void SlotToggleDualYAxes(bool checked);
    void SlotCreateSelection();
    void SlotToggleMonitorDisplay(bool checked);
    void SlotToggleLiveScanDisplay(bool checked);
    void SlotSpectrometerCalibrated(SpectrometerTypes::TabType tabType, bool reference,
                                    bool calibrated);

    // Wide enough for every control shown (the logo apart), each at its size, close together:
    // so that the window can be made as narrow without cutting a control or its text.
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;

private:
    // The widths of the controls shown, the logo apart, and how many they are.
    struct ShownWidths {
        int controls = 0;
        int count = 0;
    };
    ShownWidths ShownControlWidths() const;
    // Lays the controls out for the bar's width: where the room runs short the logo gives way
    // first, then the room between the controls, so that no control runs past the edge.
    void FitToWidth();

    // The steps of construction, in the order the widgets are made.
    QVBoxLayout* CreateRecordButton();
    // Dark, reference and wavelength calibration in their frame, with the check marks.
    void CreateCalibrationButtons();
    // Scale to fit and the graph tools and display switches.
    void CreateGraphButtons();
    void CreateRunPicker();
    template <typename Slot>
    ZToolButton* CreateClickableTool(QWidget* parent, const QString& icon, int tooltip, Slot slot);
    template <typename Slot>
    ZToolButton* CreateCheckableTool(QWidget* parent, const QString& icon, int tooltip, Slot slot);
    ZToolButton* CreateTool(QWidget* parent, const QString& name, const QString& icon, int tooltip);
    // The current page's tab type, 3 without a current page.
    SpectrometerTypes::TabType CurrentTab() const;
    void MarkModified();
    void Triggered(SpectrometerTypes::DisplayToolsType tool);
    void Toggled(SpectrometerTypes::DisplayToolsType tool, bool state);
    ZToolButton* CheckableButton(SpectrometerTypes::DisplayToolsType type) const;

    IPageController* m_controller;
    ISpectrometerPageOwner* m_pageOwner = nullptr;
    int m_iconSize;
    ZToolButton* m_recordButton = nullptr;
    ZToolButton* m_darkButton = nullptr;
    ZToolButton* m_referenceButton = nullptr;
    ZToolButton* m_wavelengthButton = nullptr;
    ZToolButton* m_scaleButton = nullptr;
    ZToolButton* m_linearFitButton = nullptr;
    ZToolButton* m_coordinatesButton = nullptr;
    ZToolButton* m_annotationButton = nullptr;
    ZToolButton* m_comparisonButton = nullptr;
    ZToolButton* m_colorBackgroundButton = nullptr;
    ZToolButton* m_dualAxesButton = nullptr;
    ZToolButton* m_selectionButton = nullptr;
    ZToolButton* m_liveScanButton = nullptr;
    ZToolButton* m_monitorButton = nullptr;
    QFrame* m_calibrationFrame = nullptr;
    QLabel* m_logo = nullptr;
    int m_leastWidth = 0;
    QHBoxLayout* m_mainLayout = nullptr;
    SpectrometerRunItemPickerTool* m_runPicker = nullptr;
    ReferenceSpectraTool* m_referenceSpectraTool = nullptr;
    SpectrometerCalibrationDoneWidget* m_darkCheckMark = nullptr;
    SpectrometerCalibrationDoneWidget* m_referenceCheckMark = nullptr;
};
