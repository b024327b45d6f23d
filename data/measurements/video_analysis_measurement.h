// Values tracked in a video for one named object: one data set per run, keyed by the run's id,
// whose x values are evenly spaced at the video's frame interval or stored point by point. The
// object's name qualifies every displayed name; the measurement refers to the video sensor and
// the video source the values came from.
#pragma once

#include "data/measurements/measurement_face.h"
#include "data/repository/video_links.h"

namespace Kestrom {
class IVideoSensor;
}

namespace ZData {

class IVideoDataSource;

class IVideoAnalysisMeasurement : public IDataMeasurement {
public:
    // Under the run's id; null when the run is unknown. An interval of 0 keeps x point by point.
    virtual void CreateRunDataSet(QUuid& id, qint32 runNumber, double interval) = 0;
    virtual void DeleteAnalysisDataSet(const QUuid& id, bool keep) = 0;
    virtual void UndeleteAnalysisDataSet(const QUuid& id) = 0;
    virtual void SetVideoSensor(Kestrom::IVideoSensor* sensor) = 0;
    virtual Kestrom::IVideoSensor* GetVideoSensor() const = 0;
    virtual void SetVideoSource(IVideoDataSource* source) = 0;
    virtual IVideoDataSource* GetVideoSource() const = 0;
    virtual void SetQualifierText(const QString& objectName) = 0;
    virtual IFullReplayDataReadAccess* GetFullReplayAccess(const QUuid& id) const = 0;

protected:
    IVideoAnalysisMeasurement() = default;
};

} // namespace ZData

class ZVideoAnalysisMeasurement : public ZMeasurementWithFace<ZData::IVideoAnalysisMeasurement>,
                                  public ZData::IVideoAnalysisLinks {
public:
    // The form that Load fills.
    ZVideoAnalysisMeasurement();
    ZVideoAnalysisMeasurement(const QUuid& euid, qint32 genericType, qint32 indVarType);
    ~ZVideoAnalysisMeasurement() override;

    // ZData::IVideoAnalysisMeasurement -----------------------------------------------------------
    void CreateRunDataSet(QUuid& id, qint32 runNumber, double interval) override;
    void DeleteAnalysisDataSet(const QUuid& id, bool keep) override { DeleteDataSet(id, keep); }
    void UndeleteAnalysisDataSet(const QUuid& id) override { UndeleteDataSet(id); }
    void SetVideoSensor(Kestrom::IVideoSensor* sensor) override { m_videoSensor = sensor; }
    Kestrom::IVideoSensor* GetVideoSensor() const override { return m_videoSensor; }
    void SetVideoSource(ZData::IVideoDataSource* source) override { m_videoSource = source; }
    ZData::IVideoDataSource* GetVideoSource() const override { return m_videoSource; }
    void SetQualifierText(const QString& objectName) override;
    ZData::IFullReplayDataReadAccess* GetFullReplayAccess(const QUuid& id) const override;

    // ZData::IVideoAnalysisLinks
    ZData::IVideo* GetAnalysedVideo() const override;

    bool IsEvenlySpaced(const QUuid& id) const;

    // ZDataSource and the measurement base ------------------------------------------------------
    qint32 GetSourceType() const override;
    qint32 GetSourceCategory() const override { return 1; }
    qint32 GetDataType() const override { return 1; }
    qint32 GetDataGroupKind() const override { return 1; }
    QString GetName(qint32 kind, qint32 flags) const override;
    QString GetDisplayLongName() const override;
    QString GetDisplayShortName() const override;
    QString GetDisplaySymbolName() const override;
    QString GetQualifierText() const override { return m_objectName; }
    bool GetQualifierFlag() const override { return true; }
    void ResetAccuracyAndRange() override {}
    void SetCustomUnit(const QString&, qint32) override {}
    void SetGenericTypeWithCustomUnit(qint32, const QString&, qint32) override {}
    bool CanUseCustomUnit() const override { return false; }
    bool CanChangeGenericType(qint32, qint32, bool) const override { return true; }
    bool CanChangeUnit() const override { return true; }
    bool GetDataSetsTrackRuns() const override { return true; }
    bool IsCollectable() const override { return false; }
    bool IsDerived() const override { return false; }
    double GetResolution() const override { return 0.0; }
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;
    ZData::IDataEdit* GetDataSetEdit(const QUuid& id) override;
    qint32 GetValueKind() const override { return 1; }
    qint32 GetIndependentVariableType() const override { return m_measurementIndVarType; }
    qint32 GetDataSetIndependentKind(const QUuid&) const override
    {
        return m_measurementIndVarType;
    }
    bool ConfirmsInterval(const ZDataSet& set, double step) const override;
    double GetSamplePeriod() const override { return 0.0; }
    double GetRunSamplePeriod(const QUuid&) const override { return 0.0; }
    using ZMeasurementWithFace::DeleteDataSet;
    // The replayed set stops replaying before it goes.
    void DeleteDataSet(const QUuid& id, bool keep) override;
    void UndeleteDataSet(const QUuid& id) override;
    void StopReplay() override;

private:
    QString Qualified(const QString& name) const;

    qint32 m_measurementIndVarType = 0;
    qint32 m_storageType = 0;
    Kestrom::IVideoSensor* m_videoSensor = nullptr;
    ZData::IVideoDataSource* m_videoSource = nullptr;
    QString m_objectName;
    // The replay a deletion interrupted, resumed when the set comes back while it goes on.
    QUuid m_interruptedReplayId;
    ZData::IDataReplayControl* m_interruptedReplayControl = nullptr;
};
