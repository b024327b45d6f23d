// The data-layer stand-ins of the experiment control's tests.
#include "tests/experiment/control/control_data_fakes.h"

#include "data/repository/run_parameters.h"

#include <cmath>
#include <limits>

namespace ControlTest {
namespace {

// NaN has to be tested by isnan because it compares equal to nothing, not even itself. Other
// values go through QString::number with its default of six significant digits: 0.5 gives "0.5",
// while 1234567.0 gives "1.23457e+06", so two times that differ only beyond the sixth digit
// produce the same line.
QString Number(double x)
{
    if (std::isnan(x))
        return QStringLiteral("nan");
    // The comparison is exact on purpose: it matches the one value a caller passes unchanged,
    // while any computed large number is still printed as a number.
    if (x == std::numeric_limits<double>::max())
        return QStringLiteral("max");
    return QString::number(x);
}

// Spells the flag as a word, so that a line cannot be misread as holding one more number.
QString Flag(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

void RecordingRunControl::DeleteRunByNumber(qint32 kind, qint32 runNumber, bool keep, qint32 flags)
{
    // Each arg fills the lowest marker still left, so the chain must keep the order of the
    // parameters.
    calls.append(QStringLiteral("DeleteRunByNumber(%1, %2, %3, %4)")
                     .arg(kind)
                     .arg(runNumber)
                     .arg(Flag(keep))
                     .arg(flags));
}

void RecordingRunControl::UndeleteRun(const QUuid& runId)
{
    calls.append(QStringLiteral("UndeleteRun(%1)").arg(runId.toString()));
}

// The first four values are filled one at a time; the last call then fills the three markers left,
// %5 to %7, in one pass with texts already made by Number and Flag. A start time of 0.5, no offset
// and an unlimited stop time end the line with "0.5, false, max".
void RecordingRunControl::BeginRun(qint32 kind, qint32 runNumber, const QString& name,
                                   qint32 recordingState, double startTime, bool useStartOffset,
                                   double stopTime)
{
    calls.append(QStringLiteral("BeginRun(%1, %2, %3, %4, %5, %6, %7)")
                     .arg(kind)
                     .arg(runNumber)
                     .arg(name)
                     .arg(recordingState)
                     .arg(Number(startTime), Flag(useStartOffset), Number(stopTime)));
}

void RecordingRunControl::ContinueRun(qint32 runNumber)
{
    calls.append(QStringLiteral("ContinueRun(%1)").arg(runNumber));
}

void RecordingRunControl::TriggerRun(double triggerTime, double preDataLength)
{
    calls.append(
        QStringLiteral("TriggerRun(%1, %2)").arg(Number(triggerTime), Number(preDataLength)));
}

quint32 RecordingRunControl::KeepManualValue(const ZData::SamplingTarget& target, const ZDataValue&)
{
    // The value to keep is left unnamed and does not reach the line, so a test can check which row
    // was asked for but not what was stored in it.
    calls.append(QStringLiteral("KeepManualValue(%1)").arg(target.index));
    // takeFirst needs a list that is not empty, hence the test before it. It also shortens the
    // public list: with keepResults of 5 and 0 the first call returns 5, and the second and later
    // ones 0.
    return keepResults.isEmpty() ? 0 : keepResults.takeFirst();
}

// Writes the number of sensors, not which ones; the pointers are not dereferenced, so their order
// or identity cannot be checked from the line.
void RecordingRunControl::BeginRunForSensors(const QList<Kestrom::ISensor*>& sensors,
                                             qint32 runNumber, const QString& name)
{
    calls.append(QStringLiteral("BeginRunForSensors(%1, %2, %3)")
                     .arg(sensors.size())
                     .arg(runNumber)
                     .arg(name));
}

void RecordingRunControl::BeginRunForSensorsNoStream(const QList<Kestrom::ISensor*>& sensors,
                                                     qint32 runNumber, const QString& name)
{
    calls.append(QStringLiteral("BeginRunForSensorsNoStream(%1, %2, %3)")
                     .arg(sensors.size())
                     .arg(runNumber)
                     .arg(name));
}

void RecordingRunControl::EndRun()
{
    calls.append(QStringLiteral("EndRun()"));
}

void RecordingRunControl::BeginSynchronizedRun(qint32 kind, qint32 runNumber, const QString& name,
                                               qint32 recordingState)
{
    calls.append(QStringLiteral("BeginSynchronizedRun(%1, %2, %3, %4)")
                     .arg(kind)
                     .arg(runNumber)
                     .arg(name)
                     .arg(recordingState));
}

void RecordingRunControl::RegisterRun(qint32 kind, qint32 runNumber, const QString& name)
{
    calls.append(QStringLiteral("RegisterRun(%1, %2, %3)").arg(kind).arg(runNumber).arg(name));
}

void RecordingRunControl::SetManualSamplingTargets(const QVector<ZData::SamplingTarget>& list)
{
    // The whole list replaces the former one, so GetManualSamplingTargets returns exactly what was
    // set last and an empty list clears it. The line below carries just the size.
    targets = list;
    calls.append(QStringLiteral("SetManualSamplingTargets(%1)").arg(list.size()));
}

void RecordingRunControl::RefreshSensorDataSources()
{
    calls.append(QStringLiteral("RefreshSensorDataSources()"));
}

void RecordingRunControl::SetStopTime(double stopTime)
{
    calls.append(QStringLiteral("SetStopTime(%1)").arg(Number(stopTime)));
}

void RecordingRunControl::BeginPlayback(qint32 kind, qint32 runNumber)
{
    // The line is written before the hook runs, so calls that the hook provokes appear after
    // BeginPlayback in the list.
    calls.append(QStringLiteral("BeginPlayback(%1, %2)").arg(kind).arg(runNumber));
    // Calling an empty std::function throws, so tests that set no hook depend on the check above.
    if (onBeginPlayback)
        onBeginPlayback();
}

void RecordingRunControl::EndPlayback()
{
    calls.append(QStringLiteral("EndPlayback()"));
}

QStringList RecordingRunControl::CallsOf(const QString& name) const
{
    QStringList matching;
    for (const QString& call : calls) {
        // The added parenthesis makes the name match as a whole: "BeginRun" finds "BeginRun(1,
        // ..." but not "BeginRunForSensors(...". Matches keep the order of the calls.
        if (call.startsWith(name + QLatin1Char('(')))
            matching.append(call);
    }
    return matching;
}

quint32 TestParameters::GetValueByRunNumber(QVariant& value, quint32 runNumber,
                                            const QUuid& parameterId) const
{
    // Any parameter but the name, or a run missing from the map, is answered with the nonzero 5
    // and leaves value untouched. Without the contains test a missing run would look like a run
    // with an empty name.
    if (parameterId != RunParameterIds::Name || !names.contains(runNumber))
        return 5;
    value = names.value(runNumber);
    return 0;
}

void TestParameters::ChangeValue(qint32 runNumber, const QUuid& parameterId, const QVariant& value)
{
    // The map is changed before the event is raised, so a handler that reads the name back gets
    // the new one. A value of another parameter is announced without being stored, and
    // GetValueByRunNumber still answers 5 for it.
    if (parameterId == RunParameterIds::Name)
        names.insert(static_cast<quint32>(runNumber), value.toString());
    ZData::ZDataParameterValueChangedEventArgs args;
    args.groupId = 1;
    args.parameterId = parameterId;
    args.runNumber = static_cast<quint32>(runNumber);
    args.newValue = value;
    ValueChanged.Raise(this, args);
}

void TestReplay::Play()
{
    // The flag is set before the event, so a handler that asks IsPlaying sees true. There is no
    // test for a replay already playing: a second Play raises ReplayStarted again.
    playing = true;
    ReplayStarted.Raise(this);
}

void TestReplay::Pause()
{
    // A pause while nothing plays stays silent, so ReplayStopped is raised once for each change
    // from playing to paused.
    if (!playing)
        return;
    playing = false;
    ReplayStopped.Raise(this);
}

void TestReplay::SetPosition(double seconds)
{
    // The move is noted before the range is tested, so refused moves can be seen too. With the
    // range 0 to 100 and the position at 20, a move to 150 is added to moves and the position
    // stays 20; both limits themselves are accepted.
    moves.push_back(seconds);
    if (seconds >= rangeStart && seconds <= rangeEnd)
        position = seconds;
}

void TestReplay::GetRange(double& start, double& end) const
{
    start = rangeStart;
    end = rangeEnd;
}

void TestReplay::SetSpeedExponent(qint32 exponent)
{
    // Each request is listed and announced, even one that repeats the current speed, so the length
    // of speeds equals the number of calls.
    speeds.push_back(exponent);
    speed = exponent;
    SpeedChanged.Raise(this);
}

void TestReplay::Tell(double seconds)
{
    // Sets the position directly, without the range test and without an entry in moves, which
    // therefore holds just the moves asked for through SetPosition. It is set before the event so
    // that a handler reading GetPosition agrees with the time in the arguments.
    position = seconds;
    ZData::ZDataReplayTimeUpdatedEventArgs args{ZDataValue(seconds)};
    TimeUpdated.Raise(this, args);
}

} // namespace ControlTest
