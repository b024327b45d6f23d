// The snapshot type of a measurement that keeps snapshots, recognised by a cast: graphs show the
// FFT snapshots of a measurement only when its type is 2.
#pragma once

#include <QtGlobal>

namespace ZData {

class ISnapshotTypeSource {
public:
    virtual ~ISnapshotTypeSource() = default;
    virtual qint32 GetSnapshotType() const = 0;
};

} // namespace ZData
