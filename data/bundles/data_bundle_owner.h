// Whoever asked the repository for a bundle; the bundle keeps a pointer to it, not owned.
#pragma once

#include <QString>

class ZDataBundle;

namespace ZData {

class IDataBundleOwner {
public:
    virtual ~IDataBundleOwner() = default;
    virtual QString GetOwnerDescription() const = 0;
    // Asked by the x/y bundle before it shifts a snapshot's time axis.
    virtual bool AppliesSnapshotTimeOffset() const = 0;
    virtual bool GetOwnerFlag() const = 0;
    // Around a change of what the bundle's inputs are bound to or read through (on the thread
    // that owns the bundle): an owner whose workers read the inputs keeps them away from the
    // call with true until the call with false.
    virtual void HoldInputReaders(const ZDataBundle* bundle, bool hold)
    {
        (void)bundle, (void)hold;
    }
    // Asked before an input that follows new runs moves on to a run just begun: an owner that
    // shows only some of the runs answers false for the others, and the input stays where it is.
    virtual bool FollowsNewRun(qint32 runNumber) const
    {
        (void)runNumber;
        return true;
    }
};

} // namespace ZData
