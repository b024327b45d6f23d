// Progress reporting for long operations (document save and open, calibration) without
// knowing the user interface: steps are counted in a ProgressCounter and forwarded to the
// registered workspace, whose progress display may cancel by throwing ProgressCancelException.
#pragma once

#include "foundation/savable.h"

#include <exception>

// The step count of one progress stage; lives on the stack of the reporting operation.
struct ProgressCounter {
    explicit ProgressCounter(int total) : total(total) {}

    int total;
    int done = 0;
};

// Thrown out of a progress step when the user cancelled the progress display. Carries no
// message; catch sites restore their state and throw it on.
class ProgressCancelException : public std::exception {};

// The main window's workspace, which saves and loads the user interface of an experiment, and
// its progress display. Stages nest: each step of a stage gets an equal share of the enclosing
// stage's share of the display.
class IWorkspace : public ISavable {
public:
    virtual void BeginProgress(ProgressCounter* counter) = 0;
    // Throws ProgressCancelException when the user has cancelled.
    virtual void StepProgress(ProgressCounter* counter) = 0;
    virtual void EndProgress(ProgressCounter* counter) = 0;
};

// The one process-wide workspace; null until the application shell registers its window, and
// again after the window is gone.
IWorkspace* GetWorkspace();
void SetWorkspace(IWorkspace* workspace);

// Forwarders to the registered workspace; without one they do nothing (a step is not counted
// either, and nothing is ever cancelled).
void WorkspaceProgressBegin(ProgressCounter& counter);
void WorkspaceProgressStep(ProgressCounter& counter);
void WorkspaceProgressEnd(ProgressCounter& counter);
