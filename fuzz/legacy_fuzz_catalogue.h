// The catalogue the legacy and universal interface targets run over: the four interfaces'
// channels and a few sensors of the kinds their streams treat apart, written to the scratch
// folder once per process.
#pragma once

#include <QByteArray>

namespace LegacyFuzz {

// Writes the catalogue, installs it with a fresh hardware root; once per process.
void InstallCatalogueAndRoot();

} // namespace LegacyFuzz
