// The record family: every IDL struct of the scan service is one class built
// on _VEK_Record, which reads everything it does from the record's member
// table (IDL name, form, offset of the field): the struct type object, the
// order on the wire, access by index and the dump. A record class only lists
// its members, once, as an X-macro:
//
//   #define VEK_MEMBERS_ScanStatus(M) M(_VEK_ULong, adfState) M(_VEK_ULong, currentJobId)
//   VEK_RECORD(ScanStatus)
//
// and its source file holds VEK_RECORD_LAYOUT(ScanStatus). Fields are kept by
// value and start at zero (held members empty), so nothing uninitialised
// reaches a device. Each member has the accessors of the family: name() to
// read, name() on a non-const record to write in place, name(value) to set.
#pragma once
#include "cindral/mapping.h"
#include "cindral/struct_base.h"
#include "cindral/vek_sequence.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <type_traits>

// --- Member forms: how a field of one IDL type is held, reached and dumped ---

template <class T>
void vek_dump(std::string& out, const T& value);

struct _VEK_MemberForm {
  const _Cindral_TypeRef& (*type)();
  // A holder that refers to the field in place and does not own it.
  _Cindral_ValueHolder (*reference)(void* field);
  // The holder's value into the field (mode 1 then frees the holder's value);
  // false, with the field unchanged, for a value of another kind or class.
  bool (*store)(void* field, const _Cindral_ValueHolder& value, int32_t mode);
  void (*dump)(const void* field, std::string& out);
};

template <class T, class Traits = _VEK_ElementTraits<T>>
struct _VEK_Form {
  using Field = T;
  static constexpr _VEK_MemberForm form{
      &Traits::type,
      [](void* field) { return Traits::reference(*static_cast<T*>(field)); },
      [](void* field, const _Cindral_ValueHolder& value, int32_t mode) {
        return Traits::store(*static_cast<T*>(field), value, mode);
      },
      [](const void* field, std::string& out) { vek_dump(out, *static_cast<const T*>(field)); },
  };
};

// The basic members: 32-, 16- and 8-bit fields. A boolean takes a whole
// 32-bit word and travels as one octet.
using _VEK_Long = _VEK_Form<int32_t>;
using _VEK_ULong = _VEK_Form<uint32_t>;
using _VEK_UShort = _VEK_Form<uint16_t>;
using _VEK_Octet = _VEK_Form<uint8_t>;
using _VEK_Boolean = _VEK_Form<int32_t, _VEK_NumberTraits<int32_t, tk_boolean, _Cindral_ValueHolder::from_boolean>>;
// The held members: strings, sequences, arrays and nested records.
template <class T>
using _VEK_Held = _VEK_Form<T>;

// The sequences and arrays the records hold (the octet sequence is the broker's).
using _VEK_ULongSeq = _VEK_Sequence<uint32_t>;
using _VEK_UShortSeq = _VEK_Sequence<uint16_t>;
using _VEK_OctetSeq = _VEK_Sequence<unsigned char>;
using _VEK_OctetArray256 = _VEK_Array<256, unsigned char>;
using _VEK_CharArray4 = _VEK_Array<4, char>;

// --- Member tables ---

struct _VEK_Member {
  const char* name;  // the IDL member name
  const _VEK_MemberForm* form;
  size_t offset;  // of the field within the record's fields
};

struct _VEK_RecordLayout {
  const char* name;  // the IDL struct name; the repository id is "IDL:<name>:1.0"
  const _VEK_Member* members;
  uint32_t count;

  const _VEK_Member* member(uint32_t index) const { return index < count ? &members[index] : nullptr; }
};

// A record's struct type, built from its table (heap flag 0: never counted).
class _VEK_RecordType {
 public:
  explicit _VEK_RecordType(const _VEK_RecordLayout& layout);
  _VEK_RecordType(const _VEK_RecordType&) = delete;
  _VEK_RecordType& operator=(const _VEK_RecordType&) = delete;
  const _Cindral_TypeRef& ref() const { return ref_; }

 private:
  _Cindral_IDL_StructType type_;
  _Cindral_TypeRef ref_;
};
// "Name { member: value, ... }" from the table, nested records and sequences included.
void vek_dump_record(std::string& out, const _VEK_RecordLayout& layout, const void* fields);

// --- The base ---

template <class Self, class Fields>
class _VEK_Record : protected Fields, public virtual _Cindral_AddressableStruct {
  using Static = _VEK_Static<Self>;

 public:
  // Index outside the members, or a holder of another kind or class: false,
  // nothing changes.
  bool set_member(uint32_t index, const _Cindral_ValueHolder& value, int32_t mode) override {
    const _VEK_Member* member = Self::_layout().member(index);
    return member != nullptr && member->form->store(field(*member), value, mode);
  }
  _Cindral_ValueHolder member_reference(uint32_t index) override {
    const _VEK_Member* member = Self::_layout().member(index);
    return member != nullptr ? member->form->reference(field(*member)) : _Cindral_ValueHolder();
  }

  // Built once, on first use, from any thread.
  static const _Cindral_TypeRef& _type() {
    static const _VEK_RecordType type(Self::_layout());
    return type.ref();
  }
  static const _Cindral_Representation& _representation() { return Static::representation(); }
  // A new default record in a holder that owns it.
  static _Cindral_ValueHolder _factory(const _Cindral_Representation& r) { return Static::factory(r); }
  static Self* extract(const _Cindral_ValueHolder& holder) { return Static::extract(holder); }

  const _Cindral_Representation& representation() const override { return _representation(); }
  void* narrow(const _Cindral_Representation& asked) override {
    if (void* self = narrow_to(static_cast<Self*>(this), _representation(), asked)) return self;
    return _Cindral_AddressableStruct::narrow(asked);
  }
  _Cindral_ValueHolder clone() const override { return cindral_new_value<Self>(static_cast<const Self&>(*this)); }

  void dump(std::string& out) const { vek_dump_record(out, Self::_layout(), static_cast<const Fields*>(this)); }
  std::string dump() const {
    std::string out;
    dump(out);
    return out;
  }

 private:
  void* field(const _VEK_Member& member) {
    return reinterpret_cast<char*>(static_cast<Fields*>(this)) + member.offset;
  }
};

// --- Dumps of field values ---

void vek_dump_number(std::string& out, int64_t value);
void vek_dump_octets(std::string& out, const unsigned char* octets, uint32_t count);

template <class T>
void vek_dump(std::string& out, const T& value) {
  if constexpr (std::is_integral_v<T>) {
    vek_dump_number(out, int64_t(value));
  } else if constexpr (std::is_same_v<T, _Cindral_String>) {
    out += '"';
    if (!value.is_null()) out += value.c_str();
    out += '"';
  } else if constexpr (std::is_same_v<T, _VEK_OctetSeq>) {
    vek_dump_octets(out, value.buffer(), value.length());
  } else if constexpr (std::is_same_v<T, _VEK_OctetArray256>) {
    vek_dump_octets(out, value.buffer(), 256);
  } else if constexpr (requires { value.dump(out); }) {
    value.dump(out);
  } else {
    out += '[';
    for (uint32_t i = 0; i < value.length(); ++i) {
      if (i != 0) out += ", ";
      vek_dump(out, value[i]);
    }
    out += ']';
  }
}

// --- Declaring a record from its member list ---

#define VEK_FIELD(Form, name) Form::Field name##_{};
#define VEK_ACCESSORS(Form, name)                                         \
  const Form::Field& name() const { return this->name##_; }              \
  Form::Field& name() { return this->name##_; }                          \
  void name(const Form::Field& value) { this->name##_ = value; }

// The fields struct and the record class; anything after the name goes into
// the class (a constructor of its own, say).
#define VEK_RECORD(Name, ...)                                              \
  struct Name##_Fields {                                                 \
    VEK_MEMBERS_##Name(VEK_FIELD)                                        \
  };                                                                     \
  class Name : public _VEK_Record<Name, Name##_Fields> {                 \
   public:                                                               \
    __VA_ARGS__                                                          \
    VEK_MEMBERS_##Name(VEK_ACCESSORS)                                    \
    static const _VEK_RecordLayout& _layout();                           \
  }

// The member table, in a source file that has silenced -Winvalid-offsetof:
// the fields structs hold classes with virtual bases, so they are not
// standard-layout, but each offset is that of a direct member of a class
// without virtual bases of its own, which g++ and clang compute exactly.
#define VEK_MEMBER_ROW(Form, name) {#name, &Form::form, offsetof(Fields, name##_)},
#define VEK_RECORD_LAYOUT(Name)                                                         \
  const _VEK_RecordLayout& Name::_layout() {                                            \
    using Fields = Name##_Fields;                                                       \
    static const _VEK_Member members[] = {VEK_MEMBERS_##Name(VEK_MEMBER_ROW)};          \
    static const _VEK_RecordLayout layout{#Name, members, uint32_t(std::size(members))}; \
    return layout;                                                                      \
  }
