// One output of an interface (signal generator, amplifier, switched output): its settings and
// the ranges its datasheet allows, kept inside the voltage limit, forwarded to its interface
// while the output is on, and saved in documents.
#pragma once

#include "hardware/kestrom/i_sensor.h"

#include <QMap>
#include <QString>
#include <QUuid>
#include <QVector>

class QDomElement;
class VarnicInterface;

class VarnicOutput : public Kestrom::IOutput {
public:
    // Modes of an output.
    static constexpr int ModeOff = 0;
    static constexpr int ModeOn = 1;
    static constexpr int ModeAutomatic = 2;
    // Parameter ids.
    static constexpr int ParamWaveform = 0;
    static constexpr int ParamFrequency = 1;
    static constexpr int ParamDCVoltage = 2;
    static constexpr int ParamAmplitude = 3;
    static constexpr int ParamPercent = 4;
    static constexpr int ParamOffset = 5;
    static constexpr int ParamVoltageLimit = 6;
    static constexpr int ParamCurrentLimit = 7;
    static constexpr int ParamSweepType = 8;
    static constexpr int ParamSweepInitFreq = 9;
    static constexpr int ParamSweepFinalFreq = 10;
    static constexpr int ParamSweepDuration = 11;
    static constexpr int ParamSweepStepFreq = 12;
    static constexpr int ParamPhase = 13;
    // Waveform codes with a meaning of their own.
    static constexpr int WaveSine = 1;
    static constexpr int WaveDC = 9;

    struct Range {
        double minimum = 0.0;
        double maximum = 0.0;
        double step = 0.0;
        int first = -3;
        int second = 5;
    };

    explicit VarnicOutput(int kind);
    ~VarnicOutput() override;

    // ---- Kestrom::IOutput ----
    QUuid GetUuid() const override { return m_uuid; }
    int GetKind() const override { return m_kind; }
    QString GetName() const override { return m_name; }
    bool GetKindFlag() const override { return m_kindFlag; }
    bool IsEnabled() const override { return m_enabled; }
    int GetMode() const override { return m_mode; }
    double GetAmplitude() const override { return m_amplitude; }
    bool GetSupportedWaveforms(QVector<int>& out) const override;
    bool SupportsParameter(int id) const override { return m_ranges.contains(id); }
    bool GetParameterRange(int id, double& min, double& max, int& a, int& b) const override;
    // An id the output does not support gives 1.0 and false.
    bool GetParameterValue(int id, double& value) const override;
    bool GetParameterCode(int id, int& out) const override;
    bool GetParameterFactor(int id, double& factor, int& exponent) const override;
    bool GetStatus(int statusId, double& value) override;
    // Announces the change with the old and the new name, then stores the name.
    void SetName(const QString& name) override;
    // Lets the interface switch the output; the output stays on only when that succeeded.
    bool SetEnabled(bool on) override;
    bool SetMode(int mode) override;
    // Each setter stores its value; while the output is on the interface sends it, else it
    // waits for the output to be switched on. False without an interface.
    bool SetWaveform(int waveform) override;
    bool SetFrequency(double frequency) override;
    bool SetPercent(double percent) override;
    bool SetPhase(double phase) override;
    bool SetAmplitude(double amplitude) override;
    bool SetOffset(double offset) override;
    bool SetVoltageLimit(double limit) override;
    bool SetCurrentLimit(int code) override;
    bool SetSweepType(int type) override;
    bool SetSweepInitFreq(double frequency) override;
    bool SetSweepFinalFreq(double frequency) override;
    bool SetSweepStepFreq(double frequency) override;
    bool SetSweepDuration(double seconds) override;
    void SetZeroOnEnable(bool zero) override { m_zeroOnEnable = zero; }
    bool GetZeroOnEnable() const override { return m_zeroOnEnable; }

    // ---- the model's own operations ----
    // Reads the catalogue's Output element of the kind: name, parameter ranges and waveforms.
    // False, leaving them empty, when the catalogue has none.
    bool LoadDefinition(int kind);
    bool Save(QDomElement& element) const;
    // Restores the settings without sending them; only a kind-5 output may come back on.
    bool Load(const QDomElement& element);
    bool ZeroAmplitude() { return SetAmplitude(0.0); }
    VarnicInterface* GetOwner() const { return m_owner; }
    void SetOwner(VarnicInterface* owner) { m_owner = owner; }
    // Names the output as it is built, without announcing it.
    void AssignName(const QString& name) { m_name = name; }

    int GetWaveform() const { return m_waveform; }
    double GetFrequency() const { return m_frequency; }
    double GetPhase() const { return m_phase; }
    double GetPercent() const { return m_percent; }
    double GetOffset() const { return m_offset; }
    double GetVoltageLimit() const { return m_voltageLimit; }
    int GetCurrentLimit() const { return m_currentLimit; }
    int GetSweepType() const { return m_sweepType; }
    double GetSweepInitFreq() const { return m_sweepInitFreq; }
    double GetSweepFinalFreq() const { return m_sweepFinalFreq; }
    double GetSweepStepFreq() const { return m_sweepStepFreq; }
    double GetSweepDuration() const { return m_sweepDuration; }

private:
    // Keeps amplitude and offset within the voltage limit.
    void ClampToVoltageLimit();
    // The owner's answer while the output is on; true while it is off; false without owner.
    bool Forward(bool (VarnicInterface::*apply)(VarnicOutput*));
    void RaiseOutputChanged();

    VarnicInterface* m_owner = nullptr;
    QString m_name;
    QUuid m_uuid;
    int m_kind;
    QVector<int> m_supportedWaveforms;
    QMap<int, Range> m_ranges;
    bool m_zeroOnEnable = false;
    bool m_kindFlag = false;
    bool m_enabled = false;
    int m_mode = ModeOff;
    int m_waveform = 0;
    double m_frequency = 1000.0;
    double m_phase = 0.0;
    double m_percent = 0.0;
    double m_amplitude = 0.0;
    double m_offset = 0.0;
    double m_voltageLimit = 0.0;
    int m_currentLimit = 0;
    int m_sweepType = 0;
    double m_sweepInitFreq = 10.0;
    double m_sweepFinalFreq = 100.0;
    double m_sweepStepFreq = 0.0;
    double m_sweepDuration = 5.0;
};
