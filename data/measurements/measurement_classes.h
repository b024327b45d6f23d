// Fills the repository's table of makers with the measurement classes that live above it: the
// user-entered column, the clock/timer column and the model range. The program calls it once
// before the repository starts.
#pragma once

void RegisterMeasurementClasses();
// The reverse, for tests that register makers of their own afterwards.
void UnregisterMeasurementClasses();
