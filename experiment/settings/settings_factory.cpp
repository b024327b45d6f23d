// The settings sets the experiment control makes.
#include "experiment/settings/settings_factory.h"

#include "experiment/settings/experiment_settings.h"
#include "experiment/settings/settings_host.h"
#include "experiment/settings/standard_rates.h"

namespace ExperimentControls {

ZSettingsFactory::ZSettingsFactory() = default;
ZSettingsFactory::~ZSettingsFactory() = default;

ZSettingsFactory& ZSettingsFactory::Instance()
{
    static ZSettingsFactory factory;
    return factory;
}

ISettingsHost& ZSettingsFactory::Control() const
{
    if (!m_host)
        qFatal("Settings sets were asked for before the experiment control existed");
    return *m_host;
}

void ZSettingsFactory::AttachControl(ISettingsHost& host)
{
    m_default.reset();
    m_host = &host;
}

std::unique_ptr<IManagedSettings> ZSettingsFactory::CreateSettings(quint32 id)
{
    return std::make_unique<ZExperimentSettings>(Control(), id);
}

std::unique_ptr<IManagedSettings> ZSettingsFactory::CreateWorkingSettings()
{
    return std::make_unique<ZExperimentSettings>(Control());
}

IManagedSettings& ZSettingsFactory::GetDefaultSettings()
{
    if (!m_default)
        m_default = std::make_unique<ZExperimentSettings>(Control());
    return *m_default;
}

void ZSettingsFactory::InitStandardRates()
{
    if (m_ratesBuilt)
        return;
    m_ratesBuilt = true;
    m_rates = StandardRateLadder();
    m_defaultCommonRate = ZExperimentSettings::SlowestSensorDefaultRate(Control().GetHardware());
    GetDefaultSettings().SetCommonSamplingRate(m_defaultCommonRate);
}

void ZSettingsFactory::RestoreDefaultSettings()
{
    m_default = std::make_unique<ZExperimentSettings>(Control());
    if (m_ratesBuilt)
        m_default->SetCommonSamplingRate(m_defaultCommonRate);
}

} // namespace ExperimentControls
