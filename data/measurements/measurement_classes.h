// Fills the repository's table of makers with the measurement classes that live above it. The
// program calls it once before the repository starts.
#pragma once

void RegisterMeasurementClasses();
// The reverse, for tests that register makers of their own afterwards.
void UnregisterMeasurementClasses();
