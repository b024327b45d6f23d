// Per-thread copies of short runs of values, for readers that walk a shared column point by
// point. A reader copies the next points of the column under one hold of the column's lock,
// together with a number (an epoch) that its owner changes before it changes the column; later
// reads come from the copy while the epoch is the same, with neither a lock nor a write to
// memory that another thread touches. Each thread keeps a few windows, one per owner and column
// it reads, reused in turn.
//
// A window only grows while the reads run in order: the first read of a run goes the owner's
// usual way, and each window read to its end is followed by one twice as long, up to
// kLargestSpan points.
#pragma once

#include "foundation/data_value.h"

#include <QtGlobal>

struct ZThreadPointWindow {
    static constexpr quint32 kFirstSpan = 32;
    static constexpr quint32 kLargestSpan = 1024;

    const void* owner = nullptr;
    // Tells apart owners made one after the other at the same address.
    quint64 serial = 0;
    quint64 epoch = 0;
    int column = -1;
    // The copy holds the points base .. base + size - 1.
    quint32 base = 0;
    quint32 size = 0;
    // The index that continues the window's run of reads.
    quint32 next = 0xFFFFFFFFu;
    quint32 span = kFirstSpan;
    ZDataValue* values = nullptr;

    // The value at index when the copy holds it and was taken at this epoch.
    bool Read(quint32 index, quint64 ownerSerial, quint64 currentEpoch, ZDataValue& value)
    {
        if (index - base >= size || serial != ownerSerial || epoch != currentEpoch)
            return false;
        value = values[index - base];
        next = index + 1;
        return true;
    }
    // Whether index continues the run of reads; the window forgets its copy and waits for the
    // read after index.
    bool StartRead(quint32 index)
    {
        const bool inOrder = index == next && index != 0xFFFFFFFFu;
        size = 0;
        next = index + 1;
        if (!inOrder)
            span = kFirstSpan;
        return inOrder;
    }
    // Room for span values (the thread's own buffer).
    ZDataValue* Buffer();
    // Records a copy of read values from index on, taken at epoch.
    void Filled(quint32 index, quint32 read, quint64 atEpoch)
    {
        base = index;
        size = read;
        epoch = atEpoch;
        span = span * 2 < kLargestSpan ? span * 2 : kLargestSpan;
    }
};

namespace ZThreadPointWindows {

constexpr int kWindows = 4;

struct Table {
    ZThreadPointWindow windows[kWindows];
    int hand = 0;
    // Set once the thread's buffers are gone (the thread is ending): no window is made again.
    bool closed = false;
};

// Plain data made without running code, and defined here, so that reaching it is a plain
// thread-relative address: no check of the thread's start or exit bookkeeping on every read.
inline thread_local Table t_table;

inline ZThreadPointWindow* Find(const void* owner, int column)
{
    for (ZThreadPointWindow& window : t_table.windows) {
        if (window.owner == owner && window.column == column)
            return &window;
    }
    return nullptr;
}

// The calling thread's window for the owner's column: its own, else the one whose turn it is
// to be reused, emptied, with its buffer. Null while the thread is ending.
ZThreadPointWindow* Claim(const void* owner, int column, quint64 serial);

} // namespace ZThreadPointWindows
