// Whoever asked the repository for a bundle; the bundle keeps a pointer to it, not owned.
#pragma once

#include <QString>

namespace ZData {

class IDataBundleOwner {
public:
    virtual ~IDataBundleOwner() = default;
    virtual QString GetOwnerDescription() const = 0;
    // Asked by the x/y bundle before it shifts a snapshot's time axis.
    virtual bool AppliesSnapshotTimeOffset() const = 0;
    virtual bool GetOwnerFlag() const = 0;
};

} // namespace ZData
