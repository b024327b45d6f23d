// One percentage bar in a QProgressDialog for stages of steps nested in steps, as long
// document operations report them. Each stage divides the share of the step that encloses it
// into equal parts; the bar moves one percent at a time with a short pause so that the user
// sees it move, and a cancel by the user is thrown as ProgressCancelException.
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
    // Called after every value the bar takes, with the pause in milliseconds.
    using Pause = std::function<void(int milliseconds)>;
    static constexpr int PauseMs = 5;

    ZProgressSteps();
    ~ZProgressSteps();
    ZProgressSteps(const ZProgressSteps&) = delete;
    ZProgressSteps& operator=(const ZProgressSteps&) = delete;

    // The pause of every bar in the process; a null one sleeps the calling thread. Tests put
    // in one that returns at once.
    static void SetPause(Pause pause);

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
    // Sets every value from `from` to `to`, pausing after each; checks for a cancel at each
    // when asked.
    void RunBar(int from, int to, bool checkCancel);
    void Clear();

    std::unique_ptr<QProgressDialog> m_dialog;
    // The window that had the keys when the dialog was made; it gets them back.
    QPointer<QWindow> m_keysBefore;
    bool m_stageFinished = false;
    QVector<double> m_stepSizes;
    QVector<double> m_progress;
};
