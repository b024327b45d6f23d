// A column of values that the user types into a table. Its sets are ordinary editable data sets;
// this class decides how they are made, numbered and deleted, whether they follow the recorded
// runs (with stable alias identifiers handed out for run sets), and whether the column holds
// numbers or texts, judged from the entries as they change.
#pragma once

#include "data/measurements/measurement_face.h"
#include "data/repository/loaded_run_numbers.h"
#include "foundation/data_source_types.h"

#include <QString>
#include <QUuid>
#include <QVector>

#include <vector>

namespace ZData {

class IUserEnteredDataMeasurement : public IDataMeasurement {
public:
    ~IUserEnteredDataMeasurement() override = default;

    virtual void CreateRunDataSet(QUuid& id, const QString& name, qint32 runNumber) = 0;
    virtual void CreateNextDataSet(QUuid& id, const QString& name) = 0;
    virtual void DeleteUserDataSet(const QUuid& id, bool keep) = 0;
    virtual void UndeleteUserDataSet(const QUuid& id) = 0;
    // 1 numbers, 2 texts, 3 decided from the entries.
    virtual void SetUserDataType(qint32 type) = 0;
    virtual void SetDataSetsTrackRuns(bool track) = 0;
    virtual void SetDataSetCreationFollowsRuns(bool follow) = 0;
    virtual void SetDataSetDeletionFollowsRuns(bool follow) = 0;
    virtual void SetNewDataSetCopiesPriorDataSet(bool copy) = 0;
    virtual bool GetDataSetCreationFollowsRuns() const = 0;
    virtual bool GetDataSetDeletionFollowsRuns() const = 0;
    virtual bool GetNewDataSetCopiesPriorDataSet() const = 0;

    ZEvent<IUserEnteredDataMeasurement*, ZUserEnteredDataTypeChangedEventArgs&> UserDataTypeChanged;

protected:
    IUserEnteredDataMeasurement() = default;
};

} // namespace ZData

class ZUserEnteredDataMeasurement : public ZMeasurementWithFace<ZData::IUserEnteredDataMeasurement>,
                                    public ZData::ILoadedRunNumbersTaker {
public:
    static constexpr qint32 kNumbers = 1;
    static constexpr qint32 kTexts = 2;
    static constexpr qint32 kAutomatic = 3;

    // With a buffer type: -1 texts, 1 numbers.
    ZUserEnteredDataMeasurement(const QUuid& euid, qint32 bufferType,
                                qint32 independentVariableType, bool tracksRuns, bool saved);
    // With a declared type; the entries are kept as texts.
    ZUserEnteredDataMeasurement(const QUuid& euid, qint32 declaredType,
                                qint32 independentVariableType, bool tracksRuns);
    // The form that Load fills.
    ZUserEnteredDataMeasurement();
    ~ZUserEnteredDataMeasurement() override;

    qint32 GetUserDataType() const { return m_userDataType; }
    qint32 GetNextGroupNumber() const { return m_nextGroupNumber; }
    bool GetAutoDetectNumberFormat() const { return m_autoDetectNumberFormat; }
    QUuid GetTextEntrySetId() const { return m_textEntrySetId; }
    qint32 GetTextEntryIndex() const { return m_textEntryIndex; }
    // The data set an identifier stands for: the set of a live alias, else the identifier.
    QUuid ResolveAlias(const QUuid& id) const;

    ZDataSet* CreateUserDataSet(qint32 kind, qint32 number, const QString& name,
                                const QUuid& copyFrom, QUuid& id);
    ZDataSet* CreateAliasedDataSet(qint32 kind, qint32 number, const QString& name,
                                   const QUuid& copyFrom, QUuid& id);
    void AddRunAliases(const QVector<qint32>& runNumbers);
    void RegisterRunNames();

    // ZData::IUserEnteredDataMeasurement
    void CreateRunDataSet(QUuid& id, const QString& name, qint32 runNumber) override;
    void CreateNextDataSet(QUuid& id, const QString& name) override;
    void DeleteUserDataSet(const QUuid& id, bool keep) override;
    void UndeleteUserDataSet(const QUuid& id) override;
    void SetUserDataType(qint32 type) override;
    void SetDataSetsTrackRuns(bool track) override;
    void SetDataSetCreationFollowsRuns(bool follow) override { m_creationFollowsRuns = follow; }
    void SetDataSetDeletionFollowsRuns(bool follow) override { m_deletionFollowsRuns = follow; }
    void SetNewDataSetCopiesPriorDataSet(bool copy) override { m_copiesPrior = copy; }
    bool GetDataSetCreationFollowsRuns() const override { return m_creationFollowsRuns; }
    bool GetDataSetDeletionFollowsRuns() const override { return m_deletionFollowsRuns; }
    bool GetNewDataSetCopiesPriorDataSet() const override { return m_copiesPrior; }

    // Sources and measurements
    qint32 GetSourceType() const override { return DataSourceType::UserEnteredData; }
    qint32 GetSourceCategory() const override { return 1; }
    qint32 GetDataType() const override;
    bool IsEditableSource() const override { return true; }
    bool CanUseCustomUnit() const override { return true; }
    bool CanChangeGenericType(qint32, qint32, bool) const override { return true; }
    bool CanChangeUnit() const override { return true; }
    bool IsDerived() const override { return false; }
    qint32 GetDataGroupKind() const override;
    bool IsCollectable() const override { return m_creationFollowsRuns; }
    bool QueryCollectOptionA() const override { return m_creationFollowsRuns; }
    bool QueryCollectOptionB() const override { return m_deletionFollowsRuns; }
    bool QueryCollectOptionC() const override { return m_copiesPrior; }
    double GetResolution() const override { return m_userDataType == kNumbers ? 1e-8 : 0.0; }
    // Typing a format by hand ends its automatic decimals.
    void SetNumberFormatter(const ZNumberFormatter& formatter) override;
    void ResetAccuracyAndRange() override {}
    qint32 GetValueKind() const override { return m_bufferType; }
    qint32 GetIndependentVariableType() const override { return m_independentType; }
    qint32 GetDataSetIndependentKind(const QUuid&) const override { return 2; }

    // Queries by identifier resolve aliases first (the base's reads, infos and adapters go
    // through GetDataSet).
    ZData::IDataEdit* GetDataSetEdit(const QUuid& id) override;
    ZDataSet* FindKeptDataSet(const QUuid& id) const override;
    ZDataSet* GetDataSet(const QUuid& id) const override;

    void BeginRun(const QUuid& runId, qint32 groupKind, qint32 runNumber, qint32 recordingMode,
                  double startTime, bool flag, double stopTime, bool live) override;
    void BeginRunWithoutStream(const QUuid& runId, qint32 groupKind, qint32 runNumber,
                               qint32 recordingMode) override;
    void EndRun(double stopTime) override;
    void StartReplay(const QUuid&, ZData::IDataReplayControl*) override {}
    void StopReplay() override {}
    void DeleteDataSet(const QUuid& id, bool keep) override { DeleteDataSet(id, keep, 0); }
    void DeleteDataSet(const QUuid& id, bool keep, qint32 reason) override;
    void UndeleteDataSet(const QUuid& id) override;

    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

    // ZData::ILoadedRunNumbersTaker
    void FinishLoadingRunDataSets() override;
    bool WantsLoadedRunNumbers() const override { return m_creationFollowsRuns; }
    void TakeLoadedRunNumbers(const QVector<qint32>& runNumbers) override
    {
        AddRunAliases(runNumbers);
    }

private:
    struct Alias {
        QUuid aliasId;
        QUuid dataSetId;
        QString name;
        bool deleted = false;
    };

    void OnDataSetChanged(ZDataSet* set, ZData::ZDataChangedEventArgs& args);
    void Follow(ZDataSet* set);
    void Unfollow(ZDataSet* set);
    void FollowAll(bool follow);
    // The index of the first entry from first to last that is no number, -1 when all are;
    // fraction is raised to the longest fraction met.
    qint32 FindTextEntry(const ZDataSet& set, qint32 first, qint32 last, int& fraction) const;
    // As FindTextEntry, also settling the decimal separator the entries use.
    qint32 FindTextEntryDetectingSeparator(const ZDataSet& set, int& fraction,
                                           QString& separator) const;
    bool FindTextEntryInOtherSets(const QUuid& skipped, int& fraction);
    // Steps of Load: the saved settings; the next group number after the loaded sets; the
    // entries of one set rewritten from the saved decimal separator to the current one.
    void LoadSettings(const QDomElement& element);
    void ResumeGroupNumbers(const std::vector<ZDataSet*>& sets);
    void RewriteSeparator(ZDataSet& set, qint32 count, const QString& saved, const QString& current,
                          int& fraction);
    void RaiseTypeChanged(qint32 oldType, qint32 newType);
    void AnnounceFixedDecimals(int decimals);
    // The run set with the largest run number, the monitoring run left out; null when none.
    ZDataSet* LatestRunSet() const;
    std::vector<ZDataSet*> SetsInIdOrder() const;

    qint32 m_nextGroupNumber = 1;
    qint32 m_independentType = 2;
    qint32 m_bufferType = -1;
    qint32 m_userDataType = kAutomatic;
    QUuid m_textEntrySetId;
    qint32 m_textEntryIndex = -1;
    bool m_autoDetectNumberFormat = true;
    qint32 m_evaluatedType = 0;
    bool m_creationFollowsRuns = false;
    bool m_deletionFollowsRuns = false;
    bool m_copiesPrior = false;
    std::vector<Alias> m_aliases;
};
