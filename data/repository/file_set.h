// One recorded video file of one run of a video source, kept in the "videos" sub-folder of the
// working folder. It presents itself as a data set (a name, run times, a symbol, flags) but
// holds no values: its content is the file, which goes with it unless another file set names it
// too. It only ever names, and only ever deletes, a plain file directly inside "videos".
#pragma once

#include "data/repository/data_interfaces.h"
#include "foundation/data_symbol.h"
#include "foundation/events.h"
#include "foundation/savable.h"

#include <QString>
#include <QUuid>
#include <QVariant>

class QDomElement;

namespace ZData {
class IVideoDataSource;
class ZDataParameterValueChangedEventArgs;
} // namespace ZData
class IRunParameterStore;

class ZFileSet : public ZData::IDataInfo, public ISavable, public ZEventHandlerHost {
public:
    ZFileSet(const QUuid& id, qint32 groupNumber, qint32 groupKind, bool readOnly,
             ZData::IVideoDataSource* videoSource);
    ~ZFileSet() override;
    ZFileSet(const ZFileSet&) = delete;
    ZFileSet& operator=(const ZFileSet&) = delete;

    // Without a file the path and the name are empty.
    QString GetFilePath() const { return m_filePath; }
    // Refused, with a log line, unless the path names a file directly inside "videos".
    void SetFilePath(const QString& path);
    // Relative to the working folder: "videos", the separator, the file name.
    QString GetFileName() const { return m_fileName; }
    // Appends a suffix (a recorder's) to the file's name, made safe for a file name.
    void AppendFileSuffix(const QString& suffix);
    double GetSyncOffset() const { return m_syncOffset; }
    void SetSyncOffset(double offset) { m_syncOffset = offset; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    void SetGroupKind(qint32 kind) { m_groupKind = kind; }
    void SetCollecting(bool collecting) { m_collecting = collecting; }
    // Lets go of the file without deleting it: another file set names it now.
    void ForgetFile();

    // A text made safe to stand in a file name: separators and characters no file name may
    // hold become "_".
    static QString SafeFileNamePart(const QString& text);

    // ZData::IDataInfo ----------------------------------------------------------------------------
    QUuid GetDataSetID() const override { return m_id; }
    QString GetName() const override;
    void SetName(const QString& name) override;
    void SetStartTime(const QDateTime&) override {}
    QDateTime GetStartTime() const override;
    QDateTime GetStopTime() const override;
    bool IsReadOnly() const override { return m_readOnly; }
    bool IsRun() const override { return m_groupKind == 1; }
    ZData::IDataMeasurement* GetDataMeasurement() const override { return nullptr; }
    ZData::IDataRead* AsDataRead() override { return nullptr; }
    ZDataToken GetDataToken() const override;
    bool MatchesToken(const ZDataToken& token) const override;
    QRgb GetColor() const override { return m_symbol.Color(); }
    void SetDataSymbol(const ZDataSymbol& symbol) override;
    ZDataSymbol* GetDataSymbol() override { return &m_symbol; }
    qint32 GetIndependentVariableType() const override { return 0; }
    bool HasUniformIndependentInterval() const override { return false; }
    bool IsTimeBased() const override { return false; }
    double GetUniformIndependentInterval() const override { return 0.0; }
    bool IsDependentIncreasing() const override { return false; }
    bool HasUniformDependentInterval() const override { return false; }
    double GetUniformDependentInterval() const override { return 0.0; }
    bool QueryOwnerFlag(qint32) const override { return false; }
    double GetSetParameter(qint32) const override { return 0.0; }
    bool IsCollecting() const override { return m_collecting; }
    bool IsUpdating() const override { return m_updating; }
    bool IsReplayLimited() const override { return m_replayLimited; }
    bool IsCollectingManually(qint32) const override { return false; }
    qint32 GetDataGroupKind() const override { return m_groupKind; }
    qint32 GetDataGroupNumber() const override { return m_groupNumber; }
    quint64 GetCollectionCount() const override { return 0; }
    bool HasData() const override { return false; }
    bool HasDeletionTransaction() const override { return false; }
    bool HasExcludedPoints() const override { return false; }
    bool AnyExcluded(quint32, quint32) const override { return false; }
    bool AnyIncluded(quint32, quint32) const override { return false; }
    bool HasTransactions() const override { return false; }
    bool HasOffsetTransaction() const override { return false; }
    qint32 GetSamplingMode() const override { return 0; }
    bool IndependentSupportsOffset() const override { return false; }
    bool DependentSupportsOffset() const override { return false; }
    double GetIndependentOffset() const override { return 0.0; }
    double GetDependentOffset() const override { return 0.0; }

    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;
    // The video file a file set's element names, as Load takes it: absolute, and empty for none
    // or one outside the working folder's "videos".
    static QString VideoFileOf(const QDomElement& element);

private:
    void OnRunParameterChanged(IRunParameterStore* store,
                               ZData::ZDataParameterValueChangedEventArgs& args);
    QVariant RunParameter(const QUuid& parameterId) const;
    // Takes a name relative to the working folder when it names a file directly inside
    // "videos"; otherwise the set holds no file.
    void TakeFileName(const QString& relative);

    QUuid m_id;
    qint32 m_groupNumber;
    qint32 m_groupKind;
    QString m_name;
    QString m_filePath;
    QString m_fileName;
    ZDataSymbol m_symbol;
    bool m_readOnly;
    bool m_collecting = false;
    bool m_updating = false;
    bool m_replayLimited = false;
    double m_syncOffset = 0.0;
    ZData::IVideoDataSource* m_videoSource;
};
