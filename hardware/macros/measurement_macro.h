// The measurement macro: the object each measurement owns that turns raw sample bytes, or the
// values of the sensor's other measurements, into one (x, y) point per sample, and the
// operations a sensor runs over its ordered macro list.
#pragma once

#include "hardware/macros/macro_output_buffer.h"

#include <QString>
#include <QVector>

#include <array>
#include <memory>
#include <vector>

class QDomElement;
class TimerTestEngine;
class VarnicMacroCalc;
class VarnicInterfaceChannel;
class VarnicMeasurement;
class PolynomialCalSet;

// A timing event of a digital channel, valid only while it is being converted.
struct MacroDigitalEvent {
    static constexpr int GateBlocked = 1;
    static constexpr int GateUnblocked = 2;
    static constexpr int PulseCount = 3;

    double time = 0.0;
    int count = 0;
    VarnicInterfaceChannel* channel = nullptr;
    int type = 0;
};

// What every macro sees of the block being converted. One record serves the whole process, so
// blocks and events are never converted concurrently.
struct MacroBlockContext {
    double sampleTime = 0.0;
    double samplePeriod = 0.0;
    // The next unread raw byte and the end of the block; both null outside a block.
    const quint8* rawCursor = nullptr;
    const quint8* rawEnd = nullptr;
    bool singleReadMode = false;
    const MacroDigitalEvent* digitalEvent = nullptr;
};

MacroBlockContext& MacroContext();

// The user's linear correction of a converted value: y' = scale * y + offset.
struct UserLinearCal {
    double rawLow = 0.0;
    double rawHigh = 1.0;
    double valueLow = 0.0;
    double valueHigh = 1.0;
    double scale = 1.0;
    double offset = 0.0;

    // Stores the points and derives scale and offset; returns rawHigh - rawLow.
    double SetPoints(double rawLowIn, double rawHighIn, double valueLowIn, double valueHighIn);
    void SetScaleOffset(double scaleIn, double offsetIn);
};

class VarnicMeasurementMacro {
public:
    static constexpr int MaxParams = 16;

    // Macro categories reported by the measurement.
    static constexpr int KindUnset = -1;
    static constexpr int KindDirect = 0;
    static constexpr int KindRawAnalog = 1;
    static constexpr int KindRawDigital = 2;
    static constexpr int KindFactoryCal = 3;
    static constexpr int KindOther = 4;
    static constexpr int KindUserCal = 7;
    static constexpr int KindCombination = 8;

    VarnicMeasurementMacro();
    virtual ~VarnicMeasurementMacro();
    VarnicMeasurementMacro(const VarnicMeasurementMacro&) = delete;
    VarnicMeasurementMacro& operator=(const VarnicMeasurementMacro&) = delete;

    // Start of a run.
    virtual void Reset();
    // Produces x, y and valid from the raw cursor or the inputs; the base yields nothing.
    virtual void Convert();
    virtual void SetEnabled(bool on);
    virtual bool IsPeriodic() const;
    virtual bool IsInstantaneous() const;

    // Builds the macro of a datasheet "Measurement" element; never null.
    static VarnicMeasurementMacro* Create(const QDomElement& element,
                                          VarnicMeasurement* measurement);

    // Gives the macro an equation over the sensor's other measurements; on a parse failure the
    // macro is left without one (and yields no point) and the result is false.
    bool AttachEquation(const QString& text);
    // Gives the macro a timer test read from a TimerTest string; its points then come from the
    // digital events the test accepts.
    bool AttachTimerTest(const QString& text);
    // Reads "Value" of a "Constant" element into y; false for any other type.
    bool ReloadConstant(const QDomElement& element);
    // The per-sample step: conversion, sign, user and polynomial calibration, averaging,
    // limits and output.
    void Process();
    bool AllInputsPeriodic() const;
    bool AllInputsInstantaneous() const;
    // n > 1 keeps a moving average over n samples; n <= 1 switches averaging off.
    bool SetAveraging(int n);
    void ConfigureOutput(int capacity, bool batchMode);
    bool HasRawData() const { return dataSize != 0; }
    bool HasEquation() const { return equation != nullptr; }
    bool HasTimerTest() const { return timerTest != nullptr; }
    // Follows calibrations and conversions back to the raw macro: a calibrated value v is
    // scale * v + offset in raw units. Returns the raw measurement, or null when the chain
    // holds a macro that is not a plain linear step.
    VarnicMeasurement* ResolveLinearChain(double* scale, double* offset) const;

    VarnicMeasurement* measurement = nullptr;
    int dataSize = 0;
    int kind = KindUnset;
    QVector<int> inputIds;
    QVector<VarnicMeasurementMacro*> inputs;
    std::array<double, MaxParams> params{};
    bool valid = false;
    double x = 0.0;
    double y = 0.0;
    bool placed = false;
    bool disabled = false;
    bool singleRead = false;
    std::unique_ptr<PolynomialCalSet> polyCal;
    std::unique_ptr<UserLinearCal> userCal;
    bool changeSign = false;
    bool canChangeSign = false;
    std::vector<Kestrom::DataPoint> avgBuffer;
    int avgCount = 0;
    bool hasLimits = false;
    double minLimit = 0.0;
    double maxLimit = 0.0;
    MacroOutputBuffer output;
    std::unique_ptr<VarnicMacroCalc> equation;
    std::unique_ptr<TimerTestEngine> timerTest;
};

using MacroList = QVector<VarnicMeasurementMacro*>;

// Rebuilds the list from the measurements' macros, binds inputs and sorts by dependency; false
// when an input id names no measurement of the sensor or on a cycle (the list then holds every
// macro in measurement order).
bool OrderMacros(MacroList& list, const QVector<VarnicMeasurement*>& measurements);
// Converts a block of whole sample records, each laid out as the raw macros' fields in list
// order; a trailing partial record is left unread.
void RunBlock(const MacroList& list, const quint8* bytes, int length, double period,
              double startTime, bool singleRead);
void RunEvent(const MacroList& list, const MacroDigitalEvent& event);
void ResetMacros(const MacroList& list);
void DrainMacros(const MacroList& list);
VarnicMeasurementMacro* FindMacroByMeasurementId(const MacroList& list, int id);
// Bytes per raw sample record.
int RecordLength(const MacroList& list);
// The measurements whose raw input, or an input of their inputs, is named by a set bit of
// the mask; raw macros take the bits 1, 2, 4, ... in list order.
void CollectAffectedMeasurements(const MacroList& list, int mask, QVector<VarnicMeasurement*>& out);
void SetRotaryZeroOnStart(const MacroList& list, bool zeroOnStart);
bool GetRotaryZeroOnStart(const MacroList& list);
// Makes every user calibration read 0 at its current value.
void TareUserCalibrations(const MacroList& list);
void ClearUserCalibrations(const MacroList& list);
void SetSingleReadMarks(const MacroList& list, bool singleRead);
