// The spectrometer's light sources for the tab in use, and what a page change does: the page's
// settings set in use and only the page's measurements producing data.
#include "app/pages/controller/spectrometer_controller.h"

#include "app/core/page_kinds.h"
#include "app/core/tab_spectrum.h"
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
    const TabSpectrum& tab = TabSpectrum::Of(m_currentTab);
    SetLightSources(tab.IsAbsorbance() && (!IsBrolight() || m_isRecording));
    m_spectrometerSettings->SetOutput(kExcitation405Output, tab.ExcitationWavelength() == 405);
    m_spectrometerSettings->SetOutput(kExcitation500Output, tab.ExcitationWavelength() == 500);
}

void SpectrometerController::SetCurrentPage(int page, bool opening)
{
    m_currentPage = page;
    const PageKind& kind = PageKind::Of(page);

    const quint32 sets[] = {0, m_xcSettings1ID, m_xcSettings2ID, m_xcSettings3ID};
    const quint32 settings = sets[kind.SettingsSet()];
    ExperimentControls::IExperimentControl* control = Control();
    if (control && settings != 0)
        control->SetActiveSettings(settings);

    VarnicHardware* root = VarnicHardware::GetInstance();
    Kestrom::ISensor* sensor = root && !m_spectrometerSensorID.isNull()
                                   ? root->FindSensorByUuid(m_spectrometerSensorID)
                                   : nullptr;
    if (sensor && (kind.IsKnown() || opening)) {
        // Which of the sensor's measurements the page shows; while opening, all of them.
        const bool fluorescence = TabSpectrum::Of(m_currentTab).IsFluorescence();
        const bool spectrum = !kind.HasTabs() || fluorescence;
        const bool spectra = !fluorescence && kind.HasTabs();
        const bool intensity = kind.RecordsValues() && fluorescence;
        const bool values = kind.RecordsValues() && !fluorescence;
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

    if (kind.MeasuresAtCalibrationTime() && TabSpectrum::Of(m_currentTab).IsAbsorbance() &&
        m_spectrometerSettings && m_lastCalIntgrnTime != 0)
        m_spectrometerSettings->SetIntegrationTime(int(m_lastCalIntgrnTime));
}

void SpectrometerController::SlotPageTabSelected(int page, int tab)
{
    if (tab != m_currentTab) {
        const bool wasFluorescence = TabSpectrum::Of(m_currentTab).IsFluorescence();
        const bool isFluorescence = TabSpectrum::Of(tab).IsFluorescence();
        m_currentTab = tab;
        if (wasFluorescence || isFluorescence)
            UpdateLightSources();
        else if (m_spectrometerSettings)
            SetLightSources(!PageKind::Of(page).RecordsLightSources() &&
                            (!IsBrolight() || m_isRecording));
        // Looking at another tab changes nothing the user would want to save.
    }
    SetCurrentPage(page, false);
}
