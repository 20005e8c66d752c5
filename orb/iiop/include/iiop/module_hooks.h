// The TCP transport's three module hooks, in their start-up order: the
// transport, its profile factories, its connection table.
#pragma once
#include <cstdint>

int32_t IIOP_transport_hook(int32_t mode);
int32_t IIOP_profile_factories_hook(int32_t mode);
int32_t IIOP_connection_table_hook(int32_t mode);
