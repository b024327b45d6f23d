// Registration of the program's built-in resource tree (":/Resources/...").
#pragma once

// The tree lives in a static library, whose registration is not pulled in by the linker on its
// own: call this once at start-up, before the first resource path is opened. Calling it again
// does no harm.
void InitLumetraResources();
