// What the repository sees of a bundle it owns: its id and data face, and the two notices it
// gives every bundle: that the bundle is closing, and that one source took over another's
// identity.
#pragma once

#include <QUuid>

namespace ZData {
class IDataBundle;
}

class IBundleDetail {
public:
    virtual ~IBundleDetail() = default;

    virtual QUuid GetBundleId() const = 0;
    virtual ZData::IDataBundle* GetDataBundle() = 0;
    // Set before the repository removes the bundle, or the sources it reads, so that the
    // bundle stops following those removals.
    virtual void SetClosing(bool closing) = 0;
    virtual void OnSourceReplaced(const QUuid& oldId, const QUuid& newId, bool flag) = 0;

protected:
    IBundleDetail() = default;
};
