// Stand-in for the nested progress steps of the widget layer until that layer has its own: one
// percentage bar in a QProgressDialog for stages of steps nested in steps. Each stage divides
// the share of the step that encloses it into equal parts; a cancel by the user is thrown as
// ProgressCancelException from the next step.
#pragma once

#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;
struct ProgressCounter;

class ZProgressSteps {
public:
    // overlay(true) covers the window while the dialog exists, overlay(false) uncovers it.
    explicit ZProgressSteps(std::function<void(bool)> overlay = {});
    ~ZProgressSteps();
    ZProgressSteps(const ZProgressSteps&) = delete;
    ZProgressSteps& operator=(const ZProgressSteps&) = delete;

    // Creates the window-modal dialog (0 to 100) when there is none and returns it; without
    // cancellable it has no cancel button.
    QProgressDialog* Begin(bool cancellable, const QString& title, const QString& label,
                           const QString& cancelText, QWidget* parent);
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
    // Sets every value from `from` to `to`; checks for a cancel at each when asked.
    void RunBar(int from, int to, bool checkCancel);
    void Clear();

    std::function<void(bool)> m_overlay;
    std::unique_ptr<QProgressDialog> m_dialog;
    bool m_stageFinished = false;
    QVector<double> m_stepSizes;
    QVector<double> m_progress;
};
