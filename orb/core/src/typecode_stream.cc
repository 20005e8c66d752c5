// Type codes. A type reference is written and read through a wrapper around
// the caller's stream that remembers the type objects of one outermost type
// code, so that a complex type met again goes as an indirection to its first
// occurrence. Every other operation passes straight through.
#include "cindral/idl_types.h"
#include "cindral/limits.h"
#include "cindral/mapping.h"
#include "cindral/transport_stream.h"

#include <vector>

namespace {

bool is_complex(_Cindral_IDL_BaseType* type) {
  return cindral_type_cast<_Cindral_IDL_SimpleType>(type) == nullptr &&
         cindral_type_cast<_Cindral_IDL_StringType>(type) == nullptr;
}

// Counts one level of type nesting for as long as it lives.
class Level {
 public:
  explicit Level(int& depth) : depth_(depth) { ++depth_; }
  ~Level() { --depth_; }
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;
  bool too_deep() const { return depth_ > CINDRAL_MAX_NESTING; }

 private:
  int& depth_;
};

}  // namespace

class _Cindral_TypeRef_OutStream : public _Cindral_Transport_OutStream {
 public:
  explicit _Cindral_TypeRef_OutStream(_Cindral_Transport_OutStream& wrapped) : wrapped_(wrapped) {}

  bool put_object(_Cindral_TxType& value) override {
    auto* ref = cindral_cast<_Cindral_TypeRef>(&value);
    if (ref == nullptr) return wrapped_.put_object(value);
    const Level level(depth_);
    if (level.too_deep()) return false;
    _Cindral_IDL_BaseType* type = ref->type_object();
    // Position 0 (the type written last) cannot be designated by an
    // indirection: such a repeat goes in full again.
    if (is_complex(type)) {
      for (size_t position = 1; position < written_.size(); ++position) {
        if (written_[written_.size() - 1 - position] == type) return put_indirection(int32_t(position));
      }
    }
    try {
      written_.push_back(type);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return put_kind(type->kind()) && type->marshal_parameters(*this);
  }

  bool put_kind(int32_t kind) override { return wrapped_.put_kind(kind); }
  bool put_double(double value) override { return wrapped_.put_double(value); }
  bool put_float(float value) override { return wrapped_.put_float(value); }
  bool put_ulong(uint32_t value) override { return wrapped_.put_ulong(value); }
  bool put_long(int32_t value) override { return wrapped_.put_long(value); }
  bool put_ushort(uint16_t value) override { return wrapped_.put_ushort(value); }
  bool put_short(int16_t value) override { return wrapped_.put_short(value); }
  bool put_char(char value) override { return wrapped_.put_char(value); }
  bool put_octet(uint8_t value) override { return wrapped_.put_octet(value); }
  bool put_boolean(int32_t value) override { return wrapped_.put_boolean(value); }
  bool put_indirection(int32_t index) override { return wrapped_.put_indirection(index); }
  bool put_chars(const char* chars, uint32_t count) override { return wrapped_.put_chars(chars, count); }
  bool put_octets(const uint8_t* octets, uint32_t count) override { return wrapped_.put_octets(octets, count); }

 private:
  _Cindral_Transport_OutStream& wrapped_;
  std::vector<_Cindral_IDL_BaseType*> written_;  // newest last
  int depth_ = 0;
};

class _Cindral_TypeRef_InStream : public _Cindral_Transport_InStream {
 public:
  explicit _Cindral_TypeRef_InStream(_Cindral_Transport_InStream& wrapped) : wrapped_(wrapped) {
    set_mapping(wrapped.mapping());
  }

  bool get_object(_Cindral_TxType& target) override {
    auto* ref = cindral_cast<_Cindral_TypeRef>(&target);
    if (ref == nullptr) return wrapped_.get_object(target);
    const Level level(depth_);
    if (level.too_deep()) return false;
    int32_t is_indirection = 0, kind = 0, index = 0;
    if (!get_kind(is_indirection, kind, index)) return false;
    if (is_indirection != 0) return refer_back(*ref, index);
    _Cindral_IDL_BaseType* type = mapping().empty_type(kind);
    if (type == nullptr) return false;
    const size_t mine = read_.size();
    // The entry holds the type's only count; when the list cannot take it,
    // the entry frees the type as it goes.
    const Entry entry{_Cindral_TypeRef(type), true};
    try {
      read_.push_back(entry);
    } catch (const std::bad_alloc&) {
      return false;
    }
    // On failure the list's count goes with the stream, and with it the type
    // and whatever it holds; nothing is freed that another reference owns.
    if (!type->unmarshal_parameters(*this)) return false;
    read_[mine].reading = false;
    if (mine == 0 && !form_group()) return false;
    *ref = read_[mine].type;
    return true;
  }

  bool get_double(double& value) override { return wrapped_.get_double(value); }
  bool get_float(float& value) override { return wrapped_.get_float(value); }
  bool get_ulong(uint32_t& value) override { return wrapped_.get_ulong(value); }
  bool get_long(int32_t& value) override { return wrapped_.get_long(value); }
  bool get_ushort(uint16_t& value) override { return wrapped_.get_ushort(value); }
  bool get_short(int16_t& value) override { return wrapped_.get_short(value); }
  bool get_char(char& value) override { return wrapped_.get_char(value); }
  bool get_octet(uint8_t& value) override { return wrapped_.get_octet(value); }
  bool get_boolean(int32_t& value) override { return wrapped_.get_boolean(value); }
  bool get_kind(int32_t& is_indirection, int32_t& value, int32_t& index) override {
    return wrapped_.get_kind(is_indirection, value, index);
  }
  bool get_chars(char* chars, uint32_t count) override { return wrapped_.get_chars(chars, count); }
  bool get_octets(uint8_t* octets, uint32_t count) override { return wrapped_.get_octets(octets, count); }
  std::optional<uint32_t> remaining() const override { return wrapped_.remaining(); }

 private:
  struct Entry {
    _Cindral_TypeRef type;
    bool reading;  // its parameters are still being read: it contains what refers to it now
  };

  // Index 1 is the second newest type read. A reference to a type that is
  // still being read is a recursive type's reference to what contains it:
  // it holds no count, or the two would keep each other alive for ever.
  bool refer_back(_Cindral_TypeRef& ref, int32_t index) {
    if (index < 0 || size_t(index) >= read_.size()) return false;
    const Entry& entry = read_[read_.size() - 1 - size_t(index)];
    if (entry.reading) {
      ref.refer_without_count(entry.type.type_object());
    } else {
      ref = entry.type;
    }
    return true;
  }

  // The whole type code is read: every type object in it is owned together.
  bool form_group() {
    std::vector<_Cindral_IDL_BaseType*> types;
    try {
      types.reserve(read_.size());
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (const Entry& entry : read_) types.push_back(entry.type.type_object());
    return _Cindral_TypeGroup::form(types);
  }

  _Cindral_Transport_InStream& wrapped_;
  std::vector<Entry> read_;  // newest last
  int depth_ = 0;
};

bool _Cindral_TypeRef::marshal(_Cindral_Transport_OutStream& out) {
  _Cindral_TypeRef_OutStream codes(out);
  return codes.put_object(*this);
}

bool _Cindral_TypeRef::unmarshal(_Cindral_Transport_InStream& in) {
  _Cindral_TypeRef_InStream codes(in);
  _Cindral_TypeRef read;
  if (!codes.get_object(read)) return false;
  *this = read;
  return true;
}
