// The slider tools of the page tools panel: a title, a slider and a value label each; moving the
// slider sends the value to the connected spectrometer at once and, for some tools, stores it on
// a run.
#pragma once

#include "app/core/controller_interfaces.h"
#include "app/core/spectrometer_types.h"

#include <QFrame>
#include <QString>

class IPageToolOwner;
class QLabel;
class QSlider;
class ZToolButton;

class PageSliderTool : public QFrame {
    Q_OBJECT

public:
    PageSliderTool(QWidget* parent, int minimum, int maximum, int initial, int pageStep,
                   const QString& unit);

    QSlider* Slider() const { return m_slider; }
    QLabel* ValueLabel() const { return m_valueLabel; }
    const QString& Unit() const { return m_unit; }
    int Minimum() const;
    int Maximum() const;

    virtual void Reset() {}
    virtual int Value();
    // The slider clamps v to its range; the handling below then runs with v as given, so an
    // unchanged or out-of-range value is still shown and sent.
    virtual void SetValue(int v);
    // -1 resets the tool.
    virtual void SetValueOrReset(int v);

public slots:
    virtual void SlotValueChanged(int v);
    virtual void SlotSliderMoved(int);
    virtual void SlotActionTriggered(int action);

protected:
    // The number shown for v (without the unit).
    virtual QString NumberText(int v) const;
    // Fills the label once the member is complete; the member's handling runs with it.
    void ShowInitialValue();

    QSlider* m_slider = nullptr;
    QLabel* m_valueLabel = nullptr;
    QString m_unit;
};

class PageEnhancedSliderTool : public PageSliderTool {
    Q_OBJECT

public:
    PageEnhancedSliderTool(QWidget* parent, int minimum, int maximum, int initial, int pageStep,
                           const QString& unit);

    ZToolButton* DecrementButton() const { return m_decrement; }
    ZToolButton* IncrementButton() const { return m_increment; }

public slots:
    void SlotDecrementClicked();
    void SlotIncrementClicked();

protected:
    ZToolButton* m_decrement = nullptr;
    ZToolButton* m_increment = nullptr;
};

class IntegrationTimeTool : public PageEnhancedSliderTool, public IIntegrationTimeTool {
    Q_OBJECT

public:
    IntegrationTimeTool(QWidget* parent, const QString& unit);

    QLabel* TitleLabel() const { return m_title; }
    ZToolButton* AutoButton() const { return m_autoButton; }

    void Reset() override;
    void SetIntegrationTime(int microseconds) override;

public slots:
    void SlotValueChanged(int v) override;
    void SlotIncButtonClicked() {}
    void SlotDecButtonClicked() {}
    void SlotAutoButtonClicked(bool);

private:
    QLabel* m_title = nullptr;
    ZToolButton* m_autoButton = nullptr;
};

class NumberOfScansToAverageTool : public PageSliderTool {
    Q_OBJECT

public:
    explicit NumberOfScansToAverageTool(QWidget* parent);

    QLabel* TitleLabel() const { return m_title; }
    void Reset() override;

public slots:
    void SlotValueChanged(int v) override;

private:
    QLabel* m_title = nullptr;
};

class SmoothingTool : public PageSliderTool {
    Q_OBJECT

public:
    explicit SmoothingTool(QWidget* parent);

    QLabel* TitleLabel() const { return m_title; }
    void Reset() override;

public slots:
    void SlotValueChanged(int v) override;

private:
    QLabel* m_title = nullptr;
};

class SavitzkyGolaySmoothingTool : public PageSliderTool {
    Q_OBJECT

public:
    SavitzkyGolaySmoothingTool(QWidget* parent, int pageType, IPageToolOwner* owner);

    QLabel* TitleLabel() const { return m_title; }
    ZToolButton* LockButton() const { return m_lockButton; }
    // Span 2v + 29 on "Analyze Solution"; 0, then 2v + 5 on "Analyze Light".
    static int SpanOf(int pageType, int v);
    // The span the slider shows.
    int Span() { return SpanOf(m_pageType, Value()); }

    void Reset() override;
    // Shows a stored lock (above 0 locked) without asking.
    void ApplyLockState(int lock);

signals:
    void SignalSGSmoothingSpanChanged(int span);

protected:
    // The span in force, in points: the slider's 0 on "Analyze Solution" already smooths over
    // 29 points, and the label says so.
    QString NumberText(int v) const override;

public slots:
    void SlotValueChanged(int v) override;
    void SlotLockButtonClicked(bool on);

private:
    void ShowLocked(bool locked);

    bool m_suppress = false;
    int m_pageType;
    QLabel* m_title = nullptr;
    ZToolButton* m_lockButton = nullptr;
    IPageToolOwner* m_owner;
};

class BandwidthTool : public PageSliderTool {
    Q_OBJECT

public:
    BandwidthTool(QWidget* parent, const QString& unit);

    QLabel* TitleLabel() const { return m_title; }
    // Later changes are stored on this run; 0 for none.
    void SetRun(ZData::ZRunNumber run) { m_run = run; }
    ZData::ZRunNumber Run() const { return m_run; }
    // Shows (and hands the device) a value the run does not hold, without storing it in the
    // run or changing the experiment.
    void ShowUnstoredValue(int v);

public slots:
    void SlotValueChanged(int v) override;

protected:
    QString NumberText(int v) const override;

private:
    QLabel* m_title = nullptr;
    ZData::ZRunNumber m_run = 0;
    bool m_showingUnstored = false;
};

class WavelengthCalibrationTool : public PageEnhancedSliderTool {
    Q_OBJECT

public:
    WavelengthCalibrationTool(QWidget* parent, const QString& unit);

    QLabel* TitleLabel() const { return m_title; }
    ZToolButton* DoneButton() const { return m_doneButton; }
    void Reset() override;
    // Shows the device's own offset (to a tenth of a nanometre) and hands the device exactly
    // that offset again, so that showing it never moves it.
    void ShowDeviceOffset(double nanometres);

signals:
    void SignalWavelengthOffsetDoneClicked();

public slots:
    void SlotValueChanged(int v) override;

protected:
    QString NumberText(int v) const override;

private:
    QLabel* m_title = nullptr;
    ZToolButton* m_doneButton = nullptr;
    // While set, the device gets this offset instead of the slider's tenths.
    const double* m_exactOffset = nullptr;
};
