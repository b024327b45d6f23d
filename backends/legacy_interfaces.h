// Registers the legacy interfaces (Brevo, Corvi) with the interface factory, and their drivers'
// detection with the root's serial probes: Brevo first, then Corvi.
#pragma once

void RegisterLegacyInterfaces();
