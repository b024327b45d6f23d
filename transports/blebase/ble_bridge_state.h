// Whether the bridge program serves this program's Bluetooth LE scans, as the scanner behind it
// tells the ones who show its devices.
#pragma once

enum class BleBridgeState {
    Serving,
    // Another running copy of the program holds the bridge: its ports are fixed.
    HeldByAnotherCopy,
    // No bridge runs for this program: it could not be started, or it ended.
    NotRunning,
};
