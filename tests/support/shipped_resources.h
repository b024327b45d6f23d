// Where the build tree holds the files shipped beside the program (the common resource
// folder), for tests that read the shipped datasheets.
#pragma once

#include <QString>

namespace TestSupport {

QString ShippedResourceFolder();

} // namespace TestSupport
