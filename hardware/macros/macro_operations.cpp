// Evaluation of the equation operations.
#include "hardware/macros/macro_operations.h"

#include "hardware/macros/computed_macros.h"
#include "hardware/macros/macro_equation.h"
#include "hardware/macros/raw_macros.h"

#include <algorithm>
#include <cmath>

namespace {

// Lower-cases ASCII letters only: equation names are ASCII, and no other character may fold
// into one of them.
QString AsciiLower(const QString& name)
{
    // Works on a copy, so the caller's name keeps its case; "SQRT" comes back as "sqrt".
    QString lower = name;
    for (QChar& c : lower) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return lower;
}

// Gives each operation class a plain function of one common signature, so that the tables in
// Create can hold them as function pointers.
template <typename T>
std::unique_ptr<VarnicMacroOperation> MakeOperation()
{
    return std::make_unique<T>();
}

// e in hPa from a temperature in degrees Celsius and a relative humidity in percent.
double VapourPressure(double t, double rh)
{
    // At 20 degrees and 50 percent the exponent is 150 / 257.7 = 0.582, the saturation pressure
    // about 23.3 and the result about 11.7 hPa.
    return 6.11 * std::pow(10.0, 7.5 * t / (t + 237.7)) * rh / 100.0;
}

} // namespace

VarnicMacroOperation::~VarnicMacroOperation() = default;

std::unique_ptr<VarnicMacroOperation> VarnicMacroOperation::Create(const QString& name)
{
    using Factory = std::unique_ptr<VarnicMacroOperation> (*)();
    static const struct {
        const char* name;
        Factory make;
    } kOperators[] = {
        {"+", MakeOperation<VarnicMacroOpAdd>},      {"-", MakeOperation<VarnicMacroOpSubtract>},
        {"*", MakeOperation<VarnicMacroOpMultiply>}, {"/", MakeOperation<VarnicMacroOpDivide>},
        {"^", MakeOperation<VarnicMacroOpPower>},    {"%", MakeOperation<VarnicMacroOpMod>},
    };
    // Names here must be lower case, because they are compared with the lower-cased name; a row
    // with a capital letter would never match.
    static const struct {
        const char* name;
        Factory make;
    } kFunctions[] = {
        {"sqrt", MakeOperation<VarnicMacroOpSquareRoot>},
        {"deriv", MakeOperation<VarnicMacroOpDerivative>},
        {"combine", MakeOperation<VarnicMacroOpCombine>},
        {"chgfilter", MakeOperation<VarnicMacroOpChgFilter>},
        {"sum", MakeOperation<VarnicMacroOpSum>},
        {"count", MakeOperation<VarnicMacroOpCount>},
        {"last", MakeOperation<VarnicMacroOpLast>},
        {"cache", MakeOperation<VarnicMacroOpCache>},
        {"limit", MakeOperation<VarnicMacroOpLimit>},
        {"smooth", MakeOperation<VarnicMacroOpSmooth>},
        {"diff", MakeOperation<VarnicMacroOpDiff>},
        {"dewpoint", MakeOperation<VarnicMacroOpDewPoint>},
        {"windchill", MakeOperation<VarnicMacroOpWindChill>},
        {"heatindex", MakeOperation<VarnicMacroOpHeatIndex>},
        {"bloodpressure", MakeOperation<VarnicMacroOpBloodPressure>},
        {"systolic", MakeOperation<VarnicMacroOpSystolic>},
        {"bpmap", MakeOperation<VarnicMacroOpBPMAP>},
        {"diastolic", MakeOperation<VarnicMacroOpDiastolic>},
        {"bppulse", MakeOperation<VarnicMacroOpBPPulse>},
        {"bppeak", MakeOperation<VarnicMacroOpBPPeak>},
        {"usound", MakeOperation<VarnicMacroOpUSound>},
    };
    for (const auto& entry : kOperators) {
        if (name == QLatin1String(entry.name))
            return entry.make();
    }
    const QString lower = AsciiLower(name);
    for (const auto& entry : kFunctions) {
        if (lower == QLatin1String(entry.name))
            return entry.make();
    }
    return nullptr;
}

// Slots fill from 0 upwards, so childCount is both the number held and the next free slot. A null
// pointer would take a slot too, which is why the loops below test for null.
bool VarnicMacroOperation::AddChild(std::unique_ptr<VarnicMacroOperation> child)
{
    if (childCount >= MaxChildren)
        return false;
    children[std::size_t(childCount++)] = std::move(child);
    return true;
}

// One child that is not periodic makes the whole sub-tree not periodic. A node without children,
// such as a constant, passes.
bool VarnicMacroOperation::IsPeriodic() const
{
    for (int i = 0; i < childCount; ++i) {
        if (!children[std::size_t(i)] || !children[std::size_t(i)]->IsPeriodic())
            return false;
    }
    return true;
}

// Same rule as IsPeriodic; the derivative overrides it with false because its result spans two
// samples.
bool VarnicMacroOperation::IsInstantaneous() const
{
    for (int i = 0; i < childCount; ++i) {
        if (!children[std::size_t(i)] || !children[std::size_t(i)]->IsInstantaneous())
            return false;
    }
    return true;
}

// Time travels both ways: the child starts from this node's x, and its own x comes back if it
// carries time.
bool VarnicMacroOperation::EvaluateChild(int i)
{
    VarnicMacroOperation* child = children[std::size_t(i)].get();
    if (!child)
        return false;
    child->x = x;
    const bool childValid = child->Evaluate();
    // The time is taken back even when the child is not valid, so a caller that needs another x
    // must set it after this call.
    if (child->carriesTime)
        x = child->x;
    return childValid;
}

// Each child that carries time overwrites x, so the last such child decides the time of the
// result. In the loop the call must stay to the left of "&&", or the first invalid child would
// keep the later ones from running. n must not exceed MaxChildren.
bool VarnicMacroOperation::EvaluateChildren(int n)
{
    bool all = true;
    for (int i = 0; i < n; ++i) {
        if (!children[std::size_t(i)])
            return false;
        // Every child runs, so that the ones that keep state see every sample.
        all = EvaluateChild(i) && all;
    }
    return all;
}

// ---- leaves ----

VarnicMacroOpConst::VarnicMacroOpConst(double constant) : value(constant)
{
    // Evaluate sets x to 0, and this flag keeps that 0 from replacing the parent's time. In "[1] +
    // 5" with measurement 1 at x = 2, the sum stays at 2.
    carriesTime = false;
}

bool VarnicMacroOpConst::Evaluate()
{
    x = 0.0;
    y = value;
    return true;
}

// The macro is held by plain pointer and must outlive the binding. A reference to a constant macro
// is treated like a literal and passes no time up.
void VarnicMacroOpInput::Bind(VarnicMeasurementMacro* input)
{
    macro = input;
    carriesTime = !dynamic_cast<const VarnicMacroConstant*>(input);
}

bool VarnicMacroOpInput::Evaluate()
{
    // Reads the point the macro holds now without evaluating it, so the referenced measurement
    // must have been computed first for the value to belong to this sample. An unbound reference
    // is not valid.
    if (!macro)
        return false;
    x = macro->x;
    y = macro->y;
    return macro->valid;
}

bool VarnicMacroOpInput::IsPeriodic() const
{
    // An unbound reference counts as not periodic.
    return macro && macro->IsPeriodic();
}

bool VarnicMacroOpInput::IsInstantaneous() const
{
    return macro && macro->IsInstantaneous();
}

// ---- arithmetic ----

bool VarnicMacroOpAdd::Evaluate()
{
    // The binary operators share this pattern: both sides must be valid, x has been set by
    // EvaluateChildren, and on failure y keeps its earlier value.
    if (!EvaluateChildren(2))
        return false;
    y = ChildY(0) + ChildY(1);
    return true;
}

bool VarnicMacroOpSubtract::Evaluate()
{
    if (!EvaluateChildren(2))
        return false;
    y = ChildY(0) - ChildY(1);
    return true;
}

bool VarnicMacroOpMultiply::Evaluate()
{
    if (!EvaluateChildren(2))
        return false;
    y = ChildY(0) * ChildY(1);
    return true;
}

bool VarnicMacroOpDivide::Evaluate()
{
    if (!EvaluateChildren(2))
        return false;
    // A zero divisor gives infinity or NaN, and the result still counts as valid.
    y = ChildY(0) / ChildY(1);
    return true;
}

bool VarnicMacroOpPower::Evaluate()
{
    if (!EvaluateChildren(2))
        return false;
    y = std::pow(ChildY(0), ChildY(1));
    // A negative base with a fractional exponent gives NaN.
    return true;
}

bool VarnicMacroOpMod::Evaluate()
{
    if (!EvaluateChildren(2))
        return false;
    // The result takes the sign of the dividend: -7 % 3 is -1, and 7.5 % 2 is 1.5.
    y = std::fmod(ChildY(0), ChildY(1));
    return true;
}

bool VarnicMacroOpSquareRoot::Evaluate()
{
    if (!EvaluateChildren(1))
        return false;
    y = std::sqrt(ChildY(0));
    return true;
}

// ---- functions with state ----

bool VarnicMacroOpDerivative::Evaluate()
{
    if (!EvaluateChildren(1))
        return false;
    const double childX = ChildX(0);
    const double childY = ChildY(0);
    // The first valid sample is only stored, since a slope needs two points.
    if (!primed) {
        prevX = childX;
        prevY = childY;
        primed = true;
        return false;
    }
    // Points (1, 10) and (3, 16) give x = 2 and y = 6 / 2 = 3. This replaces the x that
    // EvaluateChildren left.
    x = (prevX + childX) / 2.0;
    y = (childY - prevY) / (childX - prevX);
    prevX = childX;
    prevY = childY;
    return true;
}

bool VarnicMacroOpCombine::Evaluate()
{
    // The search stops at the first valid child, so later alternatives do not run for that sample.
    for (int i = 0; i < childCount; ++i) {
        VarnicMacroOperation* child = children[std::size_t(i)].get();
        if (child && child->Evaluate()) {
            x = child->x;
            y = child->y;
            return true;
        }
    }
    return false;
}

bool VarnicMacroOpChgFilter::Evaluate()
{
    if (!EvaluateChildren(2))
        return false;
    const double threshold = ChildY(0);
    const double value = ChildY(1);
    // The comparison is with the last value passed, not the last one seen, so slow drift gets
    // through in the end. With a threshold of 1, the values 10, 10.6, 11.2 pass 10 and 11.2. A
    // change equal to the threshold is held back.
    if (primed && !(std::fabs(lastValue - value) > threshold))
        return false;
    primed = true;
    x = ChildX(1);
    y = value;
    lastValue = value;
    return true;
}

bool VarnicMacroOpSum::Evaluate()
{
    if (!EvaluateChildren(1))
        return false;
    x = ChildX(0);
    // An invalid sample leaves the total alone: 2, invalid, 3 yields 2, nothing, 5.
    total += ChildY(0);
    y = total;
    return true;
}

bool VarnicMacroOpCount::Evaluate()
{
    if (!EvaluateChildren(2))
        return false;
    const double period = MacroContext().samplePeriod;
    total += ChildY(0);
    // A sample stands for the time from its own x to one period later, and nextTime holds the
    // start of the current window. With period 1 and interval 3, the samples at 0, 1 and 2 are
    // summed and reported at x = 3; the next report comes at 6.
    const double end = ChildX(0) + period;
    if (ChildY(1) + nextTime > end)
        return false;
    y = total;
    x = end;
    total = 0.0;
    nextTime = ChildX(0) + period;
    return true;
}

bool VarnicMacroOpLast::Evaluate()
{
    if (!EvaluateChildren(2))
        return false;
    // Kept before the flag is set, so the first evaluation stores its value but yields nothing.
    // Values 4, 7, 9 give nothing, 4, 7.
    const bool hadOne = has;
    x = ChildX(1);
    y = storedY;
    storedX = ChildX(1);
    storedY = ChildY(1);
    has = true;
    return hadOne;
}

bool VarnicMacroOpCache::Evaluate()
{
    // A child that is not valid leaves the stored point as it was. Both x and y are then set from
    // the store, because EvaluateChild may have changed x.
    if (children[0] && EvaluateChild(0)) {
        has = true;
        storedX = ChildX(0);
        storedY = ChildY(0);
    }
    x = storedX;
    y = storedY;
    return has;
}

bool VarnicMacroOpLimit::Evaluate()
{
    if (!EvaluateChildren(3))
        return false;
    const double a = ChildY(0);
    // The children are value, lower bound and upper bound: 12 with bounds 0 and 10 gives 10. A NaN
    // value fails both comparisons and passes through.
    y = a;
    if (a < ChildY(1))
        y = ChildY(1);
    else if (a > ChildY(2))
        y = ChildY(2);
    return true;
}

VarnicMacroOpSmooth::~VarnicMacroOpSmooth() = default;

void VarnicMacroOpSmooth::Reset()
{
    count = 0;
    ring.clear();
    // The ring can reach 999999 doubles, about 8 MB, so its memory is handed back and not just
    // marked empty.
    ring.shrink_to_fit();
}

bool VarnicMacroOpSmooth::Evaluate()
{
    if (!EvaluateChildren(2))
        return false;
    x = ChildX(1);
    // The small addition keeps rounding from losing a step: a window computed as 4.9995 still
    // counts as 5.
    const double window = std::trunc(ChildY(0) + 0.001);
    // A window the calculator would refuse yields nothing; a NaN fails this test too.
    if (!(window <= MaxWindow))
        return false;
    const double value = ChildY(1);
    // Zero and negative windows pass the test above and must be caught here, before the conversion
    // to an unsigned size.
    if (window < 2.0) {
        y = value;
        return true;
    }
    const auto w = std::size_t(window);
    if (ring.size() < w) {
        // A window that grows within a run starts over with a ring large enough for it.
        ring.assign(w, 0.0);
        count = 0;
    }
    // Overwrites the oldest value once the ring is full. With w = 3, the values 1, 2, 3, 4 leave
    // 4, 2, 3 in the slots, and the average is 3.
    ring[std::size_t(count) % w] = value;
    // Only count mod w and whether the ring has filled matter, so the count is kept below 2w.
    ++count;
    // With w = 3 the sixth value brings the count to 6 and it drops to 3: the next slot is still 0
    // and the ring still reads as full.
    if (std::size_t(count) >= 2 * w)
        count -= int(w);
    // Until the ring fills, the average covers just the values so far: 1 and 2 give 1.5.
    const std::size_t held = std::min(std::size_t(count), w);
    double sum = 0.0;
    for (std::size_t i = 0; i < held; ++i)
        sum += ring[i];
    y = sum / double(held);
    return true;
}

VarnicMacroOpDiff::~VarnicMacroOpDiff() = default;

bool VarnicMacroOpDiff::Evaluate()
{
    if (!children[0] || !children[1])
        return false;
    // Each side is remembered until the other arrives, so the two may come from different samples.
    // A newer value replaces one still waiting.
    if (EvaluateChild(0)) {
        firstX = ChildX(0);
        firstY = ChildY(0);
        hasFirst = true;
    }
    if (EvaluateChild(1)) {
        secondX = ChildX(1);
        secondY = ChildY(1);
        hasSecond = true;
    }
    if (!hasFirst || !hasSecond)
        return false;
    // The third child is optional and runs only when a pair is complete. It comes before x is set,
    // because EvaluateChild may overwrite x.
    const bool perSecond = children[2] && EvaluateChild(2) && ChildY(2) == 1.0;
    y = firstY - secondY;
    x = (firstX + secondX) / 2.0;
    // Points (4, 10) and (2, 6) differ by 4, or 2 per second, at x = 3.
    if (perSecond)
        y /= firstX - secondX;
    // Both sides must deliver again before the next result.
    hasFirst = hasSecond = false;
    return true;
}

// ---- weather ----

VarnicMacroOpDewPoint::~VarnicMacroOpDewPoint() = default;

bool VarnicMacroOpDewPoint::Evaluate()
{
    if (!EvaluateChildren(2))
        return false;
    // Child 0 is the temperature and child 1 the humidity, the order VapourPressure takes.
    const double l = std::log(VapourPressure(ChildY(0), ChildY(1)));
    y = (237.7 * l - 443.22) / (19.08 - l);
    return true;
}

VarnicMacroOpWindChill::~VarnicMacroOpWindChill() = default;

bool VarnicMacroOpWindChill::Evaluate()
{
    if (!EvaluateChildren(2))
        return false;
    // The formula works in degrees Fahrenheit and miles per hour, so Celsius and metres per second
    // are converted first and the result is converted back. At -10 degrees and 5 m/s, t is 14, v
    // about 11.2 and the result about -17.4.
    const double t = ChildY(0) * 9.0 / 5.0 + 32.0;
    const double v = ChildY(1) * 2.237;
    double w = t;
    // Below 3 mph or above 50 degrees Fahrenheit (10 Celsius) the formula is not applied and the
    // air temperature comes back unchanged.
    if (!(v < 3.0 || t > 50.0)) {
        const double v16 = std::pow(v, 0.16);
        w = 35.74 + 0.6215 * t - 35.75 * v16 + 0.4275 * t * v16;
    }
    y = (w - 32.0) * 5.0 / 9.0;
    return true;
}

VarnicMacroOpHeatIndex::~VarnicMacroOpHeatIndex() = default;

bool VarnicMacroOpHeatIndex::Evaluate()
{
    if (!EvaluateChildren(2))
        return false;
    // 30 degrees at 70 percent has a vapour pressure of about 29.6 hPa and gives about 40.9. Below
    // 10 hPa the result falls under the air temperature.
    y = ChildY(0) + 0.55555 * (VapourPressure(ChildY(0), ChildY(1)) - 10.0);
    return true;
}

// ---- blood pressure ----

VarnicMacroOpBloodPressure::VarnicMacroOpBloodPressure()
{
    // Started here as well as in Reset, with the same windows, so the detector is ready even
    // before the first Reset.
    detector.Start(PressureWindow, OscillationWindow);
}

VarnicMacroOpBloodPressure::~VarnicMacroOpBloodPressure() = default;

void VarnicMacroOpBloodPressure::Reset()
{
    detector.Start(PressureWindow, OscillationWindow);
}

bool VarnicMacroOpBloodPressure::Evaluate()
{
    if (!EvaluateChildren(1))
        return false;
    detector.Add(ChildY(0));
    // The pressure has been added by now, so the detector sees each valid sample even while there
    // is no output. The test must come before osc.back().
    if (!detector.HasOscillation())
        return false;
    x = ChildX(0) - detector.delay;
    y = detector.osc.back();
    return true;
}

VarnicMacroOpBPResult::~VarnicMacroOpBPResult() = default;

VarnicMacroOpBloodPressure* VarnicMacroOpBPResult::FindSource()
{
    // Looked up at every evaluation rather than kept: the other measurement's equation may be
    // replaced or dropped when the sensor's macros are rebuilt, and a kept pointer would then
    // point into a freed tree.
    source = nullptr;
    if (childCount == 0)
        return nullptr;
    // The child has to be a bare "[n]" whose equation has the blood-pressure operation at its
    // root; if either is wrapped in arithmetic, the lookup gives null.
    auto* input = dynamic_cast<VarnicMacroOpInput*>(children[0].get());
    const VarnicMacroCalc* equation =
        input && input->macro ? input->macro->equation.get() : nullptr;
    if (equation)
        source = dynamic_cast<VarnicMacroOpBloodPressure*>(equation->root.get());
    return source;
}

bool VarnicMacroOpBPResult::Evaluate()
{
    // The children are not evaluated here; the detector is fed when the other measurement's
    // equation runs.
    if (!FindSource() || reported)
        return false;
    const BloodPressureDetector& d = source->detector;
    double time = 0.0;
    double value = 0.0;
    switch (quantity) {
    case Systolic:
        time = d.systolicTime;
        value = d.systolic;
        break;
    case Map:
        time = d.mapTime;
        value = d.map;
        break;
    case Diastolic:
        time = d.diastolicTime;
        value = d.diastolic;
        break;
    case Pulse:
        // The pulse value has no time of its own and takes that of the map value.
        time = d.mapTime;
        value = d.pulse;
        break;
    }
    // Zero means no result yet, so the operation asks again at the next sample. The flag is set
    // only after this test, and then silences it until Reset.
    if (value == 0.0)
        return false;
    reported = true;
    x = time;
    y = value;
    return true;
}

VarnicMacroOpBPPeak::~VarnicMacroOpBPPeak() = default;

bool VarnicMacroOpBPPeak::Evaluate()
{
    // FindSource must be asked first, since it sets the source the second test uses. Peaks found
    // together come out over successive evaluations, at their own times.
    if (!FindSource() || index >= source->detector.PeakCount())
        return false;
    x = source->detector.PeakTime(index);
    y = source->detector.PeakAmplitude(index);
    ++index;
    return true;
}

// ---- ultrasound ----

bool VarnicMacroOpUSound::Evaluate()
{
    if (!EvaluateChildren(2))
        return false;
    const double period = MacroContext().samplePeriod;
    const double echo = ChildY(0) / 1000000.0;
    const double speed = ChildY(1);
    // With long sample periods the plain distance is used, halved because the sound goes out and
    // back: 10000 microseconds at 343 m/s is 1.715 m.
    if (period >= 0.5) {
        x = ChildX(0);
        y = speed * echo * 0.5;
        return true;
    }
    if (!primed) {
        prevX = ChildX(0);
        prevEcho = echo;
        primed = true;
        return false;
    }
    x = prevX;
    // The factor equals 2p / (2p + change in echo). With a period of 0.05 and echoes of 0.010 then
    // 0.011 s, it is 0.1 / 0.101, about 0.990, and 1.887 m becomes 1.868 m. Equal echoes give a
    // factor of 1. The stamp is the previous sample's time, so prevX is read before it is
    // replaced.
    y = (1.0 - (echo - prevEcho) / (2.0 * period + echo - prevEcho)) * (echo * 0.5 * speed);
    prevX = ChildX(0);
    prevEcho = echo;
    return true;
}
