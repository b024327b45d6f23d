// The nodes of a macro equation's operation tree: constants, references to other measurements,
// arithmetic, and functions that keep state from sample to sample. Each node evaluates to a
// point (x, y) and a validity once per sample, from the root down.
#pragma once

#include "hardware/macros/blood_pressure_detector.h"

#include <QString>

#include <array>
#include <memory>
#include <vector>

class VarnicMeasurementMacro;

class VarnicMacroOperation {
public:
    static constexpr int MaxChildren = 4;

    VarnicMacroOperation() = default;
    virtual ~VarnicMacroOperation();
    VarnicMacroOperation(const VarnicMacroOperation&) = delete;
    VarnicMacroOperation& operator=(const VarnicMacroOperation&) = delete;

    virtual void Reset() {}
    virtual bool Evaluate() { return false; }
    virtual bool IsPeriodic() const;
    virtual bool IsInstantaneous() const;

    // The operation named in an equation (an operator or a function name, compared without
    // regard to ASCII case); null for a name it does not know.
    static std::unique_ptr<VarnicMacroOperation> Create(const QString& name);

    // Takes the child when there is room for it; false (and the child dropped) when full.
    bool AddChild(std::unique_ptr<VarnicMacroOperation> child);

    std::array<std::unique_ptr<VarnicMacroOperation>, MaxChildren> children;
    double x = 0.0;
    double y = 0.0;
    bool carriesTime = true;
    int childCount = 0;

protected:
    // Evaluates the first n children with this operation's time; false when one is missing or
    // not valid. Each child that carries time passes its time back up.
    bool EvaluateChildren(int n);
    // Evaluates child i with this operation's time; false when it is missing or not valid.
    bool EvaluateChild(int i);
    double ChildY(int i) const { return children[std::size_t(i)]->y; }
    double ChildX(int i) const { return children[std::size_t(i)]->x; }
};

class VarnicMacroOpConst final : public VarnicMacroOperation {
public:
    explicit VarnicMacroOpConst(double constant);
    bool Evaluate() override;

    double value = 0.0;
};

// "[n]": the current point of measurement n's macro.
class VarnicMacroOpInput final : public VarnicMacroOperation {
public:
    explicit VarnicMacroOpInput(qint64 measurementId) : id(measurementId) {}
    bool Evaluate() override;
    bool IsPeriodic() const override;
    bool IsInstantaneous() const override;
    void Bind(VarnicMeasurementMacro* input);

    VarnicMeasurementMacro* macro = nullptr;
    // Wider than a measurement id, so that an id no measurement can have is kept as written.
    qint64 id = 0;
};

class VarnicMacroOpAdd final : public VarnicMacroOperation {
public:
    bool Evaluate() override;
};

class VarnicMacroOpSubtract final : public VarnicMacroOperation {
public:
    bool Evaluate() override;
};

class VarnicMacroOpMultiply final : public VarnicMacroOperation {
public:
    bool Evaluate() override;
};

class VarnicMacroOpDivide final : public VarnicMacroOperation {
public:
    bool Evaluate() override;
};

class VarnicMacroOpPower final : public VarnicMacroOperation {
public:
    bool Evaluate() override;
};

class VarnicMacroOpMod final : public VarnicMacroOperation {
public:
    bool Evaluate() override;
};

class VarnicMacroOpSquareRoot final : public VarnicMacroOperation {
public:
    bool Evaluate() override;
};

// Two-point difference quotient, stamped half-way between the points.
class VarnicMacroOpDerivative final : public VarnicMacroOperation {
public:
    void Reset() override { primed = false; }
    bool Evaluate() override;
    bool IsInstantaneous() const override { return false; }

    bool primed = false;
    double prevX = 0.0;
    double prevY = 0.0;
};

// The first valid of up to four alternatives.
class VarnicMacroOpCombine final : public VarnicMacroOperation {
public:
    bool Evaluate() override;
};

// Passes a value only when it moved by more than the threshold since the last one passed.
class VarnicMacroOpChgFilter final : public VarnicMacroOperation {
public:
    void Reset() override { primed = false; }
    bool Evaluate() override;
    bool IsPeriodic() const override { return false; }

    bool primed = false;
    double lastValue = 0.0;
};

class VarnicMacroOpSum final : public VarnicMacroOperation {
public:
    void Reset() override { total = 0.0; }
    bool Evaluate() override;

    double total = 0.0;
};

// Sums a value over windows of the interval's length and reports at each window's end.
class VarnicMacroOpCount final : public VarnicMacroOperation {
public:
    void Reset() override { total = nextTime = 0.0; }
    bool Evaluate() override;

    double total = 0.0;
    double nextTime = 0.0;
};

// The value of the previous evaluation, at the current time.
class VarnicMacroOpLast final : public VarnicMacroOperation {
public:
    void Reset() override { has = false; }
    bool Evaluate() override;

    bool has = false;
    double storedX = 0.0;
    double storedY = 0.0;
};

// Holds the last valid point of its child.
class VarnicMacroOpCache final : public VarnicMacroOperation {
public:
    void Reset() override { has = false; }
    bool Evaluate() override;

    bool has = false;
    double storedX = 0.0;
    double storedY = 0.0;
};

class VarnicMacroOpLimit final : public VarnicMacroOperation {
public:
    bool Evaluate() override;
};

// Moving average over the last n values.
class VarnicMacroOpSmooth final : public VarnicMacroOperation {
public:
    // The calculator's largest smoothing window.
    static constexpr double MaxWindow = 999999.0;

    ~VarnicMacroOpSmooth() override;
    void Reset() override;
    bool Evaluate() override;

    int count = 0;
    std::vector<double> ring;
};

// Difference of two values, optionally per second of their time difference.
class VarnicMacroOpDiff final : public VarnicMacroOperation {
public:
    ~VarnicMacroOpDiff() override;
    void Reset() override { hasFirst = hasSecond = false; }
    bool Evaluate() override;

    double firstX = 0.0;
    double firstY = 0.0;
    bool hasFirst = false;
    double secondX = 0.0;
    double secondY = 0.0;
    bool hasSecond = false;
};

class VarnicMacroOpDewPoint final : public VarnicMacroOperation {
public:
    ~VarnicMacroOpDewPoint() override;
    bool Evaluate() override;
};

class VarnicMacroOpWindChill final : public VarnicMacroOperation {
public:
    ~VarnicMacroOpWindChill() override;
    bool Evaluate() override;
};

class VarnicMacroOpHeatIndex final : public VarnicMacroOperation {
public:
    ~VarnicMacroOpHeatIndex() override;
    bool Evaluate() override;
};

// Feeds the cuff pressure to the detector and yields its oscillation signal.
class VarnicMacroOpBloodPressure final : public VarnicMacroOperation {
public:
    static constexpr int PressureWindow = 50;
    static constexpr int OscillationWindow = 20;

    VarnicMacroOpBloodPressure();
    ~VarnicMacroOpBloodPressure() override;
    void Reset() override;
    bool Evaluate() override;

    BloodPressureDetector detector;
};

// The results of a blood-pressure measurement named by the only child, once per run each.
class VarnicMacroOpBPResult : public VarnicMacroOperation {
public:
    enum Quantity { Systolic, Map, Diastolic, Pulse };

    explicit VarnicMacroOpBPResult(Quantity which) : quantity(which) {}
    ~VarnicMacroOpBPResult() override;
    void Reset() override { reported = false; }
    bool Evaluate() override;
    bool IsPeriodic() const override { return false; }

    Quantity quantity;
    VarnicMacroOpBloodPressure* source = nullptr;
    bool reported = false;

protected:
    // The blood-pressure operation at the root of the child measurement's equation, or null.
    VarnicMacroOpBloodPressure* FindSource();
};

class VarnicMacroOpSystolic final : public VarnicMacroOpBPResult {
public:
    VarnicMacroOpSystolic() : VarnicMacroOpBPResult(Systolic) {}
};

class VarnicMacroOpBPMAP final : public VarnicMacroOpBPResult {
public:
    VarnicMacroOpBPMAP() : VarnicMacroOpBPResult(Map) {}
};

class VarnicMacroOpDiastolic final : public VarnicMacroOpBPResult {
public:
    VarnicMacroOpDiastolic() : VarnicMacroOpBPResult(Diastolic) {}
};

class VarnicMacroOpBPPulse final : public VarnicMacroOpBPResult {
public:
    VarnicMacroOpBPPulse() : VarnicMacroOpBPResult(Pulse) {}
};

// Hands out the detected oscillation peaks, one per evaluation.
class VarnicMacroOpBPPeak final : public VarnicMacroOpBPResult {
public:
    VarnicMacroOpBPPeak() : VarnicMacroOpBPResult(Systolic) {}
    ~VarnicMacroOpBPPeak() override;
    void Reset() override { index = 0; }
    bool Evaluate() override;

    int index = 0;
};

// Distance from an echo time in microseconds and a speed of sound.
class VarnicMacroOpUSound final : public VarnicMacroOperation {
public:
    void Reset() override { primed = false; }
    bool Evaluate() override;
    bool IsPeriodic() const override { return echoMode; }
    bool IsInstantaneous() const override { return echoMode; }

    bool echoMode = true;
    bool primed = false;
    double prevX = 0.0;
    double prevEcho = 0.0;
};
