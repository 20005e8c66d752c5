// Reading one member or element of an addressable value, generated or
// generic alike: in place through its reference when the value keeps
// storage for it; otherwise into a default value made through the value's own
// mapping, which `set` then hands over (adopted). A value that cannot be
// handed over is released here.
#pragma once
#include "cindral/limits.h"
#include "cindral/mapping.h"
#include "cindral/transport_stream.h"
#include "cindral/value_holder.h"
#include "generic_build.h"

template <class Set>
bool cindral_read_part(const _Cindral_ValueHolder& reference, const _Cindral_TypeRef& type,
                       const _Cindral_Mapping& mapping, _Cindral_Transport_InStream& in, Set set) {
  const _Cindral_BuildScope build;  // the values a whole read makes share one budget
  const _Cindral_NestingGuard level;
  if (!level) return false;
  if (!reference.is_empty()) return reference.unmarshal(in);
  _Cindral_ValueHolder made = cindral_default_value(type, mapping);
  if (made.is_empty()) return false;
  if (made.unmarshal(in) && set(made)) return true;
  made.release_value();
  return false;
}

// Reads `count` parts of one type, part i through reference(i) or set(i, made).
template <class Reference, class Set>
bool cindral_read_parts(uint32_t count, const _Cindral_TypeRef& type, const _Cindral_Mapping& mapping,
                        _Cindral_Transport_InStream& in, Reference reference, Set set) {
  return cindral_each(count, [&](uint32_t i) {
    return cindral_read_part(reference(i), type, mapping, in, [&](const _Cindral_ValueHolder& made) { return set(i, made); });
  });
}

// step(i) for i in [0, count) until one fails: members and elements go in
// order, and the first failure stops the value there.
template <class Step>
bool cindral_each(uint32_t count, Step step) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!step(i)) return false;
  }
  return true;
}

// Writes `count` parts, part i through the holder part(i).
template <class Part>
bool cindral_write_parts(uint32_t count, _Cindral_Transport_OutStream& out, Part part) {
  return cindral_each(count, [&](uint32_t i) { return part(i).marshal(out); });
}
