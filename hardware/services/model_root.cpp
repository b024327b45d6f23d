// The registered hardware root and the process-wide texts of the hardware objects.
#include "hardware/services/model_root.h"

namespace {

IHardwareModelRoot* g_modelRoot = nullptr;

} // namespace

IHardwareModelRoot* ModelRoot()
{
    return g_modelRoot;
}

void SetModelRoot(IHardwareModelRoot* root)
{
    g_modelRoot = root;
}

void IHardwareModelRoot::AnnounceSensor(
    RootEvent<Kestrom::SensorEventArgs> Kestrom::IKestrom::*event, Kestrom::ISensor* sensor)
{
    Kestrom::SensorEventArgs args(sensor);
    Announce(event, args);
}

bool IHardwareModelRoot::InstanceIsSampling()
{
    IHardwareModelRoot* root = ModelRoot();
    return root && root->IsSampling();
}

IHardwareModelRoot::Texts& IHardwareModelRoot::ProcessTexts()
{
    static Texts texts;
    return texts;
}

QString IHardwareModelRoot::NoUnitText()
{
    return ProcessTexts().noUnit;
}

QString IHardwareModelRoot::CalibrationPointText()
{
    return ProcessTexts().calibrationPoint;
}

QString IHardwareModelRoot::DirectUsbText()
{
    return ProcessTexts().directUsb;
}

QString IHardwareModelRoot::UnconnectedText()
{
    return ProcessTexts().unconnected;
}

QString IHardwareModelRoot::ProbeNamePattern()
{
    return ProcessTexts().probeNamePattern;
}
