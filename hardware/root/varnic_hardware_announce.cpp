// Telling the program that an interface's channels and sensors came or went with their device,
// and asking whether a logging device's data should be downloaded before it is used.
#include "hardware/root/varnic_hardware.h"

#include "hardware/model/varnic_interface.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_sensor.h"
#include "hardware/services/hardware_services.h"
#include "platform/key_state.h"

void VarnicHardware::AnnounceChannels(Kestrom::IInterface* interface, bool connected)
{
    if (!interface)
        return;
    // A copy: a subscriber may change the interface's channels while it hears of them.
    const QList<Kestrom::IInterfaceChannel*> channels = interface->GetChannels();
    for (Kestrom::IInterfaceChannel* channel : channels) {
        if (!channel || (!channel->GetSensor() && !channel->HasFollowers()))
            continue;
        if (auto* sensor = dynamic_cast<VarnicSensor*>(channel->GetSensor())) {
            Kestrom::SensorEventArgs args(sensor);
            (connected ? SensorConnected : SensorDisconnected).Raise(*this, args);
        }
        Kestrom::ChannelEventArgs args(channel);
        (connected ? ChannelConnected : ChannelDisconnected).Raise(*this, args);
    }
}

bool VarnicHardware::QueryConnectAndHarvest(Kestrom::IInterface* interface, bool poll, bool& asked)
{
    asked = false;
    if (!interface)
        return true;
    ZLogStatus status;
    if (VarnicBLEDriver* link = interface->GetSecondDriver()) {
        const auto& read = HardwareServices().readLogStatus;
        ZLogStatus fresh;
        if (read && read(link, fresh))
            status = fresh;
    }
    // Held while the device connects, Shift asks for its data whatever its own setting says.
    const bool harvest = status.newData || Platform::IsKeyHeld(Qt::Key_Shift);
    if (!status.logging && (status.stored == 0 || !harvest))
        return true;

    if (poll) {
        if (auto* own = dynamic_cast<VarnicInterface*>(interface))
            own->PollForConnections();
    }
    Kestrom::ConnectAndHarvestDataQueryEventArgs args(interface);
    ConnectAndHarvestDataQuery.Raise(*this, args);
    asked = true;
    return (args.Answer & 0xFF) != 0;
}
