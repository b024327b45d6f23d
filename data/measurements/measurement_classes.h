// Fills the repository's table of makers with the measurement classes that live above it: the
// user-entered column, the clock/timer column, the model range, the configurable and snapshot
// measurements, video sources and video analysis. The program calls it once before the
// repository starts.
#pragma once

void RegisterMeasurementClasses();
// The reverse, for tests that register makers of their own afterwards.
void UnregisterMeasurementClasses();
