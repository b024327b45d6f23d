// Traces a byte buffer to the debug log in the offset / hex / characters layout that the
// device drivers use for protocol traffic.
#pragma once

// One debug line "oooo: " per 16 bytes; nothing for null data or a length below 1.
void HexDump(const void* data, int length);
