// Start and stop conditions.
#include "experiment/conditions/start_stop_condition.h"

#include "data/bundles/data_bundle.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/repository_interface.h"
#include "data/repository/unit_conversion.h"
#include "experiment/common/experiment_errors.h"
#include "experiment/conditions/testing_adapters.h"

#include <memory>

namespace Conditions {

namespace Error = ExperimentControlError;

// Fires once when a data source reaches a level. Arm computes the level, picks a tester and has
// WatchSource put an adapter into a one-input bundle; the adapter calls Test and, for the first
// sample that passes, OnTriggered, which disarms before it announces. The condition must be active
// before Arm, and since Disarm makes it inactive, it has to be activated again before it can be
// armed anew.
ZStartStopCondition::ZStartStopCondition(ZData::IRepository& repository)
    : ZCondition(repository, QUuid())
{
    // Calls the base directly, because this class's own SetOneShot refuses every change.
    ZCondition::SetOneShot(true);
    repository.SourceReplacedEvent.AddDelegate(this, &ZStartStopCondition::OnDataSourceReplaced);
}

ZStartStopCondition::~ZStartStopCondition()
{
    if (m_bundle)
        Repository().DeleteDataBundle(m_bundle);
}

int ZStartStopCondition::SetOneShot(bool)
{
    return Error::NotSupported;
}

bool ZStartStopCondition::Test(const ZDataValue& value)
{
    return m_tester && m_tester->Test(value);
}

void ZStartStopCondition::OnTriggered(double value)
{
    // Disarming comes first so that a listener that activates and arms the condition again during
    // the announcement keeps its new tester and bundle.
    Disarm();
    ZCondition::OnTriggered(value);
}

QString ZStartStopCondition::GetOwnerDescription() const
{
    return QStringLiteral("Start/Stop condition.");
}

void ZStartStopCondition::OnDataSourceReplaced(ZData::IRepository&,
                                               ZData::ZDataSourceReplacedEventArgs& args)
{
    // A condition without a source has a null id, which must not match an event and pick up a
    // source.
    if (!GetDataSource().isNull() && args.oldId == GetDataSource())
        SetDataSource(args.newId);
}

void ZStartStopCondition::OnSourceUnitChanged(ZData::IDataSource*, ZData::ZUnitChangedEventArgs&)
{
    ZData::IDataSource* source = Repository().FindDataSource(GetDataSource());
    if (!source)
        return;
    ZUnitConversion conversion;
    // The old threshold unit is read before it is overwritten below, so value and unit change as a
    // pair: 2 m becomes 200 cm.
    conversion.SetFromUnit(GetThresholdUnit());
    conversion.SetToUnit(source->GetUnit());
    ZPhysicalQuantity threshold = GetThreshold();
    conversion.Convert(threshold);
    SetThresholdValue(threshold);
    SetThresholdUnit(source->GetUnit());
}

ZDataValue ZStartStopCondition::ArmingLevel() const
{
    // A condition without an offset tests against its threshold itself.
    ZDataValue offset = GetOffset();
    if (offset.IsEmpty())
        offset = ZDataValue(0.0);
    ZDataValue level = static_cast<ZDataValue>(GetThreshold()) - offset;
    ZData::IDataSource* source = Repository().FindDataSource(GetDataSource());
    if (!source || level.IsEmpty() || source->GetUnit() == source->GetBaseUnit())
        return level;
    ZUnitConversion conversion;
    // The level is taken to be in the source's display unit, which OnSourceUnitChanged maintains
    // for the threshold. With threshold 150 and offset 50 on a source shown in cm with base unit
    // m, the level 100 becomes 1.
    conversion.SetFromUnit(source->GetUnit());
    conversion.SetToUnit(source->GetBaseUnit());
    conversion.Convert(level);
    return level;
}

void ZStartStopCondition::Arm()
{
    if (!GetActive())
        return;
    if (std::unique_ptr<ConditionTester> tester =
            ConditionTester::ForBehavior(GetBehavior(), ArmingLevel()))
        m_tester = std::move(tester);
    // Arming again while a bundle exists changes only the tester, so the source is not watched
    // twice.
    if (!m_bundle)
        WatchSource();
}

void ZStartStopCondition::WatchSource()
{
    // An unknown source gives an empty token: the input stays unbound and nothing is tested.
    const ZDataToken token = Repository().GetDataToken(GetDataSource(), QUuid());
    m_bundle = Repository().CreateDataBundle1D(this);
    if (!m_bundle)
        return;
    m_bundle->SetInputToken(0, token);
    // If the chain refuses the adapter, the unique_ptr deletes it; the bundle stays, but tests
    // nothing.
    auto tester = std::make_unique<ConditionTesterAdapter>(this);
    // The chain owns the adapter once it took it.
    if (m_bundle->AddAdapterToInput(0, tester.get()) == 0)
        tester.release();
}

void ZStartStopCondition::Disarm()
{
    if (!GetActive())
        return;
    // Inactive comes before the bundle is deleted, so the adapter ignores any change that still
    // arrives on the way.
    SetActive(false);
    m_tester.reset();
    if (m_bundle)
        Repository().DeleteDataBundle(m_bundle);
    m_bundle = nullptr;
}

} // namespace Conditions
