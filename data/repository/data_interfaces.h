// The faces through which every consumer reaches data: a source (names, units, accuracy,
// display range, colour, visibility), a data set's identity, reads with and without the replay
// limit, and edits; with the events they carry and the records those events pass.
#pragma once

#include "data/repository/data_results.h"
#include "foundation/data_stats_values.h"
#include "foundation/data_symbol.h"
#include "foundation/data_token.h"
#include "foundation/events.h"
#include "foundation/number_formatter.h"
#include "foundation/savable.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QRgb>
#include <QString>
#include <QUuid>
#include <QVector>
#include <QtGlobal>

class ZDataSet;
class ZDataValue;
class ZTextValue;

namespace ZData {

class IDataInfo;
class IDataMeasurement;
class IDataRead;
class IDataSource;

// The argument of every data-changed event. A change without a range has first and last -1.
class ZDataChangedEventArgs : public ZEventArgs {
public:
    ZDataChangedEventArgs() = default;
    ZDataChangedEventArgs(qint32 first, qint32 last, qint32 kind)
        : first(first), last(last), kind(kind)
    {
    }

    qint32 first = -1;
    qint32 last = -1; // inclusive
    qint32 kind = Undefined;
    // Made by data collection (live appends, provisional values committed or discarded, a kept
    // point, the pending trim, a written raw block); for whole-data replacements, whether the
    // sampling mode is not 0.
    bool collecting = false;
    // The owner's finishing-run answer at the time of the change.
    bool finishingRun = false;
    // A change of the dependent offset, or a block write of dependent values only.
    bool dependentOnly = false;
    // Caused by the replay position.
    bool replay = false;
};

class ZNameChangedEventArgs : public ZEventArgs {
public:
    enum NameKind : qint32 { ShortName = 1, LongName = 2, SymbolName = 3 };

    QString oldName;
    QString newName;
    qint32 nameKind = 0;
};

class ZVisibilityChangedEventArgs : public ZEventArgs {
public:
    bool oldVisible = false;
    bool newVisible = false;
};

class ZUnitChangedEventArgs : public ZEventArgs {
public:
    qint32 oldUnit = 0;
    qint32 newUnit = 0;
    // What the caller of the unit change passed; 0 when the unit changed by itself.
    qint32 conversionFlag = 0;
};

class ZNumberFormatterChangedEventArgs : public ZEventArgs {
public:
    ZNumberFormatter oldFormatter;
    ZNumberFormatter newFormatter;
};

class ZNamingConventionEventArgs : public ZEventArgs {
public:
    qint32 newConvention = 0;
    qint32 oldConvention = 0;
};

class ZMeasurementShowUnitsArgs : public ZEventArgs {
public:
    bool showUnits = false;
};

class ZShowMeasurementSymbolArgs : public ZEventArgs {
public:
    bool showSymbol = false;
};

// The source's accuracy settings changed.
class ZErrorChangedEventArgs : public ZEventArgs {};

// Raised on the repository.
class ZDataSourceGenericTypeUnitChangedArgs : public ZEventArgs {
public:
    IDataSource* source = nullptr;
    qint32 oldGenericType = 0;
    qint32 oldBaseUnit = 0;
};

// Tells a source's subscribers which source takes its place.
class ZDataSourceTypeChangingArgs : public ZEventArgs {
public:
    qint32 newType = 0;
    ZDataToken replacement;
    bool afterChange = false;
};

class ZDataSourceDeletedEventArgs : public ZEventArgs {
public:
    IDataSource* source = nullptr;
    bool undoable = false;
};

class ZDataSourceUndeletedEventArgs : public ZEventArgs {
public:
    IDataSource* source = nullptr;
};

class ZDataSetNameChangedEventArgs : public ZEventArgs {
public:
    QString newName;
};

class ZDataSymbolChangedEventArgs : public ZEventArgs {
public:
    ZDataSymbol newSymbol;
};

class ZDataSetDeletedEventArgs : public ZEventArgs {
public:
    QUuid dataSetId;
    ZDataSet* dataSet = nullptr;
    // False when raised by the set's destructor.
    bool keep = false;
};

// The statistics of a bundle input, passed along adapter chains; data sets never raise it.
class ZDataStatsEventArgs : public ZEventArgs {
public:
    ZDataStatsValues values;
};

// A data source. Concrete sources answer many queries their own way; the events are raised
// only when they have subscribers.
class IDataSource : public ISavable {
public:
    ~IDataSource() override = default;

    virtual ZDataToken GetDataToken() const = 0;
    virtual qint32 GetSourceType() const = 0;
    virtual qint32 GetSourceCategory() const = 0;
    // What the values are: a SourceValues code.
    virtual qint32 GetDataType() const = 0;
    virtual QUuid GetEUID() const = 0;
    virtual qint32 GetGenericType() const = 0;
    virtual bool IsEditableSource() const = 0;
    virtual bool IsVisible() const = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsHidden() const = 0;
    virtual void SetHidden(bool hidden) = 0;
    virtual bool IsUsable() const = 0;
    virtual bool QueryHardwareState(bool& state) const = 0;
    virtual qint32 GetDataGroupKind() const = 0;
    virtual QString GetCustomGenMeasTypeString() const = 0;
    virtual void SetCustomGenMeasTypeString(const QString& text) = 0;
    // kind: 0 generic type name, 1 short, 2 long, 3 symbol, 4 measurement name; flag 8 joins
    // the symbol name.
    virtual QString GetName(qint32 kind, qint32 flags) const = 0;
    virtual QString GetGenericTypeName() const = 0;
    virtual QString GetMeasurementName() const = 0;
    virtual QString GetLongName() const = 0;
    virtual QString GetDisplayLongName() const = 0;
    virtual void SetLongName(const QString& name) = 0;
    virtual QString GetShortName() const = 0;
    virtual QString GetDisplayShortName() const = 0;
    virtual void SetShortName(const QString& name) = 0;
    virtual QString GetSymbolName() const = 0;
    virtual QString GetDisplaySymbolName() const = 0;
    virtual void SetSymbolName(const QString& name) = 0;
    virtual void SetShowMeasurementSymbol(bool show) = 0;
    virtual bool GetShowMeasurementSymbol() const = 0;
    virtual QString GetQualifierText() const = 0;
    virtual bool GetQualifierFlag() const = 0;
    virtual void SetQualifierFlag(bool flag) = 0;
    virtual qint32 GetNamingConvention() const = 0;
    virtual void SetNamingConvention(qint32 convention) = 0;
    virtual void SetShowUnits(bool show) = 0;
    virtual bool GetShowUnits() const = 0;
    virtual QString GetUnitName() const = 0;
    virtual qint32 GetBaseUnit() const = 0;
    // 0x8000 stands for a custom unit text.
    virtual qint32 GetUnit() const = 0;
    virtual void SetUnit(qint32 unit) = 0;
    virtual bool CanUseCustomUnit() const = 0;
    virtual void SetCustomUnit(const QString& unit, qint32 conversionFlag) = 0;
    virtual void GetUnitChoices(QList<QPair<qint32, QString>>& choices) const = 0;
    virtual bool CanChangeGenericType(qint32 type, qint32 unit, bool flag) const = 0;
    virtual bool CanChangeUnit() const = 0;
    virtual void SetGenericTypeAndUnit(qint32 type, qint32 baseUnit, bool alsoDisplayUnit,
                                       qint32 conversionFlag) = 0;
    virtual void SetGenericTypeWithCustomUnit(qint32 type, const QString& unit,
                                              qint32 conversionFlag) = 0;
    virtual void SetNumberFormatter(const ZNumberFormatter& formatter) = 0;
    virtual ZNumberFormatter GetNumberFormatter() const = 0;
    virtual qint32 AddUse() = 0;
    virtual qint32 RemoveUse() = 0;
    virtual qint32 GetUseCount() const = 0;
    virtual bool HasDataSets() const = 0;
    virtual bool HasRuns() const = 0;
    virtual bool IsCollectable() const = 0;
    virtual bool IsDerived() const = 0;
    virtual double GetResolution() const = 0;
    virtual double GetDefaultAccuracy() const = 0;
    virtual void SetDefaultAccuracy(double accuracy) = 0;
    virtual double GetDefaultMinimumDisplayValue() const = 0;
    virtual void SetDefaultMinimumDisplayValue(double value) = 0;
    virtual double GetDefaultMaximumDisplayValue() const = 0;
    virtual void SetDefaultMaximumDisplayValue(double value) = 0;
    virtual void ResetAccuracyAndRange() = 0;
    // 0 default accuracy, 1 and 2 per-type limits, 3 limits taken from other sources.
    virtual qint32 GetAccuracyType() const = 0;
    virtual void SetAccuracyType(qint32 type) = 0;
    virtual void SetMinAccuracy(double accuracy, qint32 accuracyType) = 0;
    virtual void SetMaxAccuracy(double accuracy, qint32 accuracyType) = 0;
    virtual double GetMinAccuracy(qint32 accuracyType) const = 0;
    virtual double GetMaxAccuracy(qint32 accuracyType) const = 0;
    virtual ZDataToken GetMinAccuracySource() const = 0;
    virtual void SetMinAccuracySource(const ZDataToken& source) = 0;
    virtual ZDataToken GetMaxAccuracySource() const = 0;
    virtual void SetMaxAccuracySource(const ZDataToken& source) = 0;
    virtual void NotifyErrorChanged() = 0;
    virtual QUuid GetReplacedByEUID() const = 0;
    virtual QUuid GetReplacesEUID() const = 0;
    virtual bool GetUsePreferredColor() const = 0;
    virtual void SetUsePreferredColor(bool use) = 0;
    virtual QRgb GetPreferredColor() const = 0;
    virtual void SetPreferredColor(QRgb colour) = 0;

    ZEvent<IDataSource*, ZDataSourceTypeChangingArgs&> DataSourceTypeChanging;
    ZEvent<IDataSource*, ZNameChangedEventArgs&> NameChanged;
    ZEvent<IDataSource*, ZNullTypelist> Changed;
    ZEvent<IDataSource*, ZVisibilityChangedEventArgs&> VisibilityChanged;
    ZEvent<IDataSource*, ZDataSourceDeletedEventArgs&> DataSourceDeleted;
    ZEvent<IDataSource*, ZDataSourceUndeletedEventArgs&> DataSourceUndeleted;
    ZEvent<IDataSource*, ZUnitChangedEventArgs&> BaseUnitChanged;
    ZEvent<IDataSource*, ZUnitChangedEventArgs&> UnitChanged;
    ZEvent<IDataSource*, ZNumberFormatterChangedEventArgs&> NumberFormatterChanged;
    ZEvent<IDataSource*, ZNamingConventionEventArgs&> NamingConventionChanged;
    ZEvent<IDataSource*, ZMeasurementShowUnitsArgs&> ShowUnitsChanged;
    ZEvent<IDataSource*, ZShowMeasurementSymbolArgs&> ShowMeasurementSymbolChanged;
    ZEvent<IDataSource*, ZErrorChangedEventArgs&> ErrorChanged;

protected:
    IDataSource() = default;
};

// One data set's identity and description.
class IDataInfo {
public:
    virtual ~IDataInfo() = default;

    virtual QUuid GetDataSetID() const = 0;
    virtual QString GetName() const = 0;
    virtual void SetName(const QString& name) = 0;
    virtual void SetStartTime(const QDateTime& time) = 0;
    virtual QDateTime GetStartTime() const = 0;
    virtual QDateTime GetStopTime() const = 0;
    virtual bool IsReadOnly() const = 0;
    virtual bool IsRun() const = 0;
    virtual IDataMeasurement* GetDataMeasurement() const = 0;
    virtual IDataRead* AsDataRead() = 0;
    virtual ZDataToken GetDataToken() const = 0;
    virtual bool MatchesToken(const ZDataToken& token) const = 0;
    virtual QRgb GetColor() const = 0;
    virtual void SetDataSymbol(const ZDataSymbol& symbol) = 0;
    // Made on first use.
    virtual ZDataSymbol* GetDataSymbol() = 0;
    // 1: the independent values are times.
    virtual qint32 GetIndependentVariableType() const = 0;
    virtual bool HasUniformIndependentInterval() const = 0;
    virtual bool IsTimeBased() const = 0;
    virtual double GetUniformIndependentInterval() const = 0;
    virtual bool IsDependentIncreasing() const = 0;
    virtual bool HasUniformDependentInterval() const = 0;
    virtual double GetUniformDependentInterval() const = 0;
    virtual bool QueryOwnerFlag(qint32 flag) const = 0;
    virtual double GetSetParameter(qint32 parameter) const = 0;
    virtual bool IsCollecting() const = 0;
    virtual bool IsUpdating() const = 0;
    virtual bool IsReplayLimited() const = 0;
    virtual bool IsCollectingManually(qint32 flag) const = 0;
    virtual qint32 GetDataGroupKind() const = 0;
    virtual qint32 GetDataGroupNumber() const = 0;
    virtual quint64 GetCollectionCount() const = 0;
    virtual bool HasData() const = 0;
    virtual bool HasDeletionTransaction() const = 0;
    virtual bool HasExcludedPoints() const = 0;
    virtual bool AnyExcluded(quint32 first, quint32 last) const = 0;
    virtual bool AnyIncluded(quint32 first, quint32 last) const = 0;
    virtual bool HasTransactions() const = 0;
    virtual bool HasOffsetTransaction() const = 0;
    virtual qint32 GetSamplingMode() const = 0;
    virtual bool IndependentSupportsOffset() const = 0;
    virtual bool DependentSupportsOffset() const = 0;
    virtual double GetIndependentOffset() const = 0;
    virtual double GetDependentOffset() const = 0;

    ZEvent<IDataInfo*, ZDataSetNameChangedEventArgs&> DataSetNameChanged;
    ZEvent<IDataInfo*, ZDataSymbolChangedEventArgs&> DataSymbolChanged;

protected:
    IDataInfo() = default;
};

// Reads of a data set's points, honouring the replay limit. Reads may come from any thread; the
// implementation serialises them itself. Index answers are NoIndex for none; the others return
// result codes, with the out-arguments cleared first.
class IDataRead {
public:
    virtual ~IDataRead() = default;

    // The data object behind the reads; null when there is none.
    virtual IDataInfo* GetObject() const = 0;
    virtual quint32 GetCount() const = 0;
    virtual quint32 GetCommittedCount() const = 0;
    virtual void GetCounts(quint32& count, quint32& committed) const = 0;
    virtual quint32 GetValueText(quint32 index, ZTextValue& text) const = 0;
    virtual quint32 GetValue(quint32 index, ZDataValue& value) const = 0;
    virtual quint32 GetValueTexts(quint32 first, quint32& count,
                                  QVector<ZTextValue>& texts) const = 0;
    virtual quint32 GetValues(quint32 first, quint32& count, QVector<ZDataValue>& values) const = 0;
    virtual quint32 GetValueTextAtIndependent(ZDataValue x, quint32& index,
                                              ZTextValue& text) const = 0;
    virtual quint32 GetValueAtIndependent(ZDataValue x, quint32& index,
                                          ZDataValue& value) const = 0;
    virtual quint32 GetLastValueText(ZTextValue& text) const = 0;
    virtual quint32 GetLastValue(ZDataValue& value) const = 0;
    virtual quint32 GetLastValidValueText(ZTextValue& text) const = 0;
    virtual quint32 GetLastValidValue(ZDataValue& value) const = 0;
    virtual quint32 MapValue(const ZDataValue& x, ZDataValue& out, bool flag) const = 0;
    virtual quint32 GetIndependentValue(quint32 index, ZDataValue& value) const = 0;
    virtual quint32 GetIndependentValues(quint32 first, quint32& count,
                                         QVector<ZDataValue>& values) const = 0;
    virtual quint32 FindIndex(const ZDataValue& x, bool roundUp, bool bounded) const = 0;
    virtual quint32 FindIndexOfValue(const ZDataValue& x) const = 0;
    // Applies the read chain's transformation in place.
    virtual void TransformValue(ZDataValue& value) const = 0;
    virtual quint32 GetIndependentTime(quint32 index, ZDataValue& value, bool flag) const = 0;

    ZEvent<IDataRead*, ZDataChangedEventArgs&> DataChanged;
    ZEvent<IDataRead*, ZNullTypelist> Reset;
    ZEvent<IDataRead*, ZNullTypelist> Cleared;
    ZEvent<IDataRead*, ZDataStatsEventArgs&> DataStats;

protected:
    IDataRead() = default;
};

// The reads without the replay limit, for the replay machinery itself.
class IFullReplayDataReadAccess {
public:
    virtual quint32 GetFullCount() const = 0;
    virtual quint32 GetValueFull(quint32 index, ZDataValue& value) const = 0;
    virtual quint32 GetValuesFull(quint32 first, quint32& count,
                                  QVector<ZDataValue>& values) const = 0;
    virtual quint32 GetValueAtIndependentFull(ZDataValue x, quint32& index,
                                              ZDataValue& value) const = 0;
    virtual quint32 GetIndependentValueFull(quint32 index, ZDataValue& value) const = 0;
    virtual quint32 GetIndependentValuesFull(quint32 first, quint32& count,
                                             QVector<ZDataValue>& values) const = 0;

protected:
    IFullReplayDataReadAccess() = default;
    ~IFullReplayDataReadAccess() = default;
};

// Changes to a data set's points; every operation answers a result code.
class IDataEdit {
public:
    virtual IDataInfo* GetObject() const = 0;
    virtual quint32 SetValueText(quint32 index, const ZDataValue& x, const ZTextValue& text) = 0;
    virtual quint32 SetValue(quint32 index, const ZDataValue& x, const ZDataValue& y) = 0;
    virtual quint32 SetValueByIndependent(const ZDataValue& x, const ZDataValue& y) = 0;
    virtual quint32 AppendValueText(const ZDataValue& x, const ZTextValue& text) = 0;
    virtual quint32 AppendValue(const ZDataValue& x, const ZDataValue& y) = 0;
    virtual quint32 AppendValues(const QVector<ZDataValue>& xs, const QVector<ZDataValue>& ys) = 0;
    virtual quint32 InsertValueText(quint32 index, const ZDataValue& x, const ZTextValue& text) = 0;
    virtual quint32 InsertValue(quint32 index, const ZDataValue& x, const ZDataValue& y) = 0;
    virtual quint32 InsertValues(quint32 index, const QVector<ZDataValue>& xs,
                                 const QVector<ZDataValue>& ys) = 0;
    virtual quint32 SetValueTextAt(quint32 index, const ZDataValue& x, const ZTextValue& text) = 0;
    virtual quint32 SetValueAt(quint32 index, const ZDataValue& x, const ZDataValue& y) = 0;
    virtual quint32 SetValuesAt(quint32 index, const QVector<ZDataValue>& xs,
                                const QVector<ZDataValue>& ys) = 0;
    virtual quint32 SetDependentValuesAt(quint32 index, const QVector<ZDataValue>& ys) = 0;
    virtual quint32 ClearValue(quint32 index) = 0;
    virtual quint32 ClearValues(quint32 first, quint32 last) = 0;
    virtual quint32 DeleteAll() = 0;
    virtual quint32 DeleteAt(quint32 index) = 0;
    virtual quint32 DeleteRange(QUuid& transactionId, quint32 first, quint32 last,
                                bool recoverable) = 0;
    // TransactionIDNotFound unless the identifier is the newest transaction's.
    virtual quint32 RecoverDeletion(const QUuid& transactionId) = 0;
    virtual quint32 ExcludeRange(QUuid& transactionId, quint32 first, quint32 last) = 0;
    virtual quint32 IncludeRange(QUuid& transactionId, quint32 first, quint32 last) = 0;
    virtual quint32 RecoverExclusion(const QUuid& transactionId) = 0;

protected:
    IDataEdit() = default;
    ~IDataEdit() = default;
};

} // namespace ZData
