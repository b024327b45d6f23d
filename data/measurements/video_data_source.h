// A video measurement of the hardware inside the repository: it holds no values, but per run a
// file set naming the video recorded during that run in the working folder's "videos"
// sub-folder. It drives the hardware's recorder as runs begin and end, keeps its file sets
// across save and load, and lets deleted file sets be restored.
#pragma once

#include "data/repository/data_source_face.h"
#include "data/repository/video_links.h"
#include "data/repository/video_source_face.h"

#include <map>
#include <memory>
#include <vector>

class ZVideoDataSource : public ZDataSourceWithFace<ZData::IVideoDataSource, ZDataSource>,
                         public ZData::IVideoRunSource {
public:
    // Recording modes: continuous, manual, fast monitoring, before the trigger.
    static constexpr qint32 kContinuous = 1;
    static constexpr qint32 kManual = 2;
    static constexpr qint32 kFastMonitor = 3;
    static constexpr qint32 kPreStart = 4;

    explicit ZVideoDataSource(const QUuid& euid);
    ~ZVideoDataSource() override;

    // False for null and while bound.
    bool AttachHardwareSource(Kestrom::IVideoMeasurement* measurement);
    void DetachHardwareSource() { m_hardwareSource = nullptr; }
    void SetCurrentFileSet(const QUuid& runId);
    void ClearCurrentFileSet() { m_currentFileSet = nullptr; }
    ZFileSet* GetCurrentFileSet() const { return m_currentFileSet; }
    ZFileSet* GetRecordingFileSet() const { return m_recordingFileSet; }
    // The source as the video that analyses name.
    ZData::IVideo* GetVideo() { return &m_video; }
    // False, and the set goes without touching its file, when the id is held already.
    bool AddFileSet(std::unique_ptr<ZFileSet> fileSet);
    void DeleteAllFileSets();
    // Ordered by data group and run number; one per group and run (the greatest id).
    void GetFileSetIds(QList<QUuid>& ids, qint32 filter) const;
    // The id of the file set of the highest run number; null without file sets.
    void GetLatestFileSetId(QUuid& id) const;

    void StartRecording(const QUuid& id, qint32 dataGroup, qint32 runNumber, qint32 mode);
    void StopRecording(qint32 mode);
    void FinishRecording();

    // ZData::IVideoDataSource -------------------------------------------------------------------
    void CreateFileSet(const QUuid& id, qint32 runNumber) override;
    void DeleteFileSet(const QUuid& id, bool keep) override;
    void UndeleteFileSet(const QUuid& id) override;
    bool QueryOption() const override { return false; }
    bool GetFileSetFileName(const QUuid& id, QString& fileName) const override;
    void SetMeasurementName(const QString& name) override;
    ZFileSet* FindFileSetByGroupAndRun(qint32 dataGroup, qint32 runNumber) const override;
    ZFileSet* FindFileSet(const QUuid& id) const override;
    ZData::IDataInfo* FindFileSetInfo(const QUuid& id) const override;
    void GetFileSetsByRun(QList<ZFileSet*>& fileSets) const override;
    qint32 GetFileSetCount() const override { return qint32(m_fileSets.size()); }
    Kestrom::IVideoRecorder* GetRecorder() const override;
    Kestrom::IVideoMeasurement* GetHardwareSource() const override { return m_hardwareSource; }

    // ZData::IVideoRunSource: run control drives the recorder through these -----------------------
    bool TakesPartInRun() const override;
    void BeginRun(const QUuid& runId, qint32 kind, qint32 number, qint32 recordingState) override;
    void TriggerRun(double triggerTime, bool keepPreData, qint32 recordingState) override;
    void EndRun() override;
    void DeleteRun(const QUuid& runId, bool keep) override { DeleteFileSet(runId, keep); }
    void UndeleteRun(const QUuid& runId) override { UndeleteFileSet(runId); }
    bool HasRun(qint32 kind, qint32 number) const override;
    void BeginReplay(const QUuid& runId) override { SetCurrentFileSet(runId); }
    void EndReplay() override { ClearCurrentFileSet(); }

    // ZDataSource ---------------------------------------------------------------------------------
    qint32 GetSourceType() const override;
    qint32 GetSourceCategory() const override { return 2; }
    qint32 GetDataType() const override { return 4; }
    qint32 GetDataGroupKind() const override { return 1; }
    bool CanUseCustomUnit() const override { return false; }
    bool CanChangeGenericType(qint32, qint32, bool) const override { return false; }
    bool CanChangeUnit() const override { return false; }
    void ResetAccuracyAndRange() override {}
    void SetCustomUnit(const QString&, qint32) override {}
    void SetGenericTypeAndUnit(qint32, qint32, bool, qint32) override {}
    void SetGenericTypeWithCustomUnit(qint32, const QString&, qint32) override {}
    void SetNumberFormatter(const ZNumberFormatter&) override {}
    ZNumberFormatter GetNumberFormatter() const override { return ZNumberFormatter(); }
    bool IsCollectable() const override { return true; }
    bool IsDerived() const override { return false; }
    bool HasDataSets() const override { return false; }
    bool HasRuns() const override { return true; }
    double GetResolution() const override { return 0.0; }
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;
    // Claims for the video the files the file sets of a source's element name, before any part
    // of the document loads (DocumentFiles::Claims).
    static void ClaimFiles(const QDomElement& element);

private:
    class Video : public ZData::IVideo {
    public:
        explicit Video(const ZVideoDataSource& owner) : m_owner(owner) {}
        QString GetName() const override { return m_owner.GetLongName(); }

    private:
        const ZVideoDataSource& m_owner;
    };

    // The marker id stands for the latest file set.
    QUuid Resolve(const QUuid& id) const;
    void RaiseFileSetAdded(const ZFileSet& fileSet);
    void RaiseFileSetDeleted(const ZFileSet& fileSet, bool keep);
    // Takes a file set out of the map or the deleted list and destroys it, announced.
    void Destroy(std::unique_ptr<ZFileSet> fileSet);

    std::map<QUuid, std::unique_ptr<ZFileSet>> m_fileSets;
    std::vector<std::unique_ptr<ZFileSet>> m_deletedFileSets;
    // Owned here while it has not joined the file sets.
    std::unique_ptr<ZFileSet> m_pendingRecording;
    ZFileSet* m_recordingFileSet = nullptr;
    ZFileSet* m_currentFileSet = nullptr;
    Kestrom::IVideoMeasurement* m_hardwareSource = nullptr;
    qint32 m_runMode = 0;
    Video m_video{*this};
};
