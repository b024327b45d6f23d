// One percentage bar in a QProgressDialog for stages of steps nested in steps, as long
// document operations report them. Each stage divides the share of the step that encloses it
// into equal parts; the bar moves one percent at a time, and a cancel by the user is thrown as
// ProgressCancelException. Where the bar moves, a short pause lets the user see it move; the
// pauses are paced by the time the operation works, not by its steps, so that an operation of
// many small steps (an open of thousands of files) is never slowed by more than a small share.
#pragma once

#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;
class QWindow;
struct ProgressCounter;

class ZProgressSteps {
public:
    // Called after a value the bar moved to, with the pause in milliseconds.
    using Pause = std::function<void(int milliseconds)>;
    // A steady clock, in nanoseconds.
    using Clock = std::function<qint64()>;
    static constexpr int PauseMs = 5;
    // The pauses of one dialog take at most this share of the time the operation works.
    static constexpr double PauseShare = 0.02;

    ZProgressSteps();
    ~ZProgressSteps();
    ZProgressSteps(const ZProgressSteps&) = delete;
    ZProgressSteps& operator=(const ZProgressSteps&) = delete;

    // The pause of every bar in the process; a null one sleeps the calling thread. Tests put
    // in one that returns at once.
    static void SetPause(Pause pause);
    // The clock the pauses are paced by; a null one is the process's steady clock. Tests put in
    // one that they move themselves.
    static void SetClock(Clock clock);

    // Creates the window-modal dialog (0 to 100) when there is none, covering the workspace's
    // window with its busy overlay, and returns it; without cancellable it has no cancel
    // button. An existing dialog is returned as it is.
    QProgressDialog* Begin(bool cancellable, const QString& label, const QString& cancelText,
                           QWidget* parent);
    // Removes the dialog at once.
    void End();
    // Opens a stage of counter->total steps.
    void PushRange(ProgressCounter* counter);
    // One step of the innermost stage; throws ProgressCancelException when the user cancelled.
    void Advance(ProgressCounter* counter);
    // Closes the innermost stage; closing the outermost one completes the bar and removes the
    // dialog.
    void FinishStage(ProgressCounter* counter);

    QProgressDialog* Dialog() const { return m_dialog.get(); }

private:
    double CurrentStepSize() const;
    double PopProgress();
    // Sets every value from `from` to `to`, pausing after each that moved the bar when a pause
    // is due; checks for a cancel at each when asked.
    void RunBar(int from, int to, bool checkCancel);
    void PauseWhenDue();
    void Clear();

    std::unique_ptr<QProgressDialog> m_dialog;
    // The window that had the keys when the dialog was made; it gets them back.
    QPointer<QWindow> m_keysBefore;
    bool m_stageFinished = false;
    QVector<double> m_stepSizes;
    QVector<double> m_progress;
    // When the dialog was made and how long it has paused since, in nanoseconds.
    qint64 m_began = 0;
    qint64 m_paused = 0;
};
