// Where the experiment control gets its settings sets: sets under an id, the working copy it
// records with, the process-wide default set, and the ladder of standard rates, which is built
// once when the control starts.
#pragma once

#include "experiment/settings/settings_hooks.h"

#include <memory>

namespace ExperimentControls {

class ZExperimentSettings;

class ZSettingsFactory final : public ISettingsHooks {
public:
    ZSettingsFactory();
    ~ZSettingsFactory() override;
    ZSettingsFactory(const ZSettingsFactory&) = delete;
    ZSettingsFactory& operator=(const ZSettingsFactory&) = delete;

    // The one a control made without a settings link uses.
    static ZSettingsFactory& Instance();

    // A new control drops the default set of the one before.
    void AttachControl(ISettingsHost& host) override;
    std::unique_ptr<IManagedSettings> CreateSettings(quint32 id) override;
    std::unique_ptr<IManagedSettings> CreateWorkingSettings() override;
    IManagedSettings& GetDefaultSettings() override;
    // Once: the ladder, and the default set's common rate, the slowest of the sensors' default
    // rates (20 Hz without sensors).
    void InitStandardRates() override;
    // A new default set with the common rate the start gave it.
    void RestoreDefaultSettings() override;
    const std::vector<SamplingRate>& GetStandardRates() const override { return m_rates; }

private:
    ISettingsHost& Control() const;

    ISettingsHost* m_host = nullptr;
    std::unique_ptr<ZExperimentSettings> m_default;
    std::vector<SamplingRate> m_rates;
    bool m_ratesBuilt = false;
    // What the start gave the default set; a set built later has the rate of its constructor.
    SamplingRate m_defaultCommonRate;
};

} // namespace ExperimentControls
