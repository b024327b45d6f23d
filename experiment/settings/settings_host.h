// What the settings sets and their sensor records ask of the experiment control that owns them:
// beside what a trigger asks, the run control and the ladder of standard rates, the other sets,
// the runs and the playback, the trigger managers of a set, and the announcement of the range the
// common rate may take. The control implements it; the sets sit below the control and reach it
// only through here.
#pragma once

#include "experiment/conditions/trigger_host.h"
#include "foundation/numbered_object_id.h"

#include <QList>
#include <QString>

#include <vector>

namespace Triggers {
class ITriggerManager;
}

namespace ZData {
class IRepositoryRunControl;
}

namespace ExperimentControls {

class IExperimentSettings;
class ZCommonSamplingRateRangeEventArgs;

class ISettingsHost : public Conditions::ITriggerHost {
public:
    // The namespace of the control's runs, "Run", and the run of that number in it.
    static const QString RunNamespace;
    static ZNumberedObjectID RunId(int number);

    virtual ZData::IRepositoryRunControl& GetRunControl() const = 0;
    // Slowest first; empty until the control has started.
    virtual const std::vector<SamplingRate>& GetStandardRates() const = 0;
    virtual QList<Triggers::ITriggerManager*> GetTriggerManagers(int settingsId) const = 0;
    virtual bool GetOptionFlagA() const = 0;

    virtual IExperimentSettings* GetActiveSettings() = 0;
    virtual IExperimentSettings* GetSettingsInUse() = 0;
    // Null when no set has the id.
    virtual IExperimentSettings* GetSettings(quint32 id) const = 0;

    virtual QList<int> GetRunNumbers() const = 0;
    // The runs a set being loaded consults: those known when its document was read, also for a
    // set built later from the text it was kept as.
    virtual QList<int> GetRunNumbersForLoading() const { return GetRunNumbers(); }
    virtual bool StartPlayback() = 0;
    virtual void StopPlayback() = 0;
    // NaN for a bound that is not known.
    virtual void GetPlaybackRange(double& start, double& end) const = 0;
    virtual void SetPlaybackSpeed(int exponent) = 0;

    // Raises the control's event about the slowest and fastest common rate.
    virtual void AnnounceCommonRateRange(ZCommonSamplingRateRangeEventArgs& args) = 0;

protected:
    ~ISettingsHost() = default;
};

} // namespace ExperimentControls
