// What a source class whose run data sets follow the recorded runs offers to the repository's
// loading: it finishes its own data sets once read, and may ask for the run numbers of the
// sensor measurements read before it.
#pragma once

#include <QVector>
#include <QtGlobal>

namespace ZData {

class ILoadedRunNumbersTaker {
public:
    virtual ~ILoadedRunNumbersTaker() = default;

    // Called right after the source has read its element and joined the repository.
    virtual void FinishLoadingRunDataSets() = 0;
    virtual bool WantsLoadedRunNumbers() const = 0;
    virtual void TakeLoadedRunNumbers(const QVector<qint32>& runNumbers) = 0;

protected:
    ILoadedRunNumbersTaker() = default;
};

} // namespace ZData
