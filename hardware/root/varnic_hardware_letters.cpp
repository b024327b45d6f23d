// Telling several interfaces apart: letters for ordinary interfaces, colour qualifiers and
// colours for the instrumented carts.
#include "hardware/root/varnic_hardware.h"

#include "datasheets/datasheet_strings.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/services/hardware_services.h"

#include <QRegularExpression>

namespace {

constexpr int kRedCart = 1;
constexpr int kBlueCart = 2;

// Kinds that are never named: no device, the adapter interfaces, the function generator, the
// spectrometer, the computer and the digital timing interface.
bool IsUnnamedKind(int kind)
{
    switch (kind) {
    case 0:
    case 1:
    case 2:
    case 11:
    case 12:
    case 14:
    case 15:
        return true;
    default:
        return false;
    }
}

QString LetterName(int index)
{
    const QChar letter(QLatin1Char('A').unicode() + index % 26);
    return index < 26 ? QString(letter) : QStringLiteral("A") + letter;
}

} // namespace

void VarnicHardware::AssignInterfaceLetters()
{
    QList<VarnicInterface*> lettered;
    QList<VarnicInterface*> redCarts;
    QList<VarnicInterface*> blueCarts;
    for (VarnicInterface* interface : m_interfaces) {
        if (!interface || IsUnnamedKind(interface->GetKind()))
            continue;
        const int kind = interface->GetKind();
        if (kind == OnBoardInterfaceKind || kind == DigitalAdapterKind)
            continue;
        if (kind == CartKind)
            (interface->GetSubType() == kRedCart ? redCarts : blueCarts).append(interface);
        else
            lettered.append(interface);
    }

    const bool useLetters = redCarts.size() + blueCarts.size() + lettered.size() > 1;
    for (int k = 0; k < lettered.size(); ++k) {
        VarnicInterface* interface = lettered[k];
        const QString name = useLetters ? LetterName(k) : QString();
        if (interface->GetDisplayName() == name)
            continue;
        interface->SetName(name);
        RaiseSensorLocationChanged(interface);
    }

    if (redCarts.isEmpty() && blueCarts.isEmpty())
        return;
    ApplyCartQualifiers(redCarts);
    ApplyCartQualifiers(blueCarts);
}

void VarnicHardware::ApplyCartQualifiers(const QList<VarnicInterface*>& carts)
{
    if (carts.isEmpty())
        return;
    const bool red = carts.first()->GetSubType() == kRedCart;
    const bool several = carts.size() > 1;
    const QString key = red ? (several ? QStringLiteral("RolvexRedQualifierOrd")
                                       : QStringLiteral("RolvexRedQualifier"))
                            : (several ? QStringLiteral("RolvexBlueQualifierOrd")
                                       : QStringLiteral("RolvexBlueQualifier"));
    const QString qualifier = HardwareStrings().InterfaceStringForTag(key);
    static const QRegularExpression placeMarker(QStringLiteral("%\\d"));
    const bool hasMarker = qualifier.contains(placeMarker);
    for (int i = 0; i < carts.size(); ++i) {
        carts[i]->SetName(hasMarker ? qualifier.arg(i + 1) : qualifier);
        RaiseSensorLocationChanged(carts[i]);
    }
}

void VarnicHardware::RaiseSensorLocationChanged(VarnicInterface* interface)
{
    for (Kestrom::ISensor* sensor : interface->GetSensors()) {
        Kestrom::SensorEventArgs args(sensor);
        SensorLocationChanged.Raise(*this, args);
    }
}

bool VarnicHardware::AssignCartColours(VarnicInterface* interface)
{
    if (!interface || interface->GetKind() != CartKind)
        return false;
    QList<VarnicInterface*> redCarts;
    QList<VarnicInterface*> blueCarts;
    for (VarnicInterface* listed : m_interfaces) {
        if (!listed || listed->GetKind() != CartKind)
            continue;
        if (listed->GetSubType() == kRedCart)
            redCarts.append(listed);
        else if (listed->GetSubType() == kBlueCart)
            blueCarts.append(listed);
    }
    if (redCarts.isEmpty() || blueCarts.isEmpty())
        return false;

    if (redCarts.contains(interface)) {
        // The first cart of its colour paints the carts of the other colour too.
        if (redCarts.size() == 1) {
            for (VarnicInterface* cart : blueCarts)
                cart->SetPreferredColor(CartBlue);
        }
        interface->SetPreferredColor(CartRed);
    } else if (blueCarts.contains(interface)) {
        if (blueCarts.size() == 1) {
            for (VarnicInterface* cart : redCarts)
                cart->SetPreferredColor(CartRed);
        }
        interface->SetPreferredColor(CartBlue);
    }
    return false;
}
