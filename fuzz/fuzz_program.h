// The whole program for the fuzz targets that drive it: started once, offscreen, in a scratch
// folder, on a USB bus of its own that holds no device, with every question answered as a user
// who goes on would. Never destroyed, like the application object: it lives as long as the
// process.
#pragma once

class SpectrometerAppCore;

namespace FuzzSupport {

// The running program; the first call makes the application object and starts the program.
SpectrometerAppCore& FuzzProgram();

} // namespace FuzzSupport
