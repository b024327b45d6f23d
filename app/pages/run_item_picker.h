// The "Active Solution" picker of the display tool bar: a caption above a menu button showing
// the solution run analysed on the Concentration and Time pages. Choosing a run pushes its
// acquisition settings to the spectrometer and reports it.
#pragma once

#include "app/core/spectrometer_types.h"

#include <QFrame>

#include <memory>

class IPageController;
class ISpectrometerPage;
class ISpectrometerPageOwner;
class QAction;
class QLabel;
class QToolButton;
class ZMenu;
class ZToolButton;

class SpectrometerRunItemPickerTool : public QFrame {
    Q_OBJECT

public:
    // Set up for solution runs (run type 2, measurement type 1).
    explicit SpectrometerRunItemPickerTool(QWidget* parent);
    ~SpectrometerRunItemPickerTool() override;

    // Where runs, their settings and the spectrometer are found; none: the menu stays empty.
    void SetController(IPageController* controller) { m_controller = controller; }
    // The pages whose current page decides whether a run's bandwidth is applied; none: it is not.
    void SetPageOwner(ISpectrometerPageOwner* owner) { m_pageOwner = owner; }

    bool AppliesRunSettings() const { return m_applyRunSettings; }
    void SetApplyRunSettings(bool apply) { m_applyRunSettings = apply; }
    bool IsChoosingAllowed() const { return m_choosingAllowed; }
    void SetChoosingAllowed(bool allowed);
    int MeasurementType() const { return m_measurementType; }
    void SetMeasurementType(int type) { m_measurementType = type; }
    int RunType() const { return m_runType; }
    void SetRunType(int type) { m_runType = type; }
    ZData::ZRunNumber SelectedRun() const { return m_selectedRun; }
    void SetSelectedRun(ZData::ZRunNumber run) { m_selectedRun = run; }
    QToolButton* Button() const;
    QLabel* Label() const { return m_label; }
    ZMenu* Menu() const { return m_menu.get(); }

    // The empty state: "Choose" and no run.
    void ResetText();
    // The selected run's analysis wavelength, scans, boxcar width and Savitzky-Golay span go to
    // the spectrometer; its integration time does not.
    void ApplyRunAcquisitionSettings();
    // On the Concentration and Time pages only: the run's bandwidth, 1.0 for a run without one
    // (the run shown, as the display tool bar shows it: nothing is stored).
    void ApplyRunBandwidth();

signals:
    void SignalRunItemParametersEditable(bool editable);
    void SignalRunItemSelected(ZData::ZRunNumber runNumber);

public slots:
    void SlotOnAboutToShowMenu();
    void SlotMenuTriggered(QAction* action);

private:
    void BuildContent(const QString& labelText, const QString& tooltip);
    // keepFirst: a run the user picked keeps the 1.0 it is given.
    void ApplyBandwidth(bool keepFirst);
    ISpectrometerPage* CurrentPage() const;

    IPageController* m_controller = nullptr;
    ISpectrometerPageOwner* m_pageOwner = nullptr;
    bool m_applyRunSettings = true;
    bool m_choosingAllowed = true;
    int m_measurementType = 1;
    int m_runType = SpectrometerTypes::SolutionRunType;
    std::unique_ptr<ZMenu> m_menu;
    ZToolButton* m_button = nullptr;
    ZData::ZRunNumber m_selectedRun = 0;
    QLabel* m_label = nullptr;
};
