/*
 * Pairs a type with the mapping, variant and factory that produce its values. The mapping is held
 * by address, so it must outlive each representation that names it. Shared instances for the empty
 * and simple cases are built on first use and handed out by reference.
 */
#include "cindral/representation.h"

#include "cindral/mapping.h"
#include "cindral/value_holder.h"

#include <array>
#include <cstddef>

_Cindral_Representation::_Cindral_Representation() : mapping_(&_Cindral_CoreMapping::instance()) {}

_Cindral_Representation::_Cindral_Representation(const _Cindral_TypeRef& type, const _Cindral_Mapping& mapping,
                                                 int32_t variant, _Cindral_ValueFactory factory)
    : type_(type), mapping_(&mapping), variant_(variant), factory_(factory) {}

_Cindral_ValueHolder _Cindral_Representation::create_value() const {
  return factory_ != nullptr ? factory_(*this) : _Cindral_ValueHolder::make_empty();
}

// The factory is left out: two representations that differ only there are equal. Mappings are
// compared by address.
bool operator==(const _Cindral_Representation& a, const _Cindral_Representation& b) {
  return a.mapping_ == b.mapping_ && a.variant_ == b.variant_ && _Cindral_TypeRef::equal(a.type_, b.type_);
}

const _Cindral_Representation& _Cindral_Representation::empty() {
  static const _Cindral_Representation empty;
  return empty;
}

const _Cindral_Representation& _Cindral_Representation::simple(int32_t kind, int32_t variant) {
  constexpr int32_t kFirst = tk_short, kKinds = tk_octet - tk_short + 1;
  // Both variants of every simple kind, with the core mapping's default factory.
  static const std::array<_Cindral_Representation, 2 * kKinds> simple = [] {
    std::array<_Cindral_Representation, 2 * kKinds> made;
    // Variants sit side by side: i = 5 is kind kFirst + 2, variant 1, and the lookup below gets
    // back to it as 2 * 2 + 1.
    for (int32_t i = 0; i < 2 * kKinds; ++i) {
      made[size_t(i)] = _Cindral_CoreMapping::instance().make_representation(_Cindral_TypeRef::simple(kFirst + i / 2),
                                                                              i % 2, nullptr);
    }
    return made;
  }();
  // Anything outside the table gets empty(), so the index below stays in range.
  if (kind < kFirst || kind >= kFirst + kKinds || (variant != 0 && variant != 1)) return empty();
  return simple[size_t(2 * (kind - kFirst) + variant)];
}
