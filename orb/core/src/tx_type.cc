/*
 * Gives typed values and input streams their defaults: the type comes from the representation,
 * narrowing needs an equal representation, and a new input stream starts with the core mapping.
 */
#include "cindral/tx_type.h"

#include "cindral/mapping.h"
#include "cindral/representation.h"
#include "cindral/transport_stream.h"
#include "cindral/value_holder.h"

const _Cindral_TypeRef& _Cindral_TxType::type() const { return representation().type(); }

void* _Cindral_TxType::narrow_to(void* self, const _Cindral_Representation& own,
                                 const _Cindral_Representation& asked) {
  return asked == own ? self : nullptr;
}

_Cindral_Transport_InStream::_Cindral_Transport_InStream() : mapping_(&_Cindral_CoreMapping::instance()) {}
