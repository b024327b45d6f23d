// What a data grid asks of the experiment: its state, how the active settings record, the
// manual-entry targets, and the notices of state moves, target moves and playback (sent by the
// experiment control, as the grid's handlers take them). A grid follows the one its owner hands
// it; the experiment control is behind it in the program.
#pragma once

#include "data/repository/sampling_target.h"
#include "experiment/common/experiment_control_events.h"
#include "foundation/events.h"

#include <QVector>

namespace ExperimentControls {
class IExperimentControl;
} // namespace ExperimentControls

namespace ZTableSupport {

class IDataGridExperiment {
public:
    template <typename A>
    using Event = ZEvent<ExperimentControls::IExperimentControl&, A&>;

    virtual ~IDataGridExperiment() = default;

    // An ExperimentState value.
    virtual int GetState() const = 0;
    // The active settings' RecordingMode; RecordingMode::None without active settings.
    virtual int GetActiveRecordingMode() const = 0;
    virtual QVector<ZData::SamplingTarget> GetActiveManualTargets() const = 0;
    virtual void SetActiveManualTarget(const ZData::SamplingTarget& target) = 0;
    // Keeps the samples at the targets, which then move on (ActiveManualTargetsChanged).
    virtual void KeepManualTargets() = 0;

    Event<ExperimentControls::ZExperimentControlEventArgs> StateChanged;
    Event<ExperimentControls::ZActiveManualTargetsEventArgs> ActiveManualTargetsChanged;
    Event<ExperimentControls::PlaybackEventArgs> PlaybackChanged;
};

// An experiment control as grids see it. Without a control given it is the process-wide one,
// looked up at each question because it may come and go (none: idle, no targets, nothing
// kept); its events are passed on from the control found when this is made.
class ExperimentControlForGrids final : public IDataGridExperiment, public ZEventHandlerHost {
public:
    // The control is not owned and must outlive this.
    explicit ExperimentControlForGrids(ExperimentControls::IExperimentControl* control = nullptr);
    ~ExperimentControlForGrids() override;

    int GetState() const override;
    int GetActiveRecordingMode() const override;
    QVector<ZData::SamplingTarget> GetActiveManualTargets() const override;
    void SetActiveManualTarget(const ZData::SamplingTarget& target) override;
    void KeepManualTargets() override;

private:
    ExperimentControls::IExperimentControl* Control() const;
    void OnStateChanged(ExperimentControls::IExperimentControl& control,
                        ExperimentControls::ZExperimentControlEventArgs& args);
    void OnActiveManualTargetsChanged(ExperimentControls::IExperimentControl& control,
                                      ExperimentControls::ZActiveManualTargetsEventArgs& args);
    void OnPlaybackChanged(ExperimentControls::IExperimentControl& control,
                           ExperimentControls::PlaybackEventArgs& args);

    ExperimentControls::IExperimentControl* m_control = nullptr;
};

} // namespace ZTableSupport
