#include "tests/support/shipped_resources.h"

namespace TestSupport {

QString ShippedResourceFolder()
{
    return QStringLiteral(LUMETRA_COMMON_RESOURCE_DIR);
}

} // namespace TestSupport
