// Fills the repository's table of makers with the bundle classes and gives every bundle input
// its statistics and the repository its selection manager. The program calls it once before
// the repository starts.
#pragma once

void RegisterDataBundleClasses();
// The reverse, for tests that register makers of their own afterwards.
void UnregisterDataBundleClasses();
