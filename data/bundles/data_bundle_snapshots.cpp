// Keeping a computed result (a histogram's bins and counts, an FFT's spectrum) as data: a pair of
// snapshot measurements related to the source, x and y, with one new data set each per result.
#include "data/bundles/data_bundle_base.h"

#include "data/bundles/data_input.h"
#include "data/measurements/snapshot_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_results.h"
#include "data/repository/data_set.h"
#include "data/repository/generic_types.h"
#include "data/repository/unit_conversion.h"
#include "foundation/number_formatter.h"
#include "foundation/unit_codes.h"

#include <QVector>

namespace {

// Relationship kinds and directions between a source and its snapshots.
constexpr qint32 kSnapshotOfSource = 0;
constexpr qint32 kSnapshotPartner = 2;
constexpr qint32 kXDirection = 0;
constexpr qint32 kYDirection = 1;

// Each template holds one "%1", which Filled replaces with the source's long, short or symbol name
// in turn, so a single pattern serves all three names of a snapshot.
struct SnapshotLayout {
    QString xTemplate;
    QString yTemplate;
};

SnapshotLayout LayoutOf(qint32 type)
{
    // Any type other than kHistogram gets the spectrum templates. StoreResultAsSnapshot turns type
    // 0 away before it asks for a layout.
    if (type == ZSnapshotMeasurement::kHistogram)
        return {QStringLiteral("!%1 Bins!"), QStringLiteral("!%1 Counts!")};
    return {QStringLiteral("!%1 Frequency!"), QStringLiteral("!FFT %1!")};
}

QString Filled(const QString& pattern, const QString& name)
{
    // QString::replace edits the string in place, so the constant pattern is copied first. With
    // the name "Force", "!%1 Bins!" becomes "!Force Bins!".
    QString text = pattern;
    return text.replace(QLatin1String("%1"), name);
}

// The first snapshot measurement of the type among the source's related sources of a direction.
ZSnapshotMeasurement* FindSnapshot(ZDataRepository& repository, const ZDataSource& source,
                                   qint32 direction, qint32 type)
{
    for (const QUuid& id : source.GetRelatedSources(kSnapshotOfSource, direction)) {
        // An id that no longer leads to a source, or leads to one of another class, gives null
        // here and is passed over.
        auto* snapshot = dynamic_cast<ZSnapshotMeasurement*>(repository.FindDataSource(id));
        if (snapshot && snapshot->GetSnapshotType() == type)
            return snapshot;
    }
    return nullptr;
}

// Creation hands back only a token, so the new measurement is looked up by the token's id. Null
// means the lookup found no snapshot measurement. The caller still has to set the units and relate
// the snapshot to the source.
ZSnapshotMeasurement* MakeSnapshot(ZDataRepository& repository, ZDataSource& source,
                                   qint32 createdType, const QString& pattern, qint32 type)
{
    ZDataToken token;
    repository.CreateSnapshotMeasurement(token, createdType, Filled(pattern, source.GetLongName()),
                                         source.GetEUID(), type);
    auto* snapshot = dynamic_cast<ZSnapshotMeasurement*>(repository.FindDataSource(token.EUID()));
    if (!snapshot)
        return nullptr;
    snapshot->SetShortName(Filled(pattern, source.GetShortName()));
    snapshot->SetSymbolName(Filled(pattern, source.GetSymbolName()));
    return snapshot;
}

void SetUnits(ZSnapshotMeasurement& snapshot, qint32 genericType, qint32 baseUnit, qint32 unit)
{
    snapshot.SetGenericTypeAndUnitDirect(genericType, baseUnit, true, false, 0);
    // The generic type and base unit are set first. The unit is set separately only when it
    // differs, so a spectrum's hertz over hertz needs one call.
    if (unit != baseUnit)
        snapshot.SetUnit(unit);
}

// Both inputs' values, n of each; a data result code other than NoError when they cannot be read
// whole.
int ReadSnapshotColumns(ZDataInput& yInput, ZDataInput& xInput, quint32 n, QVector<ZDataValue>& xs,
                        QVector<ZDataValue>& ys)
{
    // The count goes in as the number wanted and comes back as the number read, so it is set to n
    // again before the second read. With n of 0 neither input is read and both columns stay empty.
    quint32 read = n;
    quint32 code = n == 0 ? quint32(ZData::NoError) : xInput.GetValues(0, read, xs);
    if (code != ZData::NoError)
        return int(code);
    // A short x column is refused, because every row needs its x value beside the index that
    // StoreResultAsSnapshot gives it.
    if (read != n || quint32(xs.size()) != n)
        return ZData::InvalidIndex;
    read = n;
    code = n == 0 ? quint32(ZData::NoError) : yInput.GetValues(0, read, ys);
    if (code != ZData::NoError)
        return int(code);
    ys.resize(int(n));
    return ZData::NoError;
}

// The source's x snapshot of the type, made (and related to the source) when it has none; null
// when none can be made.
ZSnapshotMeasurement* FindOrMakeXSnapshot(ZDataRepository& repository, ZDataSource& source,
                                          qint32 type, const SnapshotLayout& layout, bool& created)
{
    // A snapshot found here is returned as it stands: its names and units are not brought up to
    // date with the source.
    ZSnapshotMeasurement* xSnapshot = FindSnapshot(repository, source, kXDirection, type);
    if (xSnapshot)
        return xSnapshot;
    xSnapshot = MakeSnapshot(repository, source, source.GetGenericType(), layout.xTemplate, type);
    if (!xSnapshot)
        return nullptr;
    // Histogram bins are values of the source itself, so they take its type and units. A
    // spectrum's x axis is frequency in hertz, whatever the source measures.
    if (type == ZSnapshotMeasurement::kHistogram)
        SetUnits(*xSnapshot, source.GetGenericType(), source.GetBaseUnit(), source.GetUnit());
    else
        SetUnits(*xSnapshot, GenericType::Frequency, UnitCode::Hertz, UnitCode::Hertz);
    xSnapshot->SetNaturalIndependentVarType(2);
    // FindSnapshot searches these relationships, so this link is what lets the next result of the
    // same type reuse the snapshot instead of making another.
    source.AddRelationship(kSnapshotOfSource, kXDirection, xSnapshot->GetEUID());
    // The flag is only ever raised, so one variable can collect the answer of both the x and the y
    // call.
    created = true;
    return xSnapshot;
}

// As FindOrMakeXSnapshot for the y snapshot, whose independent source is the x snapshot.
ZSnapshotMeasurement* FindOrMakeYSnapshot(ZDataRepository& repository, ZDataSource& source,
                                          qint32 type, const SnapshotLayout& layout,
                                          const ZSnapshotMeasurement& xSnapshot, bool& created)
{
    ZSnapshotMeasurement* ySnapshot = FindSnapshot(repository, source, kYDirection, type);
    if (ySnapshot)
        return ySnapshot;
    ySnapshot = MakeSnapshot(repository, source, GenericType::Counts, layout.yTemplate, type);
    if (!ySnapshot)
        return nullptr;
    // Counts have no unit and are whole numbers, hence unit 0 and no decimals. A spectrum's y
    // values keep the type and units of the source.
    if (type == ZSnapshotMeasurement::kHistogram) {
        SetUnits(*ySnapshot, GenericType::Counts, 0, 0);
        ZNumberFormatter counts = ySnapshot->GetNumberFormatter();
        counts.SetOutputFormatMode(1);
        counts.SetFixedDecimals(0);
        ySnapshot->SetNumberFormatter(counts);
    } else {
        SetUnits(*ySnapshot, source.GetGenericType(), source.GetBaseUnit(), source.GetUnit());
    }
    // The y snapshot needs the x snapshot's id here, which is why the x snapshot has to be found
    // or made first.
    ySnapshot->SetNaturalIndependentSource(xSnapshot.GetEUID());
    source.AddRelationship(kSnapshotOfSource, kYDirection, ySnapshot->GetEUID());
    created = true;
    return ySnapshot;
}

} // namespace

// Both columns are read before anything is created, so a failed read leaves the repository as it
// was. A later failure can leave new snapshots or empty data sets behind. On success dataSetId
// holds the id of the x data set.
int ZDataBundle::StoreResultAsSnapshot(QUuid& dataSetId, qint32 type, qint32 runNumber,
                                       const QString& nameTemplate, ZDataSource* source,
                                       double offset, ZDataInput* yInput, ZDataInput* xInput,
                                       const ZUnitConversion* yConversion,
                                       const ZUnitConversion* xConversion)
{
    if (type == 0)
        return ZData::InvalidValue;
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository || !source || !yInput || !xInput)
        return ZData::NoDataConnection;

    const quint32 n = yInput->GetCount();
    QVector<ZDataValue> xs;
    QVector<ZDataValue> ys;
    const int readCode = ReadSnapshotColumns(*yInput, *xInput, n, xs, ys);
    if (readCode != ZData::NoError)
        return readCode;

    // Both data sets are appended with the same indices 0 to n - 1, which keeps row i of x beside
    // row i of y.
    QVector<ZDataValue> indices;
    indices.reserve(int(n));
    for (quint32 i = 0; i < n; ++i)
        indices.append(ZDataValue(double(i)));
    // The offset is added before the conversion back, so it counts in the unit the x input
    // delivers: 0.5 with an offset of 10 becomes 10.5. Values that are not real numbers are left
    // alone.
    for (ZDataValue& x : xs) {
        if (x.Kind() == ZDataValue::KindReal)
            x.number = x.number + offset;
    }

    const SnapshotLayout layout = LayoutOf(type);
    bool created = false;
    ZSnapshotMeasurement* xSnapshot =
        FindOrMakeXSnapshot(*repository, *source, type, layout, created);
    if (!xSnapshot)
        return ZData::ValueNotFound;
    ZSnapshotMeasurement* ySnapshot =
        FindOrMakeYSnapshot(*repository, *source, type, layout, *xSnapshot, created);
    if (!ySnapshot)
        return ZData::ValueNotFound;
    // The partner links are made when at least one of the two snapshots is new, since a new one
    // has no link to its partner yet.
    if (created) {
        ySnapshot->AddRelationship(kSnapshotPartner, kXDirection, xSnapshot->GetEUID());
        xSnapshot->AddRelationship(kSnapshotPartner, kYDirection, ySnapshot->GetEUID());
    }

    const QString name = Filled(nameTemplate, QString::number(runNumber));
    dataSetId = QUuid();
    xSnapshot->CreateSnapshotDataSet(name, dataSetId, runNumber);
    ZDataSet* xSet = xSnapshot->GetDataSet(dataSetId);
    ZDataSet* ySet = nullptr;
    if (xSet) {
        // The y set is created with the x set's id passed in. A copy is used so that dataSetId
        // keeps the x id whatever the call does with its argument.
        QUuid yId = dataSetId;
        ySnapshot->CreateSnapshotDataSet(name, yId, runNumber);
        ySet = ySnapshot->GetDataSet(yId);
    }
    // Nothing stored is no success.
    if (!xSet || !ySet)
        return ZData::StorageBufferError;

    // The inputs deliver converted values, while a data set holds them in the unit before
    // conversion. A null conversion leaves the column as it was read.
    if (yConversion)
        for (ZDataValue& y : ys)
            yConversion->ConvertBack(y);
    if (xConversion)
        for (ZDataValue& x : xs)
            xConversion->ConvertBack(x);
    quint32 code = xSet->AppendValues(indices, xs);
    if (code != ZData::NoError)
        return int(code);
    code = ySet->AppendValues(indices, ys);
    // Rows are taken back out of the x set when the y rows fail, so that no x values stay without
    // their y. The range ends at an inclusive index, so an empty set must be skipped: count - 1
    // would have no row to name.
    if (code != ZData::NoError && xSet->GetCount() > 0) {
        QUuid none;
        xSet->DeleteRange(none, 0, xSet->GetCount() - 1, false);
    }
    return int(code);
}
