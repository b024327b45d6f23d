// The arithmetic of sampling on the maker's wireless sensors: how a sample period is sent to the
// device, which periods it can do, the start value of a synchronised start, the trigger window,
// range codes, the fan accessory's speed and the byte count of a triggered capture. Plain
// functions, testable without a device.
#pragma once

#include <QtGlobal>

namespace WirelessSampling {

// Periods of 60 s and more are sampled every 10 s and decimated.
constexpr double LongPeriodSeconds = 60.0;
constexpr quint32 LongPeriodUs = 10000000;
// Periods below this send the flag of the compression command.
constexpr double FastPeriodSeconds = 0.1;
// The buffer one poll fetches a channel's samples into.
constexpr int SampleBufferBytes = 4096;
// Trigger windows: the sensor-bus adapter keeps at most 512 samples around the trigger, the
// other kinds 768 before and 768 after it.
constexpr int MaxAdapterTriggerSamples = 512;
constexpr int MaxTriggerPoints = 768;
// The start value a direct device without a clock offset is given.
constexpr quint16 UnsyncedStartValue = 0xFFFE;
constexpr int StartValueModulus = 2048;

struct PeriodPlan {
    quint32 periodUs = 0;
    // Samples dropped between the ones kept; 0 when every sample is kept.
    int decimation = 0;
    // Whether the compression command follows the period, and its flag.
    bool sendsCompression = false;
    bool compressionFlag = false;
};
PeriodPlan PlanPeriod(double seconds);

// The period the device can use: the trigger table for a capture over the USB bridge, else whole
// milliseconds on the sensor-bus adapter (kind 1024) and tenths of a millisecond on the others.
double AdjustPeriod(int interfaceKind, double requested, bool triggerTable, double minimumPeriod);

// The start value of a synchronised start at `startMs` (the root's start frame): direct devices
// without a clock offset get UnsyncedStartValue, as does a start frame of UnsyncedStartValue.
quint16 StartValue(int startMs, double startDelaySeconds, bool overBridge, int syncOffset);

struct TriggerPoints {
    int pre = 0;
    int post = 0;
};
// Points before and after the trigger for the trigger times and sample period.
TriggerPoints PlanTrigger(int interfaceKind, double preSeconds, double postSeconds, double period);

// The range code sent for a range index: 3 for index 0 and 4 otherwise on kinds 1032 and 1035,
// else the index plus one.
int RangeCode(int interfaceKind, int rangeIndex);

// The fan accessory's speed: the level while the output is on, else 0, within -100..100.
int FanSpeed(double level, bool on);

// The bytes of a triggered capture to process: the count the device reports, never more than
// the buffer holds nor less than nothing.
int CapturedBytes(int reported, int bufferBytes);

} // namespace WirelessSampling
