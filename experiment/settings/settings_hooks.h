// Where the experiment control gets its settings sets and the ladder of standard rates: the
// settings library fills these hooks, tests fill them with stand-ins.
#pragma once

#include "foundation/physical_quantity.h"

#include <QtGlobal>

#include <memory>
#include <vector>

namespace ExperimentControls {

class IManagedSettings;
class ISettingsHost;

class ISettingsHooks {
public:
    virtual ~ISettingsHooks() = default;

    // The control that makes its sets here, told once it exists.
    virtual void AttachControl(ISettingsHost& host) { static_cast<void>(host); }

    // A new set with the given id, built with the defaults of a set.
    virtual std::unique_ptr<IManagedSettings> CreateSettings(quint32 id) = 0;
    // A set built like the default set, for the control's private working copy.
    virtual std::unique_ptr<IManagedSettings> CreateWorkingSettings() = 0;
    // The process-wide default set, created on first use.
    virtual IManagedSettings& GetDefaultSettings() = 0;
    // Builds the ladder of standard rates once and gives the default set its common rate.
    virtual void InitStandardRates() = 0;
    // Puts the default set back as the start left it, so that nothing of one experiment reaches
    // the next through it.
    virtual void RestoreDefaultSettings() {}
    // Slowest first; empty until InitStandardRates.
    virtual const std::vector<SamplingRate>& GetStandardRates() const = 0;

protected:
    ISettingsHooks() = default;
};

} // namespace ExperimentControls
