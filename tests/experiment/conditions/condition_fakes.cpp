// Data-side stand-ins for the condition tests.
#include "tests/experiment/conditions/condition_fakes.h"

namespace ConditionTest {

// Carries out the changes a test makes to its sources and bundles and raises the matching events.
// For a source, the repository's maps are updated before the event goes out, so a handler that
// looks the source up already finds the new state.
void TestSource::Add(ControlTest::StubRepository& repository)
{
    repository.liveSources.insert(euid, this);
    ZData::ZDataSourceEventArgs args;
    args.source = this;
    repository.SourceAddedEvent.Raise(repository, args);
}

void TestSource::Delete(ControlTest::StubRepository& repository, bool undoable)
{
    repository.liveSources.remove(euid);
    if (undoable)
        repository.deletedSources.insert(euid, this);
    ZData::ZDataSourceDeletedEventArgs args;
    args.source = this;
    args.undoable = undoable;
    DataSourceDeleted.Raise(this, args);
}

void TestSource::Undelete(ControlTest::StubRepository& repository)
{
    repository.deletedSources.remove(euid);
    repository.liveSources.insert(euid, this);
    ZData::ZDataSourceUndeletedEventArgs args;
    args.source = this;
    DataSourceUndeleted.Raise(this, args);
}

void TestSource::ChangeUnit(qint32 newUnit)
{
    ZData::ZUnitChangedEventArgs args;
    // The old unit has to be saved before the field is overwritten; listeners are called once
    // GetUnit already returns the new one.
    args.oldUnit = unit;
    args.newUnit = newUnit;
    unit = newUnit;
    UnitChanged.Raise(this, args);
}

void TestBundle::Delete()
{
    ZData::ZDataBundleDeletedEventArgs args;
    args.Bundle = this;
    DataBundleDeleted.Raise(*this, args);
}

} // namespace ConditionTest
