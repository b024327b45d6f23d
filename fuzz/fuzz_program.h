// The whole program for the fuzz targets that drive it: started once, offscreen, in a scratch
// folder, with the maker's simulated spectrometer connected on a USB bus of its own, and every
// question answered as a user who goes on would. Never destroyed, like the application object:
// it lives as long as the process.
#pragma once

class SpectrometerAppCore;

namespace FuzzSupport {

// The running program; the first call makes the application object and starts the program.
SpectrometerAppCore& FuzzProgram();
// Until the hardware root has found the simulated spectrometer again (a reset of the
// experiment lets it go) and the controller has its settings.
void ConnectSpectrometer();
// Shows each page (and a tab of each tabbed page), as a user going through the opened
// experiment does: each hands its tools' values to the device.
void ShowEveryPage();
// Stops the run unless every setting of the connected spectrometer is one the program's tools
// and back-end could have set: whatever a document held reached the device only within them.
void CheckDeviceSettings();

} // namespace FuzzSupport
