// A stream that records what a value writes as typed items in memory and
// hands them back in order to a reader, refusing any item of another type:
// so a value can be copied into a value of another class or mapping as long
// as both write and read the same items. Type references, strings and object
// references pass whole. An empty block is no item at all, on either side.
#pragma once
#include "cindral/object.h"
#include "cindral/string.h"
#include "cindral/transport_stream.h"
#include "cindral/type_ref.h"

#include <cstdint>
#include <optional>
#include <vector>

class _Cindral_ConversionStream : public _Cindral_Transport_InStream, public _Cindral_Transport_OutStream {
 public:
  // Reads with `mapping`, the mapping of the value being assigned to.
  explicit _Cindral_ConversionStream(const _Cindral_Mapping& mapping);
  ~_Cindral_ConversionStream() override;
  _Cindral_ConversionStream(const _Cindral_ConversionStream&) = delete;
  _Cindral_ConversionStream& operator=(const _Cindral_ConversionStream&) = delete;

  // A type reference, string or object reference (by the value's own kind)
  // is kept whole; any other value writes its items.
  bool put_object(_Cindral_TxType& value) override;
  bool put_kind(int32_t kind) override;
  bool put_double(double value) override;
  bool put_float(float value) override;
  bool put_ulong(uint32_t value) override;
  bool put_long(int32_t value) override;
  bool put_ushort(uint16_t value) override;
  bool put_short(int16_t value) override;
  bool put_char(char value) override;
  bool put_octet(uint8_t value) override;
  bool put_boolean(int32_t value) override;
  bool put_indirection(int32_t index) override;
  bool put_chars(const char* chars, uint32_t count) override;
  bool put_octets(const uint8_t* octets, uint32_t count) override;

  bool get_object(_Cindral_TxType& value) override;
  bool get_double(double& value) override;
  bool get_float(float& value) override;
  // A whole string is also readable as its length and then its characters.
  bool get_ulong(uint32_t& value) override;
  bool get_long(int32_t& value) override;
  bool get_ushort(uint16_t& value) override;
  bool get_short(int16_t& value) override;
  bool get_char(char& value) override;
  bool get_octet(uint8_t& value) override;
  bool get_boolean(int32_t& value) override;
  bool get_kind(int32_t& is_indirection, int32_t& value, int32_t& index) override;
  bool get_chars(char* chars, uint32_t count) override;
  bool get_octets(uint8_t* octets, uint32_t count) override;
  // What the items left would take on the wire at the least, so that counts
  // are checked as on any stream.
  std::optional<uint32_t> remaining() const override;

  void* cast(_Cindral_ClassId) override { return nullptr; }

 private:
  enum NodeType : int32_t { kPrimitive = 0, kTypeRef = 1, kObjRef = 2, kKind = 3, kChars = 4, kOctets = 5, kString = 6 };
  struct Node {
    NodeType type;
    int32_t kind = 0;    // of a primitive
    uint64_t value = 0;  // a primitive's bits, a kind, or an indirection's index
    _Cindral_TypeRef type_ref;
    _Cindral_String string;
    _Cindral_Object object;
    std::vector<uint8_t> block;   // an owned block
    const char* chars = nullptr;  // a whole string's characters, read as a block
    uint32_t count = 0;           // octets in a block
  };

  bool append(Node node);
  template <class T>
  bool put_primitive(int32_t kind, T value);
  template <class T>
  bool get_primitive(int32_t kind, T& value);
  bool put_block(NodeType type, const uint8_t* octets, uint32_t count);
  bool get_block(NodeType type, uint8_t* octets, uint32_t count);
  // The node at the cursor when it has the given type, else null.
  Node* at_cursor(NodeType type);
  void advance();
  static uint64_t weight(const Node& node);

  std::vector<Node> nodes_;
  size_t cursor_ = 0;
  uint64_t weight_left_ = 0;
};
