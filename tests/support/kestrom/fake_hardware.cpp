// The hand-driven stream and the recording calibration face of the hardware stand-ins.
#include "tests/support/kestrom/fake_hardware.h"

namespace TestSupport {

void RecordingCalibration::SetCustomText(int code, const QString& text)
{
    calls << QStringLiteral("SetCustomText %1 %2").arg(code).arg(text);
}

void RecordingCalibration::SetUnitCode(int unit)
{
    calls << QStringLiteral("SetUnitCode %1").arg(unit);
}

void RecordingCalibration::SetCustomUnitText(const QString& text)
{
    calls << QStringLiteral("SetCustomUnitText %1").arg(text);
}

void FakeMeasurement::Start(Kestrom::IKestrom& root)
{
    Kestrom::MeasurementEventArgs args(this);
    streamStarted.Raise(root, args);
}

void FakeMeasurement::Stop(Kestrom::IKestrom& root)
{
    Kestrom::MeasurementEventArgs args(this);
    streamStopped.Raise(root, args);
}

void FakeMeasurement::Stream(const std::vector<Kestrom::DataPoint>& points)
{
    if (points.empty())
        return;
    Kestrom::ZNewDataEventArgs args(points.data(), int(points.size()));
    newData.Raise(*this, args);
}

void FakeMeasurement::ChangePreferredColor(bool use, quint32 colour)
{
    Kestrom::MeasurementPreferredColorChangedEventArgs args(this, usesPreferredColor, use,
                                                            preferredColor, colour);
    usesPreferredColor = use;
    preferredColor = colour;
    preferredColorChanged.Raise(*this, args);
}

void FakeMeasurement::ChangeDigits(int digits)
{
    precision = digits;
    Kestrom::MeasurementNumFmtDigitsCountChangedEventArgs args(this, outputFormatMode, digits);
    digitsCountChanged.Raise(*this, args);
}

Kestrom::ISensor* FakeKestrom::GetSensorById(int id)
{
    for (Kestrom::ISensor* sensor : sensors) {
        if (sensor && sensor->GetId() == id)
            return sensor;
    }
    return nullptr;
}

} // namespace TestSupport
