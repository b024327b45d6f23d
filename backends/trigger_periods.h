// The sample periods of a capture the interface itself triggers: one fixed table from 1 us to
// 0.1 s, shared by every interface that keeps samples around a trigger in its own hardware.
#pragma once

namespace TriggerPeriods {

// Table entries count in units of 100 ns.
constexpr double UnitsPerSecond = 10000000.0;
// The period, in seconds, of a request beyond the table's longest entry.
constexpr double BeyondTable = 0.1;

// The first table entry at or above the request, in units of 100 ns; the request is cut to whole
// units first, with a thousandth of a unit of slack against rounding. 0 when the request lies
// beyond the table.
int StepAtOrAbove(double seconds);

// That entry in seconds (entry / UnitsPerSecond), or BeyondTable.
double SnapToTriggerPeriod(double seconds);

} // namespace TriggerPeriods
