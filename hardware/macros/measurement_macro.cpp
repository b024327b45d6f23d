// The macro base: the per-sample step, averaging, limits, the linear chain back to raw units,
// and the operations over a sensor's macro list.
#include "hardware/macros/measurement_macro.h"

#include "hardware/macros/computed_macros.h"
#include "hardware/macros/macro_equation.h"
#include "hardware/macros/raw_macros.h"
#include "hardware/macros/timer_test_engine.h"
#include "hardware/model/polynomial_cal_set.h"
#include "hardware/model/varnic_measurement.h"

#include <QDebug>

namespace {

// Longest calibration chain followed back to its raw macro; a longer one can only be a loop
// of a faulty datasheet.
constexpr int kMaxChainLength = 256;

constexpr int kSpeedOfSoundMeasurementId = 100;
constexpr int kUltrasoundPositionMeasurementId = 1;

// A macro without a measurement reports id 0.
int MeasurementIdOf(const VarnicMeasurementMacro* macro)
{
    return macro->measurement ? macro->measurement->GetMeasurementId() : 0;
}

} // namespace

MacroBlockContext& MacroContext()
{
    // Built on first use and kept until the process ends, so the reference stays valid for callers
    // that hold it.
    static MacroBlockContext context;
    return context;
}

double UserLinearCal::SetPoints(double rawLowIn, double rawHighIn, double valueLowIn,
                                double valueHighIn)
{
    rawLow = rawLowIn;
    rawHigh = rawHighIn;
    valueLow = valueLowIn;
    valueHigh = valueHighIn;
    // The raw points must differ; the returned distance tells the caller whether they did. The
    // offset is taken at the midpoint of both points: raw 1 to 3 and values 10 to 20 give scale 5
    // and offset (30 - 4 * 5) / 2 = 5, so raw 1 reads 10.
    scale = (valueHigh - valueLow) / (rawHigh - rawLow);
    offset = ((valueLow + valueHigh) - (rawLow + rawHigh) * scale) / 2.0;
    return rawHigh - rawLow;
}

// Leaves the stored points alone, so after this call they need not match the scale and offset in
// force.
void UserLinearCal::SetScaleOffset(double scaleIn, double offsetIn)
{
    scale = scaleIn;
    offset = offsetIn;
}

VarnicMeasurementMacro::VarnicMeasurementMacro() = default;

VarnicMeasurementMacro::~VarnicMeasurementMacro() = default;

// Does not touch avgCount; ResetMacros clears that before it calls this.
void VarnicMeasurementMacro::Reset()
{
    if (equation)
        equation->Reset();
    if (timerTest) {
        timerTest->ResetRun();
        timerTest->BindChannels(true);
    }
}

bool VarnicMeasurementMacro::AttachEquation(const QString& text)
{
    equation = std::make_unique<VarnicMacroCalc>();
    equation->sensor = measurement ? measurement->GetVarnicSensor() : nullptr;
    if (equation->Parse(text))
        return true;
    qDebug().noquote() << QStringLiteral("Failed to parse macro equation '") + text +
                              QStringLiteral("'");
    // With no equation left, Process falls back to Convert, which in the base marks the point
    // invalid.
    equation.reset();
    return false;
}

bool VarnicMeasurementMacro::AttachTimerTest(const QString& text)
{
    timerTest = std::make_unique<TimerTestEngine>(measurement);
    return timerTest->SetTests(text);
}

void VarnicMeasurementMacro::Convert()
{
    valid = false;
}

void VarnicMeasurementMacro::SetEnabled(bool on)
{
    disabled = !on;
}

// A macro may list itself as an input; skipping it keeps the recursion through IsPeriodic from
// running forever. Without inputs the answer is true, which ends the recursion at the raw macros.
bool VarnicMeasurementMacro::AllInputsPeriodic() const
{
    for (const VarnicMeasurementMacro* input : inputs) {
        if (input != this && !input->IsPeriodic())
            return false;
    }
    return true;
}

bool VarnicMeasurementMacro::AllInputsInstantaneous() const
{
    for (const VarnicMeasurementMacro* input : inputs) {
        if (input != this && !input->IsInstantaneous())
            return false;
    }
    return true;
}

bool VarnicMeasurementMacro::IsPeriodic() const
{
    if (disabled || !AllInputsPeriodic() || HasTimerTest())
        return false;
    return !equation || equation->IsPeriodic();
}

bool VarnicMeasurementMacro::IsInstantaneous() const
{
    if (!AllInputsInstantaneous() || HasTimerTest())
        return false;
    return !equation || equation->IsInstantaneous();
}

bool VarnicMeasurementMacro::ReloadConstant(const QDomElement& element)
{
    if (element.attribute(QStringLiteral("Type")) != QLatin1String("Constant"))
        return false;
    y = element.attribute(QStringLiteral("Value")).toDouble();
    return true;
}

// Resizing leaves avgCount as it is; ResetMacros is what starts a new window.
bool VarnicMeasurementMacro::SetAveraging(int n)
{
    if (n > 1)
        avgBuffer.resize(std::size_t(n), Kestrom::DataPoint{0.0, 0.0});
    else
        avgBuffer.clear();
    return true;
}

void VarnicMeasurementMacro::ConfigureOutput(int capacity, bool batchMode)
{
    output.ConfigureOutput(capacity, batchMode);
}

void VarnicMeasurementMacro::Process()
{
    // A timer test takes precedence over an equation, and an equation over Convert. The steps
    // after this work on y in place, so macros later in the list read the corrected value and not
    // the raw one.
    const MacroBlockContext& context = MacroContext();
    if (timerTest) {
        // Outside an event the test has nothing to accept.
        valid = context.digitalEvent && timerTest->Step(*context.digitalEvent);
        if (valid) {
            x = timerTest->ResultTime();
            y = timerTest->result;
        }
    } else if (equation) {
        // The result carries the time of the last time-carrying input it was computed from.
        valid = equation->Evaluate(x, y);
    } else {
        Convert();
    }

    if (changeSign)
        y = -y;
    if (valid && userCal)
        y = userCal->scale * y + userCal->offset;
    // The reference macro's y must belong to the same sample, which is why OrderMacros places a
    // macro with a polynomial calibration after its reference.
    if (valid && polyCal && polyCal->referenceMacro)
        y = polyCal->Apply(y, polyCal->referenceMacro->y);

    const bool singleReading = context.singleReadMode || singleRead;
    const int window = int(avgBuffer.size());
    // The buffer is a ring in which each new sample replaces the oldest. With a window of 3, the
    // values 1, 2, 6 yield no point twice and then 3; a following 4 replaces the 1 and yields 4.
    // Time is averaged too, so the point sits in the middle of its window.
    if (valid && !singleReading && window > 1) {
        avgBuffer[std::size_t(avgCount % window)] = Kestrom::DataPoint{x, y};
        ++avgCount;
        // Until the window is full, dependent macros see valid as false and nothing reaches the
        // output.
        if (avgCount < window) {
            valid = false;
            return;
        }
        double sumX = 0.0;
        double sumY = 0.0;
        for (const Kestrom::DataPoint& point : avgBuffer) {
            sumX += point.x;
            sumY += point.y;
        }
        x = sumX / window;
        y = sumY / window;
    }

    // Clamping comes after averaging, so single values beyond a limit still weigh in the mean, and
    // only the result is held in range.
    if (hasLimits) {
        if (minLimit > y)
            y = minLimit;
        if (y > maxLimit)
            y = maxLimit;
    }

    // Single readings and internal measurements stop here: their result stays in x and y, where
    // callers and dependent macros can read it, but no point is passed on.
    if (valid && !singleReading && measurement && !measurement->IsInternal())
        output.Add(Kestrom::DataPoint{x, y});
}

// Walks from this macro towards the raw one, inverting one linear step at a time. A macro without
// inputs returns its own measurement with scale 1 and offset 0. When the result is null, scale and
// offset are left unwritten.
VarnicMeasurement* VarnicMeasurementMacro::ResolveLinearChain(double* scale, double* offset) const
{
    double scaleTotal = 1.0;
    double offsetTotal = 0.0;
    const VarnicMeasurementMacro* current = this;
    for (int step = 0; !current->inputs.isEmpty(); ++step) {
        if (step == kMaxChainLength)
            return nullptr;
        double b = 1.0;
        double c = 0.0;
        const VarnicMeasurementMacro* next = nullptr;
        if (dynamic_cast<const VarnicMacroSimpleCal*>(current)) {
            // The parameters are two points, (p0, p1) and (p2, p3), with input first and value
            // second: 0, 10, 4, 18 give b = 2 and c = 10.
            const auto& p = current->params;
            b = (p[3] - p[1]) / (p[2] - p[0]);
            c = p[1] - p[0] * b;
            next = current->inputs.first();
        } else if (dynamic_cast<const VarnicMacroLinearConv*>(current)) {
            b = current->params[0];
            c = current->params[1];
            next = current->inputs.first();
        } else if (auto* select = dynamic_cast<const VarnicMacroSelect*>(current)) {
            // A selection changes no value, so b and c stay 1 and 0 and the walk goes on at the
            // macro selected now; the answer can change with the selection.
            next = select->selected;
            if (!next)
                return nullptr;
        } else {
            return nullptr;
        }
        // Undo this step after the steps above it: raw = (value - c) / b, composed so that
        // every earlier offset is divided by the later scales too.
        offsetTotal = (offsetTotal - c) / b;
        // Example: value = 2 * u + 1 with u = 4 * raw + 3. The first step gives scale 0.5 and
        // offset -0.5, the second 0.125 and (-0.5 - 3) / 4 = -0.875, so 15 leads back to raw 1.
        scaleTotal = scaleTotal / b;
        current = next;
    }
    if (scale)
        *scale = scaleTotal;
    if (offset)
        *offset = offsetTotal;
    return current->measurement;
}

// ---- operations over a sensor's macro list ----

namespace {

// The ids of the "[n]" references of an equation text, in order.
void ScanEquationInputs(const QString& text, QVector<int>& ids)
{
    int open = text.indexOf(QLatin1Char('['));
    while (open >= 0 && open < text.size() - 1) {
        const int close = text.indexOf(QLatin1Char(']'), open + 1);
        if (close < 0)
            break;
        // Repeated references are kept, and text that is no number becomes id 0. "[3]+[12]*[3]"
        // gives 3, 12, 3.
        ids.append(text.mid(open + 1, close - open - 1).toInt());
        open = text.indexOf(QLatin1Char('['), open + 1);
    }
}

// A reference of a macro to itself does not hold it back, nor does a polynomial calibration whose
// reference was not found.
bool IsReady(const VarnicMeasurementMacro* macro)
{
    for (const VarnicMeasurementMacro* input : macro->inputs) {
        if (input != macro && !input->placed)
            return false;
    }
    const PolynomialCalSet* set = macro->polyCal.get();
    return !set || !set->referenceMacro || set->referenceMacro->placed;
}

} // namespace

bool OrderMacros(MacroList& list, const QVector<VarnicMeasurement*>& measurements)
{
    // The list first takes the macros in measurement order, because the lookups by id below search
    // it; sorting starts only once everything is bound.
    list.clear();
    for (VarnicMeasurement* measurement : measurements) {
        if (VarnicMeasurementMacro* macro = measurement->GetMacro())
            list.append(macro);
    }
    for (VarnicMeasurementMacro* macro : list) {
        // An equation's inputs are its references, collected afresh at every rebuild.
        if (macro->equation) {
            macro->inputIds.clear();
            ScanEquationInputs(macro->equation->text, macro->inputIds);
            macro->equation->BindInputs();
        }
    }

    for (VarnicMeasurementMacro* macro : list) {
        macro->inputs.clear();
        for (int id : macro->inputIds) {
            VarnicMeasurementMacro* input = FindMacroByMeasurementId(list, id);
            // Returning here leaves the list unsorted, and the inputs of the macros after this one
            // are not rebuilt.
            if (!input)
                return false;
            macro->inputs.append(input);
        }
        // An unknown reference id is no error: the pointer becomes null and Process skips the
        // polynomial.
        if (macro->polyCal)
            macro->polyCal->referenceMacro =
                FindMacroByMeasurementId(list, macro->polyCal->referenceId);
    }

    const MacroList copy = list;
    list.clear();
    for (VarnicMeasurementMacro* macro : copy) {
        // Macros that wait for nothing go first and keep their measurement order among themselves.
        macro->placed = macro->inputs.isEmpty() && !macro->polyCal;
        if (macro->placed)
            list.append(macro);
    }
    // A pass places at least one macro unless the rest wait on each other, so as many passes as
    // macros are enough. In the order B, C, A, where B needs C and C needs A, A is placed above, C
    // in the first pass and B in the second.
    for (int pass = 0; pass < copy.size(); ++pass) {
        bool allPlaced = true;
        for (VarnicMeasurementMacro* macro : copy) {
            if (macro->placed)
                continue;
            if (!IsReady(macro)) {
                allPlaced = false;
                continue;
            }
            macro->placed = true;
            list.append(macro);
        }
        if (allPlaced)
            return true;
    }
    // Only an empty list gets here with nothing left to place, as the loop never runs for it.
    if (list.size() == copy.size())
        return true;
    // The unplaced macros form a cycle or depend on one; the copy restores the full list in
    // measurement order.
    list = copy;
    return false;
}

void RunBlock(const MacroList& list, const quint8* bytes, int length, double period,
              double startTime, bool singleRead)
{
    MacroBlockContext& context = MacroContext();
    if (!bytes || length < 0)
        length = 0;
    // Whole records only: a field of a truncated record would be read past the block.
    const int recordLength = RecordLength(list);
    // With records of 4 bytes, a block of 10 is cut to 8. The check also avoids dividing by 0 for
    // a list without raw fields.
    if (recordLength > 0)
        length -= length % recordLength;
    const quint8* end = bytes + length;

    context.samplePeriod = period;
    context.sampleTime = startTime;
    context.rawCursor = bytes;
    context.rawEnd = end;
    context.singleReadMode = singleRead;
    if (singleRead)
        SetSingleReadMarks(list, true);

    while (context.rawCursor < end) {
        for (VarnicMeasurementMacro* macro : list) {
            // The sample time is only a default for x; a conversion may replace it. List order
            // makes sure the inputs of this sample are computed before the macros that read them.
            macro->x = context.sampleTime;
            // The record's layout is the macros' sizes in list order, whether or not a macro
            // reads its field.
            const quint8* field = context.rawCursor;
            macro->Process();
            context.rawCursor = field + macro->dataSize;
        }
        // With no raw fields the cursor never moves, so the list runs once and the loop must end
        // here.
        if (context.rawCursor == bytes)
            break;
        context.sampleTime += period;
    }

    // Batched points do not wait for the next block, while a ring with an armed trigger keeps its
    // history because ReadOut refuses until the start.
    for (VarnicMeasurementMacro* macro : list)
        macro->output.Flush(true);
    if (singleRead)
        SetSingleReadMarks(list, false);
    // The cursors point into the caller's bytes and must not outlive the call.
    context.singleReadMode = false;
    context.rawCursor = nullptr;
    context.rawEnd = nullptr;
}

void RunEvent(const MacroList& list, const MacroDigitalEvent& event)
{
    MacroBlockContext& context = MacroContext();
    // The event belongs to the caller and is shared only during this call, so it is cleared before
    // returning. The null cursors tell the macros that there are no raw bytes.
    context.digitalEvent = &event;
    context.rawCursor = nullptr;
    context.rawEnd = nullptr;
    for (VarnicMeasurementMacro* macro : list)
        macro->Process();
    for (VarnicMeasurementMacro* macro : list)
        macro->output.Flush(true);
    context.digitalEvent = nullptr;
}

void ResetMacros(const MacroList& list)
{
    for (VarnicMeasurementMacro* macro : list) {
        macro->avgCount = 0;
        macro->Reset();
    }
    VarnicMeasurementMacro* position =
        FindMacroByMeasurementId(list, kUltrasoundPositionMeasurementId);
    VarnicMeasurementMacro* speed = FindMacroByMeasurementId(list, kSpeedOfSoundMeasurementId);
    // The value is copied once, so the speed macro must already hold a usable y when the run is
    // reset.
    if (position && speed && dynamic_cast<VarnicMacroUSoundPos*>(position))
        position->params[0] = speed->y;
}

void DrainMacros(const MacroList& list)
{
    bool produced = true;
    while (produced) {
        produced = false;
        // With the flags cleared, an input counts as valid only if a derivative earlier in the
        // list produced it in this same round. Rounds repeat until no derivative yields a point,
        // so chained derivatives are emptied as well.
        for (VarnicMeasurementMacro* macro : list)
            macro->valid = false;
        for (VarnicMeasurementMacro* macro : list) {
            auto* derivative = dynamic_cast<VarnicMacroDerivative*>(macro);
            if (!derivative)
                continue;
            derivative->draining = true;
            derivative->Process();
            derivative->draining = false;
            produced = produced || derivative->valid;
        }
    }
    for (VarnicMeasurementMacro* macro : list)
        macro->output.Flush(true);
}

VarnicMeasurementMacro* FindMacroByMeasurementId(const MacroList& list, int id)
{
    for (VarnicMeasurementMacro* macro : list) {
        // Macros without a measurement are skipped first, so a search for id 0 cannot hit the
        // fallback of MeasurementIdOf.
        if (macro->measurement && MeasurementIdOf(macro) == id)
            return macro;
    }
    return nullptr;
}

int RecordLength(const MacroList& list)
{
    int length = 0;
    for (const VarnicMeasurementMacro* macro : list)
        length += macro->dataSize;
    return length;
}

void CollectAffectedMeasurements(const MacroList& list, int mask, QVector<VarnicMeasurement*>& out)
{
    // Here valid serves as a mark for "not affected", so the flags of the last sample are lost.
    // Results are appended to out, which is not cleared.
    for (VarnicMeasurementMacro* macro : list)
        macro->valid = true;
    unsigned bit = 1;
    for (VarnicMeasurementMacro* macro : list) {
        // Macros without raw data take no bit: for raw, computed, raw, raw, mask 5 names the first
        // and the last.
        if (macro->dataSize == 0)
            continue;
        if (unsigned(mask) & bit) {
            macro->valid = false;
            out.append(macro->measurement);
        }
        bit <<= 1;
    }
    // One pass is enough because a sorted list has inputs before their users, so a mark travels
    // down the whole chain. Macros already marked are skipped and therefore not listed twice.
    for (VarnicMeasurementMacro* macro : list) {
        if (!macro->valid)
            continue;
        for (const VarnicMeasurementMacro* input : macro->inputs) {
            if (!input->valid) {
                macro->valid = false;
                out.append(macro->measurement);
                break;
            }
        }
    }
}

void SetRotaryZeroOnStart(const MacroList& list, bool zeroOnStart)
{
    for (VarnicMeasurementMacro* macro : list) {
        if (auto* rotary = dynamic_cast<VarnicMacroRotaryPos*>(macro))
            rotary->zeroOnStart = zeroOnStart;
    }
}

// The setter writes the same value to all rotary macros, so the first one speaks for them; without
// one the answer is false.
bool GetRotaryZeroOnStart(const MacroList& list)
{
    for (VarnicMeasurementMacro* macro : list) {
        if (auto* rotary = dynamic_cast<VarnicMacroRotaryPos*>(macro))
            return rotary->zeroOnStart;
    }
    return false;
}

void TareUserCalibrations(const MacroList& list)
{
    for (VarnicMeasurementMacro* macro : list) {
        // Dividing out the old calibration gives the uncorrected value, which becomes the negative
        // offset at scale 1: y = 7 with scale 2 and offset 1 gives 3, hence offset -3. y must stem
        // from the calibration in force, so a new sample is needed between two calls.
        if (UserLinearCal* cal = macro->userCal.get())
            cal->SetScaleOffset(1.0, -((macro->y - cal->offset) / cal->scale));
    }
}

void ClearUserCalibrations(const MacroList& list)
{
    for (VarnicMeasurementMacro* macro : list) {
        // Scale 1 and offset 0 leave a value unchanged; the calibration object itself stays
        // attached.
        if (UserLinearCal* cal = macro->userCal.get())
            cal->SetScaleOffset(1.0, 0.0);
    }
}

void SetSingleReadMarks(const MacroList& list, bool singleRead)
{
    // Process takes either this mark or the context's flag as a single reading, so a mark left set
    // would keep the macro from averaging and output.
    for (VarnicMeasurementMacro* macro : list)
        macro->singleRead = singleRead;
}
