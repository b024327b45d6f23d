// How derivatives of live sensor data are taken: the algorithm, the span in points and whether
// the span follows the sampling rate. The hardware root holds the one record and saves it with
// its settings; the derivative macro reads it when it sets up its calculator.
#pragma once

#include "foundation/savable.h"

#include <cstdint>

class IDerivativeSettings {
public:
    virtual std::int32_t GetAlgorithm() const = 0;
    virtual void SetAlgorithm(std::int32_t algorithm) = 0;
    virtual std::int32_t GetSpan() const = 0;
    virtual void SetSpan(std::int32_t span) = 0;
    virtual bool GetAdaptive() const = 0;
    virtual void SetAdaptive(bool adaptive) = 0;
    virtual ~IDerivativeSettings() = default;
};

class ZDerivativeSettings : public IDerivativeSettings, public ISavable {
public:
    static constexpr std::int32_t DefaultAlgorithm = 0;
    static constexpr std::int32_t DefaultSpan = 5;

    // Values are stored as given: the consumer decides what an unknown algorithm means.
    std::int32_t GetAlgorithm() const override { return m_algorithm; }
    void SetAlgorithm(std::int32_t algorithm) override { m_algorithm = algorithm; }
    std::int32_t GetSpan() const override { return m_span; }
    void SetSpan(std::int32_t span) override { m_span = span; }
    bool GetAdaptive() const override { return m_isAdaptive; }
    void SetAdaptive(bool adaptive) override { m_isAdaptive = adaptive; }

    // Appends a "Derivative" element to the given parent.
    void Save(QDomElement& parent) const override;
    // Reads the parent's first "Derivative" child; without one nothing changes.
    void Load(const QDomElement& parent) override;

private:
    std::int32_t m_algorithm = DefaultAlgorithm;
    std::int32_t m_span = DefaultSpan;
    bool m_isAdaptive = false;
};
