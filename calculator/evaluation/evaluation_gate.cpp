// The evaluation gate's turns: a ticket per arriving thread, served in order.
#include "calculator/evaluation/evaluation_gate.h"

void ZCalcEvaluationGate::EnterInTurn()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const uint64_t ticket = m_nextTicket++;
    m_turnChanged.wait(lock, [&] { return m_serving == ticket; });
    m_holder.store(ThisThread(), std::memory_order_relaxed);
    m_depth = 1;
}

void ZCalcEvaluationGate::LeaveInTurn()
{
    m_holder.store(nullptr, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_serving;
    }
    m_turnChanged.notify_all();
}
