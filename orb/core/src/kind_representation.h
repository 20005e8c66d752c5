// The generic representation of a kind of value: a type object of the kind
// with no members, under the core mapping, variant 0, no factory. Through it
// `narrow` reaches any value of the kind as its addressable interface. Kept
// in a function-local static, it lives until exit with its type object.
#pragma once
#include "cindral/mapping.h"
#include "cindral/representation.h"

#include <utility>

template <class Type>
class _Cindral_KindRepresentation {
 public:
  template <class... Args>
  explicit _Cindral_KindRepresentation(Args&&... type_arguments)
      : type_(std::forward<Args>(type_arguments)...),
        representation_(_Cindral_CoreMapping::instance().make_representation(_Cindral_TypeRef(&type_), 0, nullptr)) {}
  _Cindral_KindRepresentation(const _Cindral_KindRepresentation&) = delete;
  _Cindral_KindRepresentation& operator=(const _Cindral_KindRepresentation&) = delete;

  const _Cindral_Representation& representation() const { return representation_; }

 private:
  Type type_;  // heap flag 0: never counted
  _Cindral_Representation representation_;
};
