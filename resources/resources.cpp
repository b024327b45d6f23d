// Registration of the program's built-in resource tree (":/Resources/...").
#include "resources/resources.h"

#include <QtGlobal>

void InitLumetraResources()
{
    Q_INIT_RESOURCE(lumetra);
    Q_INIT_RESOURCE(lumetra_images);
}
