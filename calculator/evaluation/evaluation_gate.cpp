// The evaluation gate's turns: a ticket per arriving thread, served in order. A thread whose
// turn has not come sleeps on the condition; the leaving holder wakes the sleepers only when there
// are any. The ticket, the turn and the sleepers are sequentially consistent, so that either a
// sleeper sees the turn it waits for or the leaving holder sees the sleeper.
#include "calculator/evaluation/evaluation_gate.h"

void ZCalcEvaluationGate::EnterInTurn()
{
    const uint64_t ticket = m_nextTicket.fetch_add(1);
    if (m_serving.load() != ticket) {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_sleepers;
        m_turnChanged.wait(lock, [&] { return m_serving.load() == ticket; });
        --m_sleepers;
    }
    m_holder.store(ThisThread(), std::memory_order_relaxed);
    m_depth = 1;
}

void ZCalcEvaluationGate::LeaveInTurn()
{
    m_holder.store(nullptr, std::memory_order_relaxed);
    ++m_serving;
    if (m_sleepers.load() == 0)
        return;
    // Taken and released: a sleeper that counted itself is waiting on the condition by now.
    { std::lock_guard<std::mutex> lock(m_mutex); }
    m_turnChanged.notify_all();
}
