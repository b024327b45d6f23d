// The arithmetic of sampling on the sensor-bus interfaces: how a sample period is sent to the
// device, which periods it can do, the start frames of the channels, the hardware pre-trigger's
// record and window, and the factory calibration block. Plain functions, testable without a device.
#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

class VarnicSensor;

namespace PelmorSampling {

// The digital adapters whose streams carry timing records (266, 1128, 1129, 2055).
bool IsDigitalAdapterSensor(int sensorId);
// Timing sensors on two adjacent digital inputs: the motion and rotary groups.
// Motion detectors and rotary sensors: the sensors that plug into a timing port.
bool IsMotionSensor(int sensorId);
bool IsRotarySensor(int sensorId);
bool IsTimingPortSensor(int sensorId);

// Periods of 60 s and more are sampled at 10 s and decimated.
constexpr double LongPeriodSeconds = 60.0;
constexpr quint16 LongPeriodMs = 10000;
// The pre-trigger window holds at most this many samples, and its 16-bit length fields at most
// this many bytes.
constexpr int MaxPreTriggerSamples = 512;
constexpr int MaxPreTriggerBytes = 32767;

// What the sampling set-up request carries for a period.
struct PeriodSetup {
    quint16 period = 0;
    bool inMilliseconds = true;
    int decimation = 0;
};
PeriodSetup PlanPeriod(double seconds);

// The start word of a channel that starts with the others on the given USB frame (or at once
// for StartNow), offset by the sensor's time offset.
quint16 StartWord(int startFrame, double timeOffsetSeconds);

// The sample period the hardware does nearest at or above the request.
// In trigger mode only the fixed table of periods from 1 us to 0.1 s is possible.
double SnapTriggerPeriod(double requested, double minimumPeriod);
// Kind 6 counts in 50 us steps (20 us for its fast sensor 2001), the others in milliseconds.
double SnapPeriod(int interfaceKind, int sensorId, double requested);

// Samples before and after the trigger, together at most MaxPreTriggerSamples.
struct PreTriggerCounts {
    int pre = 0;
    int post = 0;
};
PreTriggerCounts PlanPreTrigger(double preSeconds, double postSeconds, double period);

// The 10-byte record of the pre-trigger set-up command; flags hold the trigger measurement's
// index, the armed bit and the mode bits.
QByteArray PreTriggerRecord(int rawLevel, int preCount, int postCount, int flags);
QByteArray DisarmedPreTriggerRecord();
// Flags of an armed record for a trigger mode (1-3) on the measurement at the index; a negative
// slope of the raw conversion swaps modes 2 and 3.
int PreTriggerFlags(int measurementIndex, int mode, bool negativeSlope);

// The bytes of the window read back after a trigger: the pre- and post-trigger samples, at most
// MaxPreTriggerSamples of them and never more than the 16-bit length fields carry.
int PreTriggerWindowBytes(double preSeconds, double postSeconds, double period, int sampleSize);

// The timing sensor (motion or rotary group) on the first port of a two-port digital adapter
// (1129): the adapter then samples at that sensor's period. Null for any other sensor.
VarnicSensor* TimingSensorOnAdapterPort(VarnicSensor* adapter);

// The argument of the sample-rate command of the sensors that take one: samples per second, cut
// to a whole number, as a little-endian 32-bit word.
QByteArray RateCommandArgument(double period);

// The digital adapter's configuration command: 9, the word's low and high bytes, then zeros,
// `length` + 1 bytes in all (the word cut to fewer bytes when the length is below 2).
QByteArray AdapterConfiguration(int word, int length);

// The factory calibration block of a channel: one double for the photogate adapters, otherwise
// 16.16 fixed-point words. False when the block is too short for what it must hold.
bool DecodeFactoryCalibration(const QByteArray& block, bool photogateAdapter, int count,
                              QList<double>& values);

} // namespace PelmorSampling
