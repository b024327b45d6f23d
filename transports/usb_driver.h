// The abstract USB driver every device of the maker's USB command set is reached through,
// the driver managers that find such devices, and the face that hears of their arrivals.
#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

// The instrument maker's USB vendor id.
constexpr int VarnicVendorId = 0x0945;

// One opened device. The base answers every operation with nothing useful (0, false, empty);
// each transport overrides what it can carry.
class UsbDriver {
public:
    // What TransportKind answers.
    static constexpr int DirectTransport = 1;
    static constexpr int TunnelledTransport = 2;

    virtual ~UsbDriver() = 0;

    virtual int VendorId() const { return 0; }
    virtual int ProductId() const { return 0; }
    virtual bool IsHighSpeed() const { return false; }
    // The name under which the driver can be opened again; empty when it cannot.
    virtual QString DeviceName() const { return QString(); }
    virtual int TransportKind() const { return 0; }
    virtual int CurrentFrameNumber() { return -1; }

    // Vendor requests to the device (request type 0xC0 in, 0x40 out). actual may be null.
    virtual bool VendorRequestIn(quint8 request, quint16 value, quint16 index, void* buffer,
                                 int length, int* actual);
    virtual bool VendorRequestOut(quint8 request, quint16 value, quint16 index, const void* buffer,
                                  int length);

    // Bulk transfers on an endpoint address (bit 7 set for IN). actual may be null.
    virtual bool BulkRead(quint8 endpoint, void* buffer, int length, int* actual);
    virtual bool BulkWrite(quint8 endpoint, const void* buffer, int length, int* actual);
    virtual bool ResetPipe(quint8 endpoint);
    virtual bool AbortPipe(quint8 endpoint);
    virtual bool SetPipeTimeout(quint8 endpoint, int milliseconds);

    // A driver on the same device for use from a second thread at the same time.
    virtual UsbDriver* SecondInterface() { return this; }

    // Request 0xED: the real product id of a multi-purpose board; -1 when the request fails or
    // does not answer exactly 2 bytes.
    int RequestProductId();

    // Loads the EZ-USB RAM image into a board without firmware and starts its CPU.
    bool LoadRamImage();
};

// Hears of drivers that a manager opened or lost. The manager owns the driver: after
// OnDriverRemoved returns it is destroyed or set aside, so the handler must let go of it.
class UsbDriverEventHandler {
public:
    virtual ~UsbDriverEventHandler() = default;
    virtual bool OnDriverAdded(UsbDriver* driver) = 0;
    virtual bool OnDriverRemoved(UsbDriver* driver) = 0;
};

// Finds, opens and owns the drivers of one transport. A null handler reports nothing.
class UsbDriverMgr {
public:
    virtual ~UsbDriverMgr() = default;

    // Reports every new device with OnDriverAdded and every vanished one with OnDriverRemoved.
    virtual bool Enumerate(UsbDriverEventHandler* handler) = 0;
    // Closes the given driver (null: every driver), reporting each with OnDriverRemoved.
    virtual bool CloseDrivers(UsbDriverEventHandler* handler, UsbDriver* driver) = 0;
    // Closes for good; only the tunnelled transports keep closed drivers aside otherwise.
    virtual bool ReleaseDrivers(UsbDriverEventHandler* handler, UsbDriver* driver)
    {
        return CloseDrivers(handler, driver);
    }
    // Appends every open driver of that product id, or every open driver for -1.
    virtual bool ListDrivers(std::vector<UsbDriver*>& out, int productId) = 0;
    // The driver that answers to the name, reported as the manager's transport says; null when
    // the manager does not know the name.
    virtual UsbDriver* OpenByName(UsbDriverEventHandler* handler, const QString& name)
    {
        Q_UNUSED(handler);
        Q_UNUSED(name);
        return nullptr;
    }
};
