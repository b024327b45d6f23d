// The notes of the open under way. Value storages load on worker threads too, hence atomics.
#include "foundation/document_read_notes.h"

#include <atomic>

namespace DocumentReadNotes {
namespace {

// Collects what readers on several threads report while at least one Gathering is alive, and drops
// reports made at other times. The notes outlive the Gathering and are reset by the next one.
std::atomic<int> g_gatherings{0};
std::atomic<quint64> g_valuesNotFinite{0};
std::atomic<bool> g_calibrationDropped{false};

bool IsGathering()
{
    return g_gatherings.load(std::memory_order_acquire) > 0;
}

} // namespace

void NoteValuesNotFinite(quint64 count)
{
    if (IsGathering())
        g_valuesNotFinite.fetch_add(count, std::memory_order_relaxed);
}

void NoteCalibrationDropped()
{
    if (IsGathering())
        g_calibrationDropped.store(true, std::memory_order_relaxed);
}

Gathering::Gathering()
{
    // The notes are cleared before the count goes up: a reader whose acquire load sees the new
    // count also sees the cleared notes, so its report is not wiped by this reset.
    g_valuesNotFinite.store(0, std::memory_order_relaxed);
    g_calibrationDropped.store(false, std::memory_order_relaxed);
    g_gatherings.fetch_add(1, std::memory_order_acq_rel);
}

Gathering::~Gathering()
{
    g_gatherings.fetch_sub(1, std::memory_order_acq_rel);
}

Notes Gathering::Gathered() const
{
    Notes notes;
    notes.valuesNotFinite = g_valuesNotFinite.load(std::memory_order_relaxed);
    notes.calibrationDropped = g_calibrationDropped.load(std::memory_order_relaxed);
    return notes;
}

} // namespace DocumentReadNotes
