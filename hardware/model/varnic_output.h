// One output of an interface (signal generator, amplifier, switched output): its identity,
// kind, on/off state, mode and amplitude, with every change forwarded to its interface.
#pragma once

#include "hardware/kestrom/i_sensor.h"

#include <QString>
#include <QUuid>

class VarnicInterface;

class VarnicOutput : public Kestrom::IOutput {
public:
    // Modes of an output.
    static constexpr int ModeOff = 0;
    static constexpr int ModeOn = 1;
    static constexpr int ModeAutomatic = 2;

    explicit VarnicOutput(int kind);
    ~VarnicOutput() override;

    QUuid GetUuid() const override { return m_uuid; }
    int GetKind() const override { return m_kind; }
    QString GetName() const override { return m_name; }
    // Stores the name, then announces the change with the old and the new name.
    void SetName(const QString& name) override;
    bool IsEnabled() const override { return m_enabled; }
    // Switches the output, lets the interface apply it and announces the change.
    void SetEnabled(bool on) override;
    int GetMode() const override { return m_mode; }
    double GetAmplitude() const override { return m_amplitude; }
    void SetAmplitude(double amplitude) override { m_amplitude = amplitude; }

    VarnicInterface* GetOwner() const { return m_owner; }
    void SetOwner(VarnicInterface* owner) { m_owner = owner; }
    // Names the output as it is built, without announcing it.
    void AssignName(const QString& name) { m_name = name; }
    void SetMode(int mode) { m_mode = mode; }
    bool GetZeroOnEnable() const { return m_zeroOnEnable; }
    void SetZeroOnEnable(bool zero) { m_zeroOnEnable = zero; }
    void ZeroAmplitude() { m_amplitude = 0.0; }

private:
    VarnicInterface* m_owner = nullptr;
    QString m_name;
    QUuid m_uuid;
    int m_kind;
    bool m_zeroOnEnable = false;
    bool m_enabled = false;
    int m_mode = ModeOff;
    double m_amplitude = 0.0;
};
