// The USB transport's four module hooks, in their start-up order: the
// transport, its profile factories, the USB connection table and the
// IEEE 1284.4 connection table.
#pragma once
#include <cstdint>

int32_t UsbIOP_transport_hook(int32_t mode);
int32_t UsbIOP_profile_factories_hook(int32_t mode);
int32_t UsbIOP_connection_table_hook(int32_t mode);
int32_t Dot4IOP_connection_table_hook(int32_t mode);
