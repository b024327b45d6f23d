// Passes the percents a programmer or a module upgrade raises on its progress event on to a
// function: the events call a member of a subscribed object, while the writers are given their
// progress as a function (the request's, or the record's RaiseProgress).
#pragma once

#include "foundation/events.h"

#include <functional>
#include <utility>

class ProgressRelay : public ZEventHandlerHost {
public:
    // An empty function lets every percent pass unheard.
    explicit ProgressRelay(std::function<void(int)> progress) : m_progress(std::move(progress)) {}

    void OnProgress(int percent)
    {
        if (m_progress)
            m_progress(percent);
    }

private:
    std::function<void(int)> m_progress;
};
