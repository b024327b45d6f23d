// Nested progress stages on one QProgressDialog.
#include "widgets/progress_steps.h"

#include "foundation/progress.h"
#include "widgets/widget_workspace.h"

#include <QGuiApplication>
#include <QProgressDialog>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr int kMaximum = 100;

int Truncated(double value)
{
    return static_cast<int>(std::trunc(value));
}

ZProgressSteps::Pause& CurrentPause()
{
    static ZProgressSteps::Pause pause;
    return pause;
}

ZProgressSteps::Clock& CurrentClock()
{
    static ZProgressSteps::Clock clock;
    return clock;
}

qint64 Now()
{
    if (const ZProgressSteps::Clock& clock = CurrentClock())
        return clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ShowBusyOverlay()
{
    if (IWidgetWorkspace* workspace = GetWidgetWorkspace())
        workspace->ShowBusyOverlay();
}

void HideBusyOverlay()
{
    if (IWidgetWorkspace* workspace = GetWidgetWorkspace())
        workspace->HideBusyOverlay();
}

} // namespace

ZProgressSteps::ZProgressSteps() = default;

ZProgressSteps::~ZProgressSteps() = default;

void ZProgressSteps::SetPause(Pause pause)
{
    CurrentPause() = std::move(pause);
}

void ZProgressSteps::SetClock(Clock clock)
{
    CurrentClock() = std::move(clock);
}

QProgressDialog* ZProgressSteps::Begin(bool cancellable, const QString& label,
                                       const QString& cancelText, QWidget* parent)
{
    if (m_dialog)
        return m_dialog.get();
    m_keysBefore = QGuiApplication::focusWindow();
    m_dialog = std::make_unique<QProgressDialog>(label, cancelText, 0, kMaximum, parent,
                                                 Qt::Dialog | Qt::FramelessWindowHint);
    if (!cancellable)
        m_dialog->setCancelButton(nullptr);
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setModal(true);
    ShowBusyOverlay();
    m_dialog->setMinimumDuration(500);
    // The stages decide when the bar is done; the dialog must not reset itself at 100 on its way.
    m_dialog->setAutoReset(false);
    m_dialog->setAutoClose(false);
    m_stepSizes.append(kMaximum);
    m_dialog->setValue(0);
    m_began = Now();
    m_paused = 0;
    return m_dialog.get();
}

void ZProgressSteps::End()
{
    if (!m_dialog)
        return;
    Clear();
}

void ZProgressSteps::Clear()
{
    HideBusyOverlay();
    m_stepSizes.clear();
    m_progress.clear();
    m_stageFinished = false;
    m_dialog.reset();
    // A dialog that showed took the keys; where no window manager hands them on, they would go
    // to no window at all.
    const QWindow* now = QGuiApplication::focusWindow();
    if (m_keysBefore && m_keysBefore->isVisible() && (!now || !now->isVisible()))
        m_keysBefore->requestActivate();
    m_keysBefore.clear();
}

double ZProgressSteps::CurrentStepSize() const
{
    if (!m_dialog)
        return -1;
    return m_stepSizes.isEmpty() ? kMaximum : m_stepSizes.last();
}

double ZProgressSteps::PopProgress()
{
    return m_progress.isEmpty() ? 0.0 : m_progress.takeLast();
}

void ZProgressSteps::PushRange(ProgressCounter* counter)
{
    if (!m_dialog || !counter)
        return;
    double step = 0;
    if (counter->total != 0) {
        if (m_stepSizes.isEmpty())
            m_stepSizes.append(kMaximum);
        step = CurrentStepSize() / counter->total;
    }
    m_progress.append(0);
    m_stepSizes.append(step);
    m_stageFinished = false;
}

void ZProgressSteps::Advance(ProgressCounter* counter)
{
    if (!m_dialog || !counter || counter->total == 0)
        return;
    const int value = m_dialog->value();
    double target = 0;
    if (m_stageFinished) {
        m_stageFinished = false;
        const double inner = PopProgress();
        const double step = CurrentStepSize();
        const double base = PopProgress();
        target = base + step;
        m_progress.append(target);
        // An inner stage that moved the bar further than one step keeps it where it is.
        if (Truncated(inner * 10000) <= Truncated(step * 10000))
            RunBar(value, value + Truncated(target) - Truncated(base) - Truncated(inner), true);
    } else {
        const double step = CurrentStepSize();
        const double base = PopProgress();
        target = base + step;
        m_progress.append(target);
        RunBar(value, value + Truncated(target) - Truncated(base), true);
    }
    if (m_dialog && m_dialog->wasCanceled())
        throw ProgressCancelException();
}

void ZProgressSteps::FinishStage(ProgressCounter* counter)
{
    if (!m_dialog || !counter)
        return;
    m_stageFinished = true;
    if (!m_stepSizes.isEmpty())
        m_stepSizes.removeLast();
    if (m_progress.size() == 1 && !m_stepSizes.isEmpty() &&
        Truncated(m_stepSizes.last()) == kMaximum) {
        RunBar(Truncated(m_progress.first()), kMaximum, false);
        m_dialog->accept();
        Clear();
    }
}

void ZProgressSteps::RunBar(int from, int to, bool checkCancel)
{
    for (int value = from; value <= to && m_dialog; ++value) {
        const bool moves = m_dialog->value() != value;
        m_dialog->setValue(value);
        if (checkCancel && m_dialog->wasCanceled())
            throw ProgressCancelException();
        if (moves)
            PauseWhenDue();
    }
}

void ZProgressSteps::PauseWhenDue()
{
    // The pauses so far and this one within their share of the time worked: a long operation
    // walks its bar as before, and one of thousands of tiny steps pays a few of them.
    constexpr qint64 pause = qint64(PauseMs) * 1000 * 1000;
    const qint64 before = Now();
    const qint64 worked = before - m_began - m_paused;
    if (double(m_paused + pause) > PauseShare * double(worked))
        return;
    if (const Pause& wait = CurrentPause())
        wait(PauseMs);
    else
        QThread::msleep(PauseMs);
    m_paused += std::max<qint64>(Now() - before, 0);
}
