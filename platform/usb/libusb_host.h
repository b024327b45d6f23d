// The real USB bus through libusb-1.0. Only devices of the known vendors are listed or opened.
#pragma once

#include "platform/usb/usb_host.h"

#include <memory>

namespace Platform {

// Starts libusb and its event thread; a host that sees no device when libusb cannot start.
std::shared_ptr<IUsbHost> CreateLibusbHost();

} // namespace Platform
