// Records what driver managers report, with the driver's ids as they were at that moment.
#pragma once

#include "transports/usb_driver.h"

#include <QString>
#include <QVector>

// The ids are copies taken when the event came in, so they stay readable after a manager has
// dropped the driver. After a removal the pointer is good for comparison only.
struct UsbEvent {
    bool added;
    UsbDriver* driver;
    int vendorId;
    int productId;

    // Ids are left out on purpose of the comparison: an expected removal can be written as {false,
    // driver, 0, 0} and still match.
    bool operator==(const UsbEvent& other) const
    {
        return added == other.added && driver == other.driver;
    }
};

class RecordingUsbHandler : public UsbDriverEventHandler {
public:
    bool OnDriverAdded(UsbDriver* driver) override
    {
        events.append({true, driver, driver->VendorId(), driver->ProductId()});
        return true;
    }

    bool OnDriverRemoved(UsbDriver* driver) override
    {
        events.append({false, driver, driver->VendorId(), driver->ProductId()});
        return true;
    }

    QVector<UsbEvent> Added() const
    {
        QVector<UsbEvent> added;
        for (const UsbEvent& event : events) {
            if (event.added)
                added.append(event);
        }
        return added;
    }

    QVector<UsbEvent> Removed() const
    {
        QVector<UsbEvent> removed;
        for (const UsbEvent& event : events) {
            if (!event.added)
                removed.append(event);
        }
        return removed;
    }

    QVector<UsbEvent> events;
};
