// The hardware part of an experiment description as an opened document hands it to the
// hardware root: loaded into a fresh root whose interface factory makes test back-ends of
// several kinds over the shipped catalogue, saved, then loaded into a fresh root again and saved
// again. Promises: the second save equals the first, nothing leaks, and every listed interface
// has the kind it was made for.
//
// Input: the bytes of a "Hardware" element.
#include "datasheets/datasheet_catalog.h"
#include "foundation/settings.h"
#include "foundation/xml_text.h"
#include "fuzz/fuzz_support.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/services/hardware_services.h"
#include "hardware/root/interface_factory.h"
#include "hardware/root/varnic_hardware.h"
#include "platform/usb/simulated_usb.h"
#include "platform/usb/usb_host.h"
#include "transports/usb_driver_mgr_list.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>

#include <memory>

namespace {

// A document deeper than this is refused before it is parsed, as the document reader does.
constexpr int kDepthLimit = 256;

// Kinds the factory makes, with the one whose outputs come back from the document.
constexpr int kKinds[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 16, 17, 21, 22, 23, 24, 1025, 1029};
constexpr int kRestoringKind = 11;

class FuzzInterface : public VarnicInterface {
public:
    explicit FuzzInterface(int kind) : m_madeAs(kind)
    {
        SetKind(kind);
        LoadDefinition(kind);
    }
    bool RestoresOutputChannels() override { return m_madeAs == kRestoringKind; }
    int MadeAs() const { return m_madeAs; }

private:
    int m_madeAs;
};

void SetUp()
{
    SetCommonResourcePath(QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                          QStringLiteral("/" LUMETRA_FUZZ_RESOURCES_FROM_PROGRAM)));
    ZDatasheetCatalog::Instance().Load();
    // A bus of its own with no device, so the root's device handling never reaches the machine.
    Platform::SetUsbHost(std::make_shared<Platform::SimulatedUsbHost>());
    static UsbDriverMgrList managers;
    ZHardwareServices services;
    services.usbManagers = &managers;
    SetHardwareServices(services);
    for (int kind : kKinds) {
        ZInterfaceFactory::Instance().Register(
            kind, [](int made, int) -> VarnicInterface* { return new FuzzInterface(made); });
    }
}

void CheckKinds(VarnicHardware& root)
{
    for (VarnicInterface* interface : root.Interfaces()) {
        auto* made = dynamic_cast<FuzzInterface*>(interface);
        FUZZ_CHECK(made);
        FUZZ_CHECK(made->GetKind() == made->MadeAs());
    }
}

// A fresh root loads the element and saves what it restored.
QByteArray LoadAndSave(const QDomElement& element)
{
    VarnicHardware::CreateInstance(false);
    VarnicHardware& root = *VarnicHardware::GetInstance();
    FUZZ_CHECK(!root.LoadSettings(element));
    FUZZ_CHECK(!root.IsLoadingSettings());
    CheckKinds(root);
    QDomDocument document;
    QDomElement saved = document.createElement(QStringLiteral("Hardware"));
    document.appendChild(saved);
    FUZZ_CHECK(!root.SaveSettings(saved));
    VarnicHardware::DestroyInstance();
    return XmlText(document, 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce(SetUp);
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QDomDocument input;
    if (!FuzzSupport::ReadInputXml(bytes, input, kDepthLimit))
        return 0;

    const QByteArray first = LoadAndSave(input.documentElement());
    QDomDocument again;
    FUZZ_CHECK(FuzzSupport::ReadInputXml(first, again, kDepthLimit));
    const QByteArray second = LoadAndSave(again.documentElement());
    FUZZ_CHECK(first == second);
    return 0;
}
