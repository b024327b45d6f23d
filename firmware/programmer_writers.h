// The image writes and Bluetooth module steps of the update procedures carried out by the
// program's programmers: one programmer per write, bound to the interface or wireless driver
// the request names, its progress passed on to the request's.
#pragma once

#include "firmware/firmware_writers.h"

class ProgrammerFirmwareWriters : public IFirmwareWriters {
public:
    bool WriteImage(const WriteRequest& request) override;
    // The interface's classic Bluetooth module (programmer_writers_module.cpp).
    bool UpdateModuleFirmware(const ModuleRequest& request, const QString& path) override;
    bool WriteModuleSettings(const ModuleRequest& request, const QString& nameFormat) override;
};
