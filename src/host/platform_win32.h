// The host platform table built on Win32.
#pragma once

#include "host/platform.h"

namespace pellidor {

HostPlatform Win32HostPlatform();

}  // namespace pellidor
