// The simulated universal interface's own parts shared by its files: which channel numbers hold
// what on each model, the empty slot of the conversion sequence, and the framing of a stream
// block. Not for use outside platform/devices.
#pragma once

#include "platform/devices/simulated_dalen.h"

#include <QByteArray>

namespace Platform {

// The channel number that fills a slot of the conversion sequence with nothing.
constexpr quint8 kDalenSimEmptySlot = 22;

struct DalenSimLayout {
    int firstPort, lastPort;
    int firstConversion, lastConversion;
    int firstInput, lastInput;
    int firstDigital, lastDigital;
    int firstBuiltIn, lastBuiltIn;
    int alternateOffset;
    int maxSlots;
};

inline constexpr DalenSimLayout kDalenSimDalen = {0, 3, 4, 14, 4, 7, 23, 34, 38, 40, 37, 10};
inline constexpr DalenSimLayout kDalenSimEnmor = {0, 1, 2, 5, 2, 3, 6, 7, 9, 9, 8, 4};

inline const DalenSimLayout& DalenSimLayoutOf(SimulatedDalen::Model model)
{
    return model == SimulatedDalen::Model::Dalen ? kDalenSimDalen : kDalenSimEnmor;
}

// Appends one block of the stream: its mark, type and length, the payload, and zeros up to a
// multiple of four bytes.
void DalenSimAppendBlock(QByteArray& out, int type, const QByteArray& payload);

} // namespace Platform
