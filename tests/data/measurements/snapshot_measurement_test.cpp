// Snapshot measurements: the data group of each snapshot type, pairs of sets under one id, the
// saved form, and the base source's qualifier reaching the snapshot's own events.
#include "data/measurements/snapshot_measurement.h"

#include "data/measurements/measurement_classes.h"
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_set.h"
#include "tests/data/repository/repository_fixture.h"
#include "tests/support/event_recorder.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <memory>

namespace {

using RepositoryTest::RepositoryFixture;
using SourceChangedRecorder = TestSupport::EventRecorder<ZData::IDataSource*>;
using NameRecorder = TestSupport::EventRecorder<ZData::IDataSource*, ZData::ZNameChangedEventArgs&>;

class SnapshotMeasurementTest : public RepositoryFixture {
protected:
    SnapshotMeasurementTest()
    {
        RegisterMeasurementClasses();
        base = new ZSensorMeasurement(QUuid::createUuid());
        base->SetLongName(QStringLiteral("Temperature"));
        base->SetSymbolName(QStringLiteral("T"));
        base->SetQualifierText(QStringLiteral("Ball"));
        EXPECT_TRUE(repository->AddDataSource(base));
    }
    ~SnapshotMeasurementTest() override { UnregisterMeasurementClasses(); }

    ZSnapshotMeasurement* Create(qint32 type, const QUuid& baseId)
    {
        ZDataToken token;
        repository->CreateSnapshotMeasurement(token, 7, QStringLiteral("Snap"), baseId, type);
        return dynamic_cast<ZSnapshotMeasurement*>(repository->FindDataSource(token.EUID()));
    }

    ZSensorMeasurement* base = nullptr;
};

TEST_F(SnapshotMeasurementTest, SnapshotTypesGiveTheirDataGroups)
{
    struct Case {
        qint32 type;
        qint32 group;
    };
    for (const Case& c : {Case{1, 11}, Case{2, 8}, Case{7, 4095}}) {
        ZSnapshotMeasurement* snapshot = Create(c.type, base->GetEUID());
        ASSERT_NE(snapshot, nullptr);
        EXPECT_EQ(snapshot->GetDataGroupKind(), c.group) << c.type;
        EXPECT_EQ(snapshot->GetSnapshotType(), c.type);
        EXPECT_EQ(snapshot->GetGenericType(), 7);
        EXPECT_EQ(snapshot->GetSourceType(), 1010);
        QUuid id;
        snapshot->CreateSnapshotDataSet(QStringLiteral("Snapshot %1"), id, 3);
        ZDataSet* set = snapshot->GetDataSet(id);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetDataGroupKind(), c.group);
        // No "%1" substitution for snapshots.
        EXPECT_EQ(set->GetName(), QStringLiteral("Snapshot %1"));
    }
}

TEST_F(SnapshotMeasurementTest, XAndYSetsOfOneSnapshotShareTheirId)
{
    ZSnapshotMeasurement* x = Create(2, base->GetEUID());
    ZSnapshotMeasurement* y = Create(2, base->GetEUID());
    y->SetNaturalIndependentSource(x->GetEUID());
    QUuid id;
    x->CreateSnapshotDataSet(QStringLiteral("FFT 1"), id, 1);
    ASSERT_FALSE(id.isNull());
    QUuid same = id;
    y->CreateSnapshotDataSet(QStringLiteral("FFT 1"), same, 1);
    EXPECT_EQ(same, id);
    EXPECT_EQ(x->CountDataSets(13), 1);
    EXPECT_EQ(y->CountDataSets(13), 1);
    ASSERT_NE(y->GetDataSetEdit(id), nullptr);
    EXPECT_EQ(y->GetDataSetEdit(id)->AppendValue(ZDataValue(0.0), ZDataValue(4.5)), 0u);

    QUuid natural;
    EXPECT_EQ(y->GetNaturalIndVarType(natural), 5);
    EXPECT_EQ(natural, x->GetEUID());
    y->SetNaturalIndependentVarType(3);
    EXPECT_EQ(y->GetNaturalIndVarType(natural), 3);
    EXPECT_TRUE(natural.isNull());

    // Generic creation is refused: the id stays as passed.
    QUuid plain;
    x->CreateDataSet(plain, QStringLiteral("no"), 2, 1);
    EXPECT_TRUE(plain.isNull());
    EXPECT_EQ(x->CountDataSets(13), 1);
}

TEST_F(SnapshotMeasurementTest, SavedSnapshotsLoadWithTheirTypeAndBase)
{
    ZSnapshotMeasurement* snapshot = Create(2, base->GetEUID());
    snapshot->SetNaturalIndependentVarType(2);
    QUuid id;
    snapshot->CreateSnapshotDataSet(QStringLiteral("S"), id, 1);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataSource"));
    document.appendChild(element);
    snapshot->Save(element);
    EXPECT_EQ(element.attribute(QStringLiteral("BaseSourceID")), base->GetEUID().toString());
    EXPECT_EQ(element.attribute(QStringLiteral("MeasurementSnapshotType")), QStringLiteral("2"));

    ZSnapshotMeasurement loaded;
    loaded.Load(element);
    EXPECT_EQ(loaded.GetSnapshotType(), 2);
    EXPECT_EQ(loaded.GetBaseSourceId(), base->GetEUID());
    EXPECT_EQ(loaded.GetIndependentVariableType(), 2);
    ASSERT_NE(loaded.GetDataSet(id), nullptr);
    EXPECT_EQ(loaded.GetDataSet(id)->GetDataGroupKind(), 8);

    element.removeAttribute(QStringLiteral("MeasurementSnapshotType"));
    ZSnapshotMeasurement older;
    older.Load(element);
    EXPECT_EQ(older.GetSnapshotType(), 1);
}

TEST_F(SnapshotMeasurementTest, TheBasesQualifierReachesTheSnapshotsEvents)
{
    ZSnapshotMeasurement* snapshot = Create(1, base->GetEUID());
    snapshot->SetLongName(QStringLiteral("Bins"));
    snapshot->SetSymbolName(QStringLiteral("B"));
    EXPECT_EQ(snapshot->GetQualifierText(), QStringLiteral("Ball"));
    EXPECT_EQ(snapshot->GetDisplayLongName(), QStringLiteral("Bins"));
    SourceChangedRecorder changed(snapshot->Changed);
    NameRecorder renamed(snapshot->NameChanged);

    base->SetQualifierFlag(true);
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_TRUE(snapshot->GetQualifierFlag());
    EXPECT_NE(snapshot->GetDisplayLongName(), QStringLiteral("Bins"));
    EXPECT_TRUE(snapshot->GetDisplayLongName().contains(QStringLiteral("Ball")));
    // The flag unchanged: nothing is copied or raised.
    base->SetQualifierText(QStringLiteral("Cart"));
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_EQ(snapshot->GetQualifierText(), QStringLiteral("Ball"));

    base->SetQualifierOption(true);
    ASSERT_EQ(renamed.Count(), 1);
    EXPECT_EQ(renamed.Last().args.nameKind, 3);
    EXPECT_EQ(renamed.Last().args.oldName, QStringLiteral("B"));
    EXPECT_TRUE(renamed.Last().args.newName.contains(QStringLiteral("Cart")));
    EXPECT_EQ(snapshot->GetDisplaySymbolName(), renamed.Last().args.newName);
    // Flag 1 of GetName joins the qualifier whatever the flags say.
    EXPECT_TRUE(snapshot->GetName(2, 1).contains(QStringLiteral("Cart")));

    // A base the repository does not hold leaves the snapshot unbound.
    ZSnapshotMeasurement* orphan = Create(1, QUuid::createUuid());
    EXPECT_TRUE(orphan->GetQualifierText().isEmpty());
}

} // namespace
