// An output's settings, their ranges from the catalogue, the voltage limit that bounds them, the
// forwarding of each change to the interface, and the output's element in documents.
#include "hardware/model/varnic_output.h"

#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/uid_manager.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/services/hardware_services.h"
#include "hardware/services/model_root.h"

#include <QDomElement>

namespace {

// The one output kind whose on state is restored from a document.
constexpr int kRestoresEnabledKind = 5;

// The position in this list is the parameter id under which LoadDefinition files a range, and the
// ranges are looked up again by the Param codes. The order must therefore stay in step with those
// codes.
const QStringList& ParameterTags()
{
    static const QStringList tags{
        QStringLiteral("Waveform"),      QStringLiteral("Frequency"),
        QStringLiteral("DCVoltage"),     QStringLiteral("Amplitude"),
        QStringLiteral("Percent"),       QStringLiteral("Offset"),
        QStringLiteral("VoltageLimit"),  QStringLiteral("CurrentLimit"),
        QStringLiteral("SweepType"),     QStringLiteral("SweepInitFreq"),
        QStringLiteral("SweepFinalFreq"), QStringLiteral("SweepDuration"),
        QStringLiteral("SweepStepFreq"), QStringLiteral("Phase")};
    return tags;
}

// Waveform names by code, from code 1.
const QStringList& WaveformNames()
{
    static const QStringList names{
        QStringLiteral("Sine"),        QStringLiteral("Square"),    QStringLiteral("Triangle"),
        QStringLiteral("RampUp"),      QStringLiteral("RampDown"),  QStringLiteral("PosSquare"),
        QStringLiteral("PosRampUp"),   QStringLiteral("PosRampDown"), QStringLiteral("DC"),
        QStringLiteral("External"),    QStringLiteral("ModSine"),   QStringLiteral("ModTriangle"),
        QStringLiteral("ModRampUp"),   QStringLiteral("ModRampDown")};
    return names;
}

// Not XmlDoubleAttribute: the fallback text stands in only for an absent attribute, and Qt's
// plain conversion reads a value too large for a double as infinity, where the shared reader
// answers its stand-in. Saved outputs have always been read this way.
double OutputDouble(const QDomElement& element, const QString& name, const QString& fallback)
{
    // An absent "Frequency" with the fallback "1" reads as 1, but one that is present and
    // malformed reads as 0.
    return element.attribute(name, fallback).toDouble();
}

} // namespace

VarnicOutput::VarnicOutput(int kind)
    : m_kind(kind),
      m_kindFlag(kind == 1 || kind == 2 || kind == 3 || kind == 4 || kind == 6)
{
    // Has to come first, since the starting values below depend on the waveforms and ranges it
    // reads. If the catalogue has no such kind, both stay empty and the members keep their initial
    // values.
    LoadDefinition(kind);
    m_uuid = ZExperimentUIDManager::Instance().CreateUid();
    if (m_supportedWaveforms.contains(WaveSine))
        m_waveform = WaveSine;
    // Starts at the top of the range, so the limit restricts amplitude and offset as little as the
    // output allows.
    if (m_ranges.contains(ParamVoltageLimit))
        m_voltageLimit = m_ranges.value(ParamVoltageLimit).maximum;
    if (m_ranges.contains(ParamAmplitude)) {
        const Range range = m_ranges.value(ParamAmplitude);
        // An amplitude of 1 is used only where the range contains it; a range of 2 to 10 leaves
        // the initial value alone.
        if (range.minimum <= 1.0 && 1.0 <= range.maximum)
            m_amplitude = 1.0;
    }
    if (m_ranges.contains(ParamCurrentLimit))
        m_currentLimit = 2;
}

VarnicOutput::~VarnicOutput() = default;

bool VarnicOutput::LoadDefinition(int kind)
{
    QDomElement element;
    if (!HardwareCatalog().OutputElement(kind, element))
        return false;
    const QString name = HardwareStrings().SensorNameForTag(element.attribute(QStringLiteral("NameTag")));
    const int ordinal = element.attribute(QStringLiteral("Ordinal")).toInt();
    m_name = name;
    // Unlike the numbering of measurement names, an ordinal of 0 leaves the marker in the text.
    if (!name.isEmpty() && ordinal != 0)
        m_name.replace(QStringLiteral("%1"), QString::number(ordinal));

    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        // Child elements with other tags are skipped, so unknown additions to the catalogue do no
        // harm here.
        const int id = ParameterTags().indexOf(child.tagName());
        if (id < 0)
            continue;
        // Only minimum, maximum and step come from the catalogue; first and second, which
        // GetParameterRange also hands out, keep what Range gives them.
        Range range;
        range.minimum = child.attribute(QStringLiteral("Min")).toDouble();
        range.maximum = child.attribute(QStringLiteral("Max")).toDouble();
        range.step = child.attribute(QStringLiteral("Step")).toDouble();
        m_ranges.insert(id, range);
    }
    const QDomElement waveforms = element.firstChildElement(QStringLiteral("Waveform"));
    // Codes count from 1, so "Sine,DC" gives 1 and 9. Names must match exactly, without spaces
    // around the comma, and unknown ones are dropped. Without a Waveform element the single empty
    // part matches nothing.
    for (const QString& part : waveforms.attribute(QStringLiteral("Waveforms")).split(QLatin1Char(','))) {
        const int index = WaveformNames().indexOf(part);
        if (index >= 0)
            m_supportedWaveforms.append(index + 1);
    }
    return true;
}

bool VarnicOutput::GetSupportedWaveforms(QVector<int>& out) const
{
    out = m_supportedWaveforms;
    return true;
}

// Succeeds only for parameters that the catalogue gave a range; otherwise the four outputs keep
// the caller's values.
bool VarnicOutput::GetParameterRange(int id, double& min, double& max, int& a, int& b) const
{
    const auto found = m_ranges.constFind(id);
    if (found == m_ranges.constEnd())
        return false;
    min = found->minimum;
    max = found->maximum;
    a = found->first;
    b = found->second;
    return true;
}

// An unsupported parameter yields 1.0 together with false, so the number means something only when
// the result is true.
bool VarnicOutput::GetParameterValue(int id, double& value) const
{
    if (!SupportsParameter(id)) {
        value = 1.0;
        return false;
    }
    switch (id) {
    case ParamWaveform: value = m_waveform; break;
    case ParamFrequency: value = m_frequency; break;
    // DC voltage and amplitude are two ids for one stored value; m_waveform decides how
    // ClampToVoltageLimit treats it.
    case ParamDCVoltage:
    case ParamAmplitude: value = m_amplitude; break;
    case ParamPercent: value = m_percent; break;
    case ParamOffset: value = m_offset; break;
    case ParamVoltageLimit: value = m_voltageLimit; break;
    case ParamCurrentLimit: value = m_currentLimit; break;
    case ParamSweepType: value = m_sweepType; break;
    case ParamSweepInitFreq: value = m_sweepInitFreq; break;
    case ParamSweepFinalFreq: value = m_sweepFinalFreq; break;
    case ParamSweepDuration: value = m_sweepDuration; break;
    case ParamSweepStepFreq: value = m_sweepStepFreq; break;
    case ParamPhase: value = m_phase; break;
    default: break;
    }
    return true;
}

bool VarnicOutput::GetParameterCode(int id, int& out) const
{
    Q_UNUSED(id);
    out = 0;
    return true;
}

bool VarnicOutput::GetParameterFactor(int id, double& factor, int& exponent) const
{
    Q_UNUSED(id);
    factor = 1.0;
    exponent = 0;
    return true;
}

// Status is not kept in the output but asked of the owning interface, so without an owner the call
// fails and value is not written.
bool VarnicOutput::GetStatus(int statusId, double& value)
{
    return m_owner && m_owner->ReadOutputStatus(this, statusId, value);
}

void VarnicOutput::SetName(const QString& name)
{
    // The event carries both names, so the old one is saved before it is overwritten. Without a
    // model root the name changes silently.
    const QString oldName = m_name;
    m_name = name;
    if (IHardwareModelRoot* root = ModelRoot()) {
        Kestrom::OutputNameChangedEventArgs args(this, m_name, oldName);
        root->OutputNameChanged.Raise(*this, args);
    }
}

// Reports the owner and m_enabled as they are at this moment, so callers settle the state first.
// The owner may be null, as Load does not require one.
void VarnicOutput::RaiseOutputChanged()
{
    if (IHardwareModelRoot* root = ModelRoot()) {
        Kestrom::OutputChangedEventArgs args(m_owner, m_enabled);
        root->OutputChanged.Raise(*this, args);
    }
}

// Without an owner the requested state is stored, but the answer is false and no event is sent.
bool VarnicOutput::SetEnabled(bool on)
{
    m_enabled = on;
    if (!m_owner)
        return false;
    // The interface is passed only the output, so the requested state must already be in m_enabled
    // at this point.
    const bool result = m_owner->ApplyOutputEnabled(this);
    // A failed switch-on is recorded as off. A switch-off is recorded as off even when the
    // interface reports failure, and only the result tells the caller.
    m_enabled = on && result;
    RaiseOutputChanged();
    return result;
}

// The result comes from SetEnabled where a switch was made. It is also false when automatic mode
// had nothing to switch, so false does not by itself mean a failure.
bool VarnicOutput::SetMode(int mode)
{
    const int previous = m_mode;
    m_mode = mode;
    switch (mode) {
    case ModeOff:
        return SetEnabled(false);
    case ModeOn:
        return SetEnabled(true);
    case ModeAutomatic: {
        // An automatic output is on only while sampling; the interface switches it then.
        IHardwareModelRoot* root = ModelRoot();
        const bool sampling = root && root->IsSampling();
        // An output that was off is confirmed as off, and one that was on is switched off unless
        // sampling is running, in which case it keeps going. Choosing automatic again while
        // already in it changes nothing.
        if (previous == ModeOff || (previous == ModeOn && !sampling))
            return SetEnabled(false);
        return false;
    }
    default:
        return false;
    }
}

// The setters store the new value before they call this. Without an owner the answer is false
// although the value is kept; while the output is off the value is only kept, and that counts as
// success.
bool VarnicOutput::Forward(bool (VarnicInterface::*apply)(VarnicOutput*))
{
    if (!m_owner)
        return false;
    if (!m_enabled)
        return true;
    return (m_owner->*apply)(this);
}

// Keeps the highest excursion within the voltage limit. The setters that change the waveform,
// amplitude, offset or limit call it before forwarding, so that the interface is given an output
// whose values already fit.
void VarnicOutput::ClampToVoltageLimit()
{
    const double limit = m_voltageLimit;
    // For DC the amplitude is a signed level held between -limit and limit: with a limit of 5, -7
    // becomes -5. The offset plays no part and is left alone.
    if (m_waveform == WaveDC) {
        if (m_amplitude > 0 && m_amplitude > limit)
            m_amplitude = limit;
        else if (m_amplitude < 0 && -m_amplitude > limit)
            m_amplitude = -limit;
        return;
    }
    // The offset gives way before the amplitude. With limit 10 and amplitude 8, an offset of 5
    // would peak at 13 and is cut to 2, and -5 becomes -2. An amplitude that fills the limit by
    // itself leaves an offset of 0.
    if (m_offset >= 0 && m_offset + m_amplitude > limit)
        m_offset = m_amplitude >= limit ? 0.0 : limit - m_amplitude;
    else if (m_offset < 0 && m_amplitude - m_offset > limit)
        m_offset = m_amplitude >= limit ? 0.0 : -(limit - m_amplitude);
    // Reached with the offset already reduced: amplitude 12 and offset 3 under a limit of 10 end
    // as 10 and 0.
    if (m_amplitude > limit)
        m_amplitude = limit;
}

// Clamps again because DC ignores the offset and the other waveforms do not. A level of 8 with
// offset 5 fits a limit of 10 as DC, but after a change to sine the offset drops to 2.
bool VarnicOutput::SetWaveform(int waveform)
{
    m_waveform = waveform;
    ClampToVoltageLimit();
    return Forward(&VarnicInterface::ApplyWaveType);
}

// Stored as given, without a check against the catalogue range; a caller that needs the bounds
// takes them from GetParameterRange. The phase, percent and sweep setters work the same way.
bool VarnicOutput::SetFrequency(double frequency)
{
    m_frequency = frequency;
    return Forward(&VarnicInterface::ApplyFrequency);
}

// The percent value is the interface's scale, and is also saved under the name Scale.
bool VarnicOutput::SetPercent(double percent)
{
    m_percent = percent;
    return Forward(&VarnicInterface::ApplyScale);
}

bool VarnicOutput::SetPhase(double phase)
{
    m_phase = phase;
    return Forward(&VarnicInterface::ApplyPhase);
}

// A large amplitude can pull in the offset as well, since both share the one limit.
bool VarnicOutput::SetAmplitude(double amplitude)
{
    m_amplitude = amplitude;
    ClampToVoltageLimit();
    return Forward(&VarnicInterface::ApplyDCVoltage);
}

// The stored offset may be smaller than the one asked for, so read it back through
// GetParameterValue when the exact number matters.
bool VarnicOutput::SetOffset(double offset)
{
    m_offset = offset;
    ClampToVoltageLimit();
    return Forward(&VarnicInterface::ApplyDCOffset);
}

// Lowering the limit cuts values already set: amplitude 8 and offset 2 under a new limit of 5
// become 5 and 0. Raising it again does not bring the old values back.
bool VarnicOutput::SetVoltageLimit(double limit)
{
    m_voltageLimit = limit;
    ClampToVoltageLimit();
    return Forward(&VarnicInterface::ApplyDCLimit);
}

// Takes a code, not a current, and stores it unchanged.
bool VarnicOutput::SetCurrentLimit(int code)
{
    m_currentLimit = code;
    return Forward(&VarnicInterface::ApplyCurrentLimit);
}

bool VarnicOutput::SetSweepType(int type)
{
    m_sweepType = type;
    return Forward(&VarnicInterface::ApplySweepType);
}

bool VarnicOutput::SetSweepInitFreq(double frequency)
{
    m_sweepInitFreq = frequency;
    return Forward(&VarnicInterface::ApplySweepInitFrequency);
}

bool VarnicOutput::SetSweepFinalFreq(double frequency)
{
    m_sweepFinalFreq = frequency;
    return Forward(&VarnicInterface::ApplySweepFinalFrequency);
}

bool VarnicOutput::SetSweepStepFreq(double frequency)
{
    m_sweepStepFreq = frequency;
    return Forward(&VarnicInterface::ApplySweepStepFrequency);
}

bool VarnicOutput::SetSweepDuration(double seconds)
{
    m_sweepDuration = seconds;
    return Forward(&VarnicInterface::ApplySweepDuration);
}

// Several attribute names differ from the members: Scale holds the percent value, and DCVoltage,
// DCOffset and DCLimit hold amplitude, offset and voltage limit for all waveforms. Load reads the
// same names, so a change here must be made there too.
bool VarnicOutput::Save(QDomElement& element) const
{
    element.setAttribute(QStringLiteral("ID"), m_kind);
    element.setAttribute(QStringLiteral("EUID"), m_uuid.toString());
    element.setAttribute(QStringLiteral("OutputName"), m_name);
    element.setAttribute(QStringLiteral("Enabled"), m_enabled ? 1 : 0);
    element.setAttribute(QStringLiteral("WaveType"), m_waveform);
    element.setAttribute(QStringLiteral("Frequency"), m_frequency);
    element.setAttribute(QStringLiteral("Phase"), m_phase);
    element.setAttribute(QStringLiteral("Scale"), m_percent);
    element.setAttribute(QStringLiteral("DCVoltage"), m_amplitude);
    element.setAttribute(QStringLiteral("DCOffset"), m_offset);
    element.setAttribute(QStringLiteral("DCLimit"), m_voltageLimit);
    element.setAttribute(QStringLiteral("CurrentLimitType"), m_currentLimit);
    element.setAttribute(QStringLiteral("SweepType"), m_sweepType);
    element.setAttribute(QStringLiteral("SweepInitFrequency"), m_sweepInitFreq);
    element.setAttribute(QStringLiteral("SweepFinalFrequency"), m_sweepFinalFreq);
    element.setAttribute(QStringLiteral("SweepStepFrequency"), m_sweepStepFreq);
    element.setAttribute(QStringLiteral("SweepDuration"), m_sweepDuration);
    return true;
}

// Assigns the members directly instead of through the setters, so nothing is clamped or forwarded
// to the interface while loading.
bool VarnicOutput::Load(const QDomElement& element)
{
    // The identifier and the name survive when their attributes are absent, whereas the settings
    // below fall back to fixed values.
    if (element.hasAttribute(QStringLiteral("EUID")))
        m_uuid = QUuid(element.attribute(QStringLiteral("EUID")));
    if (element.hasAttribute(QStringLiteral("OutputName")))
        m_name = element.attribute(QStringLiteral("OutputName"));
    // Outputs of other kinds come back switched off even if they were saved as on. For kind 5 only
    // the flag is restored; the interface is not told here.
    m_enabled = m_kind == kRestoresEnabledKind &&
                element.attribute(QStringLiteral("Enabled"), QStringLiteral("0")).toInt() != 0;
    const QString zero = QStringLiteral("0");
    m_waveform = element.attribute(QStringLiteral("WaveType"), zero).toInt();
    // An absent frequency becomes 1 while the other numbers become 0.
    m_frequency = OutputDouble(element, QStringLiteral("Frequency"), QStringLiteral("1"));
    m_phase = OutputDouble(element, QStringLiteral("Phase"), zero);
    m_percent = OutputDouble(element, QStringLiteral("Scale"), zero);
    m_amplitude = OutputDouble(element, QStringLiteral("DCVoltage"), zero);
    m_offset = OutputDouble(element, QStringLiteral("DCOffset"), zero);
    m_voltageLimit = OutputDouble(element, QStringLiteral("DCLimit"), zero);
    m_currentLimit = element.attribute(QStringLiteral("CurrentLimitType"), zero).toInt();
    m_sweepType = element.attribute(QStringLiteral("SweepType"), zero).toInt();
    m_sweepInitFreq = OutputDouble(element, QStringLiteral("SweepInitFrequency"), zero);
    m_sweepFinalFreq = OutputDouble(element, QStringLiteral("SweepFinalFrequency"), zero);
    m_sweepStepFreq = OutputDouble(element, QStringLiteral("SweepStepFrequency"), zero);
    m_sweepDuration = OutputDouble(element, QStringLiteral("SweepDuration"), zero);
    // Sent last, so that listeners who read the output find all the loaded settings in place.
    RaiseOutputChanged();
    return true;
}
