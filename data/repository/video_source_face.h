// The public face of a video data source: per run, a file set naming the video recorded during
// that run, and the hardware video measurement whose recorder records them.
#pragma once

#include "data/repository/data_measurement_face.h"

#include <QList>
#include <QString>
#include <QUuid>

class ZFileSet;

namespace Kestrom {
class IVideoMeasurement;
class IVideoRecorder;
} // namespace Kestrom

namespace ZData {

class IVideoDataSource : public IDataSource {
public:
    virtual void CreateFileSet(const QUuid& id, qint32 runNumber) = 0;
    virtual void DeleteFileSet(const QUuid& id, bool keep) = 0;
    virtual void UndeleteFileSet(const QUuid& id) = 0;
    virtual bool QueryOption() const = 0;
    // False when the source holds no such file set.
    virtual bool GetFileSetFileName(const QUuid& id, QString& fileName) const = 0;
    virtual void SetMeasurementName(const QString& name) = 0;
    virtual ZFileSet* FindFileSetByGroupAndRun(qint32 dataGroup, qint32 runNumber) const = 0;
    virtual ZFileSet* FindFileSet(const QUuid& id) const = 0;
    virtual IDataInfo* FindFileSetInfo(const QUuid& id) const = 0;
    virtual void GetFileSetsByRun(QList<ZFileSet*>& fileSets) const = 0;
    virtual qint32 GetFileSetCount() const = 0;
    virtual Kestrom::IVideoRecorder* GetRecorder() const = 0;
    virtual Kestrom::IVideoMeasurement* GetHardwareSource() const = 0;

    // The sender of the measurement-name event is the IDataSource part.
    ZEvent<IDataSource*, ZNameChangedEventArgs&> MeasurementNameChanged;
    ZEvent<IVideoDataSource*, ZDataSetAddedEventArgs&> FileSetAdded;
    ZEvent<IVideoDataSource*, ZDataSetDeletedEventArgs&> FileSetDeleted;
    ZEvent<IVideoDataSource*, ZDataSetUndeletedEventArgs&> FileSetUndeleted;

protected:
    IVideoDataSource() = default;
};

} // namespace ZData
