// The maker's USB function generator: one signal output whose settings become vendor requests,
// switched on and off with sampling, and a once-a-second status poll that reports overcurrent
// and the RMS value of the output through the output's events.
#pragma once

#include "hardware/model/varnic_interface.h"

#include <cstdint>

class ZURInterface : public VarnicInterface {
public:
    static constexpr int Kind = 11;
    // The instrument is asked for its status at most this often.
    static constexpr std::int64_t PollIntervalMs = 1000;

    // Vendor requests of the instrument.
    enum Request : quint8 {
        RequestWaveType = 64,
        RequestDisable = 65,
        RequestFrequency = 66,
        RequestDCVoltage = 67,
        RequestScale = 68,
        RequestScaleConfirm = 69,
        RequestDCVoltageMagnitude = 70,
        RequestDCOffset = 71,
        RequestDCLimit = 72,
        RequestCurrentLimitType = 73,
        RequestSweepType = 74,
        RequestSweepInitFrequency = 75,
        RequestSweepFinalFrequency = 76,
        RequestSweepStepFrequency = 77,
        RequestSweepDuration = 78,
        RequestOvercurrent = 96,
        RequestRMS = 97,
    };

    ZURInterface();

    // The instrument's code for an output wave type.
    static int WaveTypeCode(int waveType);
    // The request number for a current limit type.
    static int CurrentLimitCode(int limitType);

    // ---- VarnicInterface ----
    QList<Kestrom::IOutput*> GetOutputs() override;
    UsbDriver* GetDriver() override { return m_driver; }
    bool IsConnected() override { return m_driver != nullptr; }
    void PollForConnections() override { PollStatus(); }
    void PollForData() override { PollStatus(); }
    bool PrepareSampling() override;
    bool StopAllSensors() override;
    bool ReadOutputStatus(VarnicOutput* output, int which, double& number) override;
    bool ApplyOutputEnabled(VarnicOutput* output) override;
    bool ApplyWaveType(VarnicOutput* output) override;
    bool ApplyFrequency(VarnicOutput* output) override;
    bool ApplyScale(VarnicOutput* output) override;
    // Sends the output's amplitude as the DC voltage, then its magnitude.
    bool ApplyDCVoltage(VarnicOutput* output) override;
    bool ApplyDCOffset(VarnicOutput* output) override;
    bool ApplyDCLimit(VarnicOutput* output) override;
    bool ApplyCurrentLimit(VarnicOutput* output) override;
    bool ApplySweepType(VarnicOutput* output) override;
    bool ApplySweepInitFrequency(VarnicOutput* output) override;
    bool ApplySweepFinalFrequency(VarnicOutput* output) override;
    bool ApplySweepStepFrequency(VarnicOutput* output) override;
    bool ApplySweepDuration(VarnicOutput* output) override;
    bool SetDriver(UsbDriver* driver) override;

private:
    VarnicOutput* FirstOutput() const;
    // Sends every setting of the channel-0 output, optionally with its enable state first.
    void ApplyAllSettings(bool withEnable);
    // A 32-bit number split over value (low half) and index (high half, with sign).
    bool SendNumber(quint8 request, std::int32_t number);
    // The setting times the factor, truncated toward zero into 32 bits.
    static std::int32_t Scaled(double setting, double factor);
    bool ReadStatusWord(quint8 request, std::int32_t& word);
    void PollStatus();

    UsbDriver* m_driver = nullptr;
    std::int64_t m_lastPollMs = 0;
    bool m_overcurrent = false;
    std::int32_t m_rms = 0;
};

// Registers the function generator's back-end for its interface kind.
void RegisterFunctionGeneratorInterface();
