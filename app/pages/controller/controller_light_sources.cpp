// The spectrometer's light sources for the tab in use, and what a page change does: the page's
// settings set in use and only the page's measurements producing data.
#include "app/pages/controller/spectrometer_controller.h"

#include "experiment/control/experiment_control_interface.h"
#include "hardware/kestrom/i_interface.h"
#include "hardware/kestrom/i_sensor.h"
#include "hardware/kestrom/i_spectrometer_settings.h"
#include "hardware/root/varnic_hardware.h"

namespace {

// The outputs of the white source, in the order they are switched; 7 is the Brolight lamp.
constexpr int kWhiteOutputs[] = {0, 7, 3, 4, 5, 6, 7};
constexpr int kExcitation405Output = 1;
constexpr int kExcitation500Output = 2;

bool IsFluorescenceTab(int tab)
{
    return tab == SpectrometerTypes::Fluorescence405Tab ||
           tab == SpectrometerTypes::Fluorescence500Tab;
}

} // namespace

void SpectrometerController::SetLightSources(bool on)
{
    if (!m_spectrometerSettings)
        return;
    for (int output : kWhiteOutputs)
        m_spectrometerSettings->SetOutput(output, on);
}

void SpectrometerController::UpdateLightSources()
{
    if (!m_spectrometerSettings)
        return;
    const bool absorbance = m_currentTab == SpectrometerTypes::AbsorbanceTransmittanceTab;
    SetLightSources(absorbance && (!IsBrolight() || m_isRecording));
    m_spectrometerSettings->SetOutput(kExcitation405Output,
                                      m_currentTab == SpectrometerTypes::Fluorescence405Tab);
    m_spectrometerSettings->SetOutput(kExcitation500Output,
                                      m_currentTab == SpectrometerTypes::Fluorescence500Tab);
}

void SpectrometerController::SetCurrentPage(int page, bool opening)
{
    m_currentPage = page;

    quint32 settings = 0;
    if (page == SpectrometerTypes::AnalyzeLightPage ||
        page == SpectrometerTypes::AnalyzeSolutionPage)
        settings = m_xcSettings1ID;
    else if (page == SpectrometerTypes::ConcentrationPage)
        settings = m_xcSettings2ID;
    else if (page == SpectrometerTypes::TimePage)
        settings = m_xcSettings3ID;
    ExperimentControls::IExperimentControl* control = Control();
    if (control && settings != 0)
        control->SetActiveSettings(settings);

    VarnicHardware* root = VarnicHardware::GetInstance();
    Kestrom::ISensor* sensor = root && !m_spectrometerSensorID.isNull()
                                   ? root->FindSensorByUuid(m_spectrometerSensorID)
                                   : nullptr;
    const bool knownPage =
        page >= SpectrometerTypes::AnalyzeLightPage && page <= SpectrometerTypes::TimePage;
    if (sensor && (knownPage || opening)) {
        // Which of the sensor's measurements the page shows.
        const bool fluorescence = IsFluorescenceTab(m_currentTab);
        const bool spectrum = page == SpectrometerTypes::AnalyzeLightPage || fluorescence;
        const bool spectra = !fluorescence && page != SpectrometerTypes::AnalyzeLightPage;
        const bool intensity = page >= SpectrometerTypes::ConcentrationPage && fluorescence;
        const bool values = page >= SpectrometerTypes::ConcentrationPage && !fluorescence;
        for (Kestrom::IMeasurement* measurement : sensor->GetMeasurements()) {
            if (!measurement)
                continue;
            const QUuid id = measurement->GetUuid();
            bool on = false;
            if (id == m_intensitySpectrumID)
                on = spectrum;
            else if (id == m_absorbanceSpectrumID || id == m_transmittanceSpectrumID)
                on = spectra;
            else if (id == m_intensityID)
                on = intensity;
            else if (id == m_absorbanceID || id == m_transmittanceID)
                on = values;
            measurement->SetDataSuppressed(!(on || opening));
        }
    }

    if (page == SpectrometerTypes::AnalyzeSolutionPage &&
        m_currentTab == SpectrometerTypes::AbsorbanceTransmittanceTab && m_spectrometerSettings &&
        m_lastCalIntgrnTime != 0)
        m_spectrometerSettings->SetIntegrationTime(int(m_lastCalIntgrnTime));
}

void SpectrometerController::SlotPageTabSelected(int page, int tab)
{
    if (tab != m_currentTab) {
        const bool wasFluorescence = IsFluorescenceTab(m_currentTab);
        const bool isFluorescence = IsFluorescenceTab(tab);
        m_currentTab = tab;
        if (wasFluorescence || isFluorescence)
            UpdateLightSources();
        else if (m_spectrometerSettings)
            SetLightSources(page != SpectrometerTypes::AnalyzeLightPage &&
                            (!IsBrolight() || m_isRecording));
        // Looking at another tab changes nothing the user would want to save.
    }
    SetCurrentPage(page, false);
}
