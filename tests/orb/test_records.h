// Two small records written by hand after the record pattern, for the struct,
// sequence and array tests:
//   struct Inner { long id; string label; };
//   struct Outer { string name; boolean flag; unsigned short width; Inner inner;
//                  sequence<Inner> items; char tag[4]; sequence<octet> data; };
// Members are kept by value and reached in place through their holders.
#pragma once
#include "cindral/idl_types.h"
#include "cindral/mapping.h"
#include "cindral/struct_base.h"
#include "cindral/vek_sequence.h"

#include <array>
#include <string>

using BooleanTraits = _VEK_NumberTraits<int32_t, tk_boolean, _Cindral_ValueHolder::from_boolean>;

// The struct type object of a record from its name and member tables.
template <class Record, size_t N>
const _Cindral_TypeRef& record_type(const char* name, const std::array<_Cindral_String, N>& names,
                                    const std::array<const _Cindral_TypeRef*, N>& types) {
  // A static in a template exists once for each pair of Record and N. The first call builds the
  // type object and later calls ignore their arguments, so each record must pass its own class as
  // Record. For "Inner" the id becomes "IDL:Inner:1.0".
  static _Cindral_IDL_StructType type(_Cindral_String((std::string("IDL:") + name + ":1.0").c_str()),
                                      _Cindral_String(name), uint32_t(N), names.data(), types.data(), 0);
  // The reference is static because callers keep its address: the member table of Outer stores
  // &Inner::_type().
  static const _Cindral_TypeRef ref(&type);
  return ref;
}

// A member is known by its index alone, so the name table, the type table, member_reference and
// set_member must agree: 0 is id, 1 is label. A member added to just some of them would be
// described as one thing and read or stored as another.
class Inner : public virtual _Cindral_AddressableStruct {
 public:
  int32_t id = 0;
  _Cindral_String label;

  // The tables are built on the first call, not at program start, so the type objects they point
  // to are asked for only when needed. They are static because the type object is given pointers
  // into them.
  static const _Cindral_TypeRef& _type() {
    static const std::array<_Cindral_String, 2> names{_Cindral_String("id"), _Cindral_String("label")};
    static const std::array<const _Cindral_TypeRef*, 2> types{&_Cindral_TypeRef::simple(tk_long),
                                                              &_Cindral_String::_type()};
    return record_type<Inner>("Inner", names, types);
  }
  static const _Cindral_Representation& _representation() { return _VEK_Static<Inner>::representation(); }
  static Inner* extract(const _Cindral_ValueHolder& holder) { return _VEK_Static<Inner>::extract(holder); }

  // The holder refers to the field itself, so reading through it changes this record, and it must
  // not be used after the record is gone. An index past the last member gives an empty holder.
  _Cindral_ValueHolder member_reference(uint32_t index) override {
    switch (index) {
      case 0: return _Cindral_ValueHolder::from_long(&id);
      case 1: return _Cindral_ValueHolder::from_object(&label);
      default: return {};
    }
  }
  // The mode says whether the value is copied or adopted and is passed on to the store. An index
  // past the last member returns false without touching the value.
  bool set_member(uint32_t index, const _Cindral_ValueHolder& value, int32_t mode) override {
    switch (index) {
      case 0: return _VEK_ElementTraits<int32_t>::store(id, value, mode);
      case 1: return _VEK_ElementTraits<_Cindral_String>::store(label, value, mode);
      default: return false;
    }
  }
  const _Cindral_Representation& representation() const override { return _representation(); }
  // The record's own representation is tried first, then the base is asked, which answers for the
  // struct interfaces. Without the second step a holder could be narrowed to Inner but not to
  // _Cindral_AddressableStruct.
  void* narrow(const _Cindral_Representation& asked) override {
    if (void* self = narrow_to(this, _representation(), asked)) return self;
    return _Cindral_AddressableStruct::narrow(asked);
  }
  // The copy constructor copies each member, and the label goes on sharing its characters with the
  // original. The caller ends the new value with release_value.
  _Cindral_ValueHolder clone() const override { return cindral_new_value<Inner>(*this); }
};

// The member order is chosen to need padding on the wire. With the name "ab" the count and text
// fill octets 0 to 5, flag is at 6, one octet of padding puts width at 8, and two more put
// inner.id at 12.
class Outer : public virtual _Cindral_AddressableStruct {
 public:
  _Cindral_String title;  // IDL member "name" (a field of that name would hide name())
  int32_t flag = 0;
  uint16_t width = 0;
  Inner inner;
  _VEK_Sequence<Inner> items;
  _VEK_Array<4, char> tag;
  _VEK_Sequence<unsigned char> data;

  // The order of both tables is the order of the members on the wire. Asking for Inner::_type()
  // here also builds the type of Inner first, if nothing has used it yet.
  static const _Cindral_TypeRef& _type() {
    static const std::array<_Cindral_String, 7> names{
        _Cindral_String("name"),  _Cindral_String("flag"), _Cindral_String("width"), _Cindral_String("inner"),
        _Cindral_String("items"), _Cindral_String("tag"),  _Cindral_String("data")};
    static const std::array<const _Cindral_TypeRef*, 7> types{
        &_Cindral_String::_type(),       &_Cindral_TypeRef::simple(tk_boolean), &_Cindral_TypeRef::simple(tk_ushort),
        &Inner::_type(),                 &_VEK_Sequence<Inner>::_type(),        &_VEK_Array<4, char>::_type(),
        &_VEK_Sequence<unsigned char>::_type()};
    return record_type<Outer>("Outer", names, types);
  }
  static const _Cindral_Representation& _representation() { return _VEK_Static<Outer>::representation(); }
  static Outer* extract(const _Cindral_ValueHolder& holder) { return _VEK_Static<Outer>::extract(holder); }

  // For inner the holder covers the whole nested record, whose own member_reference then leads to
  // its fields. Reading therefore goes down level by level and fills this object without temporary
  // copies.
  _Cindral_ValueHolder member_reference(uint32_t index) override {
    switch (index) {
      case 0: return _Cindral_ValueHolder::from_object(&title);
      case 1: return _Cindral_ValueHolder::from_boolean(&flag);
      case 2: return _Cindral_ValueHolder::from_ushort(&width);
      case 3: return _Cindral_ValueHolder::from_object(&inner);
      case 4: return _Cindral_ValueHolder::from_object(&items);
      case 5: return _Cindral_ValueHolder::from_object(&tag);
      case 6: return _Cindral_ValueHolder::from_object(&data);
      default: return {};
    }
  }
  bool set_member(uint32_t index, const _Cindral_ValueHolder& value, int32_t mode) override {
    switch (index) {
      case 0: return _VEK_ElementTraits<_Cindral_String>::store(title, value, mode);
      // flag is an int32_t in memory but a boolean in the type. The traits for int32_t would treat
      // it as a long, as they do for Inner's id, so the boolean traits are named explicitly.
      case 1: return BooleanTraits::store(flag, value, mode);
      case 2: return _VEK_ElementTraits<uint16_t>::store(width, value, mode);
      case 3: return _VEK_ElementTraits<Inner>::store(inner, value, mode);
      case 4: return _VEK_ElementTraits<_VEK_Sequence<Inner>>::store(items, value, mode);
      case 5: return _VEK_ElementTraits<_VEK_Array<4, char>>::store(tag, value, mode);
      case 6: return _VEK_ElementTraits<_VEK_Sequence<unsigned char>>::store(data, value, mode);
      default: return false;
    }
  }
  const _Cindral_Representation& representation() const override { return _representation(); }
  // A representation of another record, such as that of Inner, matches neither step and gives
  // nullptr, even though an Inner is one of the members.
  void* narrow(const _Cindral_Representation& asked) override {
    if (void* self = narrow_to(this, _representation(), asked)) return self;
    return _Cindral_AddressableStruct::narrow(asked);
  }
  _Cindral_ValueHolder clone() const override { return cindral_new_value<Outer>(*this); }
};
