#include "cindral/tx_type.h"
#include "cindral/value_holder.h"

// Assignment goes through the conversion stream, which comes next.
bool _Cindral_TxType::assign(const _Cindral_ValueHolder&) { return false; }

bool _Cindral_ValueHolder::assign(const _Cindral_ValueHolder& source) const {
  if (state_ == kObject) return object()->assign(source);
  return state_ == kEmpty && source.is_empty();
}
