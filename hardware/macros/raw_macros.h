// The leaves of a sensor's macro list: each reads its own little-endian field of the raw
// sample record at the shared cursor and yields the decoded value at the sample time. None and
// Constant read nothing.
#pragma once

#include "hardware/macros/measurement_macro.h"

// Never yields a point; stands for unknown types and unsupported field sizes.
class VarnicMacroNone final : public VarnicMeasurementMacro {};

// Yields its value ("Value") at every sample time.
class VarnicMacroConstant final : public VarnicMeasurementMacro {
public:
    void Convert() override;
};

#define LUMETRA_RAW_MACRO(name)                                                                    \
    class name final : public VarnicMeasurementMacro {                                             \
    public:                                                                                        \
        void Convert() override;                                                                   \
    }

// Always 0, reads nothing.
LUMETRA_RAW_MACRO(VarnicMacroRawDigital0);
// Unsigned 8 and 16 bits.
LUMETRA_RAW_MACRO(VarnicMacroRawDigital1);
LUMETRA_RAW_MACRO(VarnicMacroRawDigital2);
// Signed 16 and 32 bits.
LUMETRA_RAW_MACRO(VarnicMacroRaw2sComp2);
LUMETRA_RAW_MACRO(VarnicMacroRawDigital4);
// IEEE single and double precision.
LUMETRA_RAW_MACRO(VarnicMacroRawFloat4);
LUMETRA_RAW_MACRO(VarnicMacroRawFloat8);
// Volts of an analog input from an unsigned 8- or 16-bit or a signed 32-bit field.
LUMETRA_RAW_MACRO(VarnicMacroRawAnalog1);
LUMETRA_RAW_MACRO(VarnicMacroRawAnalog2);
LUMETRA_RAW_MACRO(VarnicMacroRawAnalog4);
// Signed 16.16 fixed point.
LUMETRA_RAW_MACRO(VarnicMacroDirect4);

#undef LUMETRA_RAW_MACRO
