// The acquisition settings of a spectrometer interface as the application's spectrometer
// controller reaches them through IInterface::GetSpectrometerSettings, in their fixed order.
#pragma once

namespace Kestrom {

class ISpectrometerSettings {
public:
    // Nanometres added to every wavelength the interface sends.
    virtual bool SetWavelengthOffset(double nanometres) = 0;
    // Microseconds; sent before the next spectrum is read.
    virtual bool SetIntegrationTime(int microseconds) = 0;
    // Kept within 1 to 25.
    virtual bool SetScansToAverage(int scans) = 0;
    // Half-width of the moving average over neighbouring pixels; 0 switches it off.
    virtual bool SetBoxcarWidth(int halfWidth) = 0;
    // False when the wavelength lies outside the instrument's pixel window.
    virtual bool SetAnalysisWavelength(double nanometres) = 0;
    // 0 or less switches the smoothing of the analysis band off; false for spans below 5.
    virtual bool SetSavitzkyGolaySpan(int span) = 0;
    virtual bool SetBandwidth(double nanometres) = 0;
    // Outputs 0 to 7: the instrument's lamp and light sources.
    virtual bool SetOutput(int index, bool on) = 0;
    virtual bool SetOutputLevel(int index, int level) = 0;
    // Kelvin, used as a whole number.
    virtual bool SetColorTemperature(double kelvin) = 0;
    virtual bool SetAuxiliaryFlag(bool flag) = 0;
    virtual bool SetDeviceSetting1(int value) = 0;
    virtual bool SetDeviceSetting2(int value) = 0;
    virtual double GetWavelengthOffset() = 0;
    virtual int GetIntegrationTime() = 0;
    virtual int GetScansToAverage() = 0;
    virtual int GetBoxcarWidth() = 0;
    virtual double GetAnalysisWavelength() = 0;
    virtual int GetSavitzkyGolaySpan() = 0;
    virtual double GetBandwidth() = 0;
    // False for an index outside 0 to 7.
    virtual bool GetOutput(int index) = 0;
    virtual double GetColorTemperature() = 0;
    virtual bool GetAuxiliaryFlag() = 0;
    virtual int GetDeviceSetting1() = 0;
    virtual int GetDeviceSetting2() = 0;
    // Take the reference spectrum (light through a blank) and the dark spectrum (no light);
    // each answers whether the last of its reads succeeded.
    virtual bool TakeReference() = 0;
    virtual bool TakeDark() = 0;
    virtual bool HasReference() = 0;
    virtual bool HasDark() = 0;
    virtual bool ClearCalibration() = 0;
    // Chooses the integration time at which the brightest pixel stays just below saturation;
    // may throw ProgressCancelException when the user cancels its progress display.
    virtual bool AutoIntegrationTime() = 0;

protected:
    ISpectrometerSettings() = default;
    ~ISpectrometerSettings() = default;
    ISpectrometerSettings(const ISpectrometerSettings&) = delete;
    ISpectrometerSettings& operator=(const ISpectrometerSettings&) = delete;
};

} // namespace Kestrom
