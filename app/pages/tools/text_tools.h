// The text and value tools of the page tools panel: the run name, the analysis wavelength, the
// sample rate of the "Time" page and its line fit, and the two edits that report the end of an
// edit when they lose the focus.
#pragma once

#include "app/core/spectrometer_types.h"
#include "foundation/physical_quantity.h"
#include "widgets/line_edit.h"
#include "widgets/number_edit.h"

#include <QFrame>
#include <QVector>

#include <memory>

class QAction;
class QBoxLayout;
class QLabel;
class ZMenu;
class ZToolButton;
namespace ExperimentControls {
class IExperimentSettings;
class ISensorSettings;
} // namespace ExperimentControls

class FocusTextEdit : public ZLineEdit {
    Q_OBJECT

public:
    using ZLineEdit::ZLineEdit;

signals:
    void SignalLostFocus();

protected:
    void focusOutEvent(QFocusEvent* event) override;
};

// A field for a real number that takes every key typed: a key that vanished would leave the
// rest to read as another number, so what was typed is judged whole when the edit ends.
class FocusNumberEdit : public ZNumberEdit {
    Q_OBJECT

public:
    FocusNumberEdit(int numberType, double value, QWidget* parent = nullptr);

    // The field's text as one number, when it is one.
    bool ReadTyped(double& value) const;
    // What was typed is now the value in force.
    void KeepTyped();
    // What was typed is no number: the word below the field, and the value in force shown again,
    // selected to be typed over.
    void RefuseTyped();
    // What was typed is a number the field cannot take (a line with no slope): the word that it
    // cannot be kept, and the value in force shown again.
    void RefuseTypedNumber();
    // The number taken is in force, and the field shows it as kept ("  2" as 2, "-0" as 0).
    void ShowKept(double value);

signals:
    void SignalLostFocus();

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The text set by the program or last kept from the user.
    QString m_textInForce;
};

class RunNameEditorTool : public QFrame {
    Q_OBJECT

public:
    // runKind is the SpectrometerTypes::RunType of the runs it names: light-source or solution.
    RunNameEditorTool(QWidget* parent, SpectrometerTypes::MeasurementType measurementType,
                      int runKind);

    SpectrometerTypes::MeasurementType MeasurementType() const { return m_measurementType; }
    int RunKind() const { return m_runKind; }
    ZData::ZRunNumber Run() const { return m_run; }
    FocusTextEdit* NameEdit() const { return m_nameEdit; }
    QLabel* TitleLabel() const { return m_titleLabel; }
    // The title of an empty tool: "Light Source Name" or "Solution Name".
    int TitleId() const;

    // False (texts unchanged) when the run is not of the tool's measurement type and run kind.
    bool SetRun(ZData::ZRunNumber run);
    // Forgets the run and shows the empty tool.
    void Clear();
    // True when the run's name changed to the edit's text.
    bool CommitName();

signals:
    void SignalRunNameEdited(const QString&);
    void SignalRunNameModified();

private:
    SpectrometerTypes::MeasurementType m_measurementType;
    int m_runKind;
    ZData::ZRunNumber m_run = 0;
    FocusTextEdit* m_nameEdit = nullptr;
    QLabel* m_titleLabel = nullptr;
};

class AnalysisWavelengthTool : public QFrame {
    Q_OBJECT

public:
    explicit AnalysisWavelengthTool(QWidget* parent);

    double Wavelength() const { return m_wavelength; }
    QLabel* TitleLabel() const { return m_titleLabel; }
    QLabel* ValueLabel() const { return m_valueLabel; }

    void SetWavelength(double nm);
    void SetWavelengthText(const QString& text);
    // No wavelength: -1 and the hint to use the coordinate tool.
    void ShowNone();

private:
    double m_wavelength = -1.0;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_valueLabel = nullptr;
};

class SampleRateTool : public QFrame {
    Q_OBJECT

public:
    SampleRateTool(QWidget* parent, const SamplingRate& rate);
    ~SampleRateTool() override;

    const SamplingRate& Rate() const { return m_rate; }
    QLabel* TitleLabel() const { return m_titleLabel; }
    ZMenu* RateMenu() const { return m_menu.get(); }
    ZToolButton* Chooser() const { return m_chooser; }
    ZToolButton* IncrementButton() const { return m_increment; }
    ZToolButton* DecrementButton() const { return m_decrement; }

    // 1 Hz and faster as a frequency, slower rates as a period in seconds, minutes, hours or
    // days.
    static QString FormatRate(const SamplingRate& rate);
    // 0 for a period of exactly 1 s, +1 shorter, -1 longer.
    static int ComparePeriodWithOneSecond(const SamplingRate& rate);
    // How many of the list's first entries are offered: up to the last one of 1 s or longer.
    static int SelectableRateCount(const QVector<SamplingRate>& rates);
    // One of the rates the menu offers for the Time settings set's sensor (without a sensor: a
    // period of a second or more).
    static bool IsOfferedRate(const SamplingRate& rate);
    // The "Time" page's settings set and its rate-defining sensor; null when missing.
    static ExperimentControls::IExperimentSettings* TimeSettings();
    static ExperimentControls::ISensorSettings* RateSensor();

    void ApplyRate(ExperimentControls::ISensorSettings* sensor, const SamplingRate& rate,
                   const QString& text);
    void StepRate(bool up);
    // The tool shows the rate the settings set already holds (an opened document's, or one
    // another tab of the page chose): nothing is sent and the experiment is not changed.
    void ShowRate(const SamplingRate& rate);

public slots:
    void SlotAboutToShowMenu();
    void SlotMenuTriggered(QAction* action);
    void SlotDecrementClicked();
    void SlotIncrementClicked();

private:
    QLabel* m_titleLabel = nullptr;
    std::unique_ptr<ZMenu> m_menu;
    ZToolButton* m_chooser = nullptr;
    ZToolButton* m_increment = nullptr;
    ZToolButton* m_decrement = nullptr;
    SamplingRate m_rate;
};

class LineFitTool : public QFrame {
    Q_OBJECT

public:
    // measurementType 6 absorbance, 8 and 9 fluorescence.
    LineFitTool(QWidget* parent, int measurementType);

    FocusNumberEdit* SlopeEdit() const { return m_slopeEdit; }
    FocusNumberEdit* InterceptEdit() const { return m_interceptEdit; }
    QLabel* TitleLabel() const { return m_titleLabel; }
    QLabel* AnalyzedLabel() const { return m_analyzedLabel; }
    QLabel* HintLabel() const { return m_hintLabel; }

    void ShowSlopeIntercept(ZData::ZRunNumber solutionRun);
    // A line of no solution yet, editable.
    void ShowTypedLine(double slope, double intercept);
    // The two fields' numbers, when each holds one number.
    bool ReadSlopeIntercept(double& slope, double& intercept) const;
    // The two fields' texts are now the values in force.
    void KeepSlopeIntercept();
    void UpdateLanguage();
    // "Absorbance vs. Concentration" and the like; empty for other measurement types.
    static QString TitleText(int measurementType);
    // Whether a typed slope and intercept make a line concentrations can be computed with.
    static bool IsTypedLine(double slope, double intercept);

signals:
    void SignalSlopeInterceptEdited();
    void SignalSlopeInterceptChanged(double slope, double intercept);

public slots:
    void SlotTextEdited(const QString&);
    void SlotTextEntered();
    void SlotLostFocus();

protected:
    // Size the fields once the style sheet has given them their font, and again when the
    // panel's width changes.
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SizeFields();
    void ShowLine(double slope, double intercept, bool editable);

    int m_measurementType;
    FocusNumberEdit* m_slopeEdit = nullptr;
    FocusNumberEdit* m_interceptEdit = nullptr;
    QLabel* m_interceptLabel = nullptr;
    QLabel* m_slopeLabel = nullptr;
    // A label beside its field, or above it where the panel is too narrow for both.
    QBoxLayout* m_slopeRow = nullptr;
    QBoxLayout* m_interceptRow = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_analyzedLabel = nullptr;
    QLabel* m_hintLabel = nullptr;
};
