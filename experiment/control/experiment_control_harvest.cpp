// Recording without a live stream: harvesting the data a datalogging interface stored by itself
// into a new run, and keeping one value per manual target each time the user keeps a point.
#include "experiment/control/experiment_control.h"

#include "data/repository/repository_run_control.h"
#include "experiment/common/experiment_errors.h"
#include "experiment/settings/experiment_settings_interface.h"
#include "foundation/namespace_factory.h"
#include "hardware/kestrom/i_kestrom.h"

#include <QDebug>

namespace ExperimentControls {

namespace Error = ExperimentControlError;

bool ZExperimentControl::StartHarvestingData(const QList<Kestrom::ISensor*>& items,
                                             ZNumberedObjectID& run, bool import)
{
    // A harvest makes its own run current; during a collection that would take the place of
    // the run being recorded, so neither kind of harvest may start then.
    if (IsCollecting())
        return false;
    if (!CanStartRecording() && !import)
        return false;
    m_currentRun = ZNumberedObjectID();
    m_changedByCondition = false;
    m_harvestItems = items;

    run = NewRunId();
    const QString name = Namespaces::ZNamespaceFactory::Instance().Name(run);
    bool success = true;
    if (import) {
        m_runControl.BeginRunForSensorsNoStream(m_harvestItems, run.Number(), name);
        m_runControl.EndRun();
    } else {
        m_runControl.BeginRunForSensors(m_harvestItems, run.Number(), name);
        m_hardware.SetSamplingOption(false);
        success = m_hardware.ExportLoggedData(m_harvestItems, false);
        if (!success)
            DeleteRun(run, false, 4);
        m_hardware.SetSamplingOption(true);
        m_runControl.EndRun();
        qDebug().noquote() << QStringLiteral(
            "ZExperimentControl::StartHarvestingData Harvesting complete.");
    }
    m_harvestItems.clear();

    if (success) {
        RaiseRunEvent(RunStarted, run.Number());
        SetCurrentRun(run);
    }
    return m_currentRun != ZNumberedObjectID();
}

int ZExperimentControl::StartHarvesting()
{
    int hardwareError = HardwareError::Ok;
    if (!m_hardware.ExportLoggedData(m_harvestItems, false))
        hardwareError = HardwareError::FailedToStartSampling;
    m_runControl.EndRun();
    qDebug().noquote() << QStringLiteral(
        "ZExperimentControl::StartHarvesting Harvesting complete.");
    m_harvestItems.clear();
    StopCollection();
    return hardwareError;
}

void ZExperimentControl::KeepManualTargets()
{
    if (GetActiveSettings()->GetRecordingMode() != RecordingMode::Manual) {
        ReportError(Error::ValidInManualRecordingModeOnly, SourceUnit::Recording, 595);
        return;
    }
    const ZPhysicalQuantity time = GetCurrentTime();
    if (m_activeManualTargets.isEmpty())
        return;
    // A target that could not be kept holds its row, and every later one holds its row too, so
    // that the rows of one keep stay side by side.
    bool advance = true;
    QVector<ZData::SamplingTarget> kept;
    kept.reserve(m_activeManualTargets.size());
    for (ZData::SamplingTarget target : m_activeManualTargets) {
        if (m_runControl.KeepManualValue(target, time) != 0)
            advance = false;
        else if (advance)
            ++target.index;
        kept.append(target);
    }
    SetActiveManualTargets(kept);
}

} // namespace ExperimentControls
