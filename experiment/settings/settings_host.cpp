// The runs the control opens, as the settings sets name them.
#include "experiment/settings/settings_host.h"

namespace ExperimentControls {

const QString ISettingsHost::RunNamespace = QStringLiteral("Run");

ZNumberedObjectID ISettingsHost::RunId(int number)
{
    return ZNumberedObjectID(RunNamespace, number);
}

} // namespace ExperimentControls
