// The data channel of a network or USB scanner: raw octets read from the
// broker connection the scan proxy is bound to, through its receive buffer
// (what arrived right after the last reply comes first). Holds a reference
// on the connection for as long as the page is read.
#pragma once
#include "page/data_channel.h"

#include "cindral/counted.h"

#include <memory>

std::unique_ptr<DataChannel> NewConnectionChannel(const _Cindral_ConnectionRef& connection);
