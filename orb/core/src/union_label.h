// Union labels travel in the encoding of the discriminator's kind and are
// held as signed 32-bit values (short and char sign-extended, unsigned short
// and octet zero-extended). Other discriminator kinds cannot be written or read.
#pragma once
#include "cindral/transport_stream.h"

#include <cstdint>

bool cindral_put_label(_Cindral_Transport_OutStream& out, int32_t discriminator_kind, int32_t label);
bool cindral_get_label(_Cindral_Transport_InStream& in, int32_t discriminator_kind, int32_t& label);
