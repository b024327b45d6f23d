// What the repository, frame control and the axes see of a bundle besides its data face: its
// id and inputs, the sample period its alignment follows, its burst mode, and the two notices
// the repository gives every bundle: that the bundle is closing, and that one source took over
// another's identity.
#pragma once

#include "foundation/events.h"

#include <QUuid>

class ZDataInput;

namespace ZData {
class IDataBundle;
}

// Raised when a bundle rebuilds its alignment: the sample period of its reference input.
class ZAlignmentResetEventArgs : public ZEventArgs {
public:
    double ReferencePeriod = 1.0;
};

class IBundleDetail {
public:
    virtual ~IBundleDetail() = default;

    virtual QUuid GetBundleId() const = 0;
    virtual int GetInputCount() const = 0;
    // Null when the index names no input.
    virtual ZDataInput* GetInputAt(int input) const = 0;
    // The sample period of the input alignment follows; 1.0 without one.
    virtual double GetReferencePeriod() = 0;
    // The recorded sample period of the reference input's data set; 0 without one.
    virtual double GetReferenceSpan() const = 0;
    virtual int GetBundleType() const = 0;
    virtual void SetBurstMode(int mode) = 0;
    virtual int GetBurstMode() const = 0;
    virtual ZData::IDataBundle* GetDataBundle() = 0;
    // Set before the repository removes the bundle, or the sources it reads, so that the
    // bundle stops following those removals and forgets its owner.
    virtual void SetClosing(bool closing) = 0;
    virtual void OnSourceReplaced(const QUuid& oldId, const QUuid& newId, bool flag) = 0;

    ZEvent<IBundleDetail&, ZAlignmentResetEventArgs&> AlignmentReset;
    // The bundle is being destroyed.
    ZEvent<IBundleDetail&, ZNullTypelist> Destroying;

protected:
    IBundleDetail() = default;
};
