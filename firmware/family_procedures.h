// The update procedures of the device families that have one of their own: the older
// interfaces, the universal interfaces and the handheld (kinds 2, 3, 0x2131, 5, 6, 12 and 14).
// The record hands such a device to them instead of running a boot-loader procedure itself.
// The program's are OlderFamilyProcedures; tests put recording ones in their place.
#pragma once

class VarnicFirmwareDevice;

class IFamilyProcedures {
public:
    virtual ~IFamilyProcedures() = default;

    // The procedure of the device's kind: true when the device needs no further step, false
    // when it restarts.
    virtual bool UpdateFamily(VarnicFirmwareDevice& device, int kind) = 0;
    // Whether every image that procedure would write can be read and used, checked before the
    // update is offered; when not, the reason is kept in the record. Without a procedure of its
    // own there is nothing to check.
    virtual bool CheckFamilyImages(VarnicFirmwareDevice& device, int kind)
    {
        (void)device;
        (void)kind;
        return true;
    }
    // Whether the procedure, at the pass the device is at, looks for the user's cancel between
    // its steps, so that one given now still ends the update.
    virtual bool HonoursCancel(const VarnicFirmwareDevice& device, int kind) const
    {
        (void)device;
        (void)kind;
        return false;
    }
};
