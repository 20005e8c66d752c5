/*
 * Assigns one value to another by writing the source into a list of typed nodes in memory and
 * reading the target back from them in the same order. Each put appends nodes, and each get checks
 * the node at cursor_ before moving past it, so a source and target of different shape fail
 * instead of being reinterpreted. Object references, type codes and strings travel whole as single
 * nodes. weight_left_ follows the unread nodes and feeds remaining. The assign functions at the
 * end run the whole round trip.
 */
#include "cindral/conversion_stream.h"

#include "cindral/mapping.h"
#include "cindral/value_holder.h"

#include <cstring>
#include <new>

namespace {

// The value itself seen as T, judged by its own kind: an any that holds a
// string answers `cast` for the string's class, but it is still an any.
template <class T>
T* whole(_Cindral_TxType& value, int32_t kind) {
  return value.type().kind() == kind ? cindral_cast<T>(&value) : nullptr;
}

// Indexed by kind and read by weight up to tk_octet, so the table must have an entry for each kind
// up to there.
constexpr uint32_t kPrimitiveSize[] = {0, 0, 2, 4, 2, 4, 4, 8, 1, 1, 1};

}  // namespace

_Cindral_ConversionStream::_Cindral_ConversionStream(const _Cindral_Mapping& mapping) { set_mapping(mapping); }

_Cindral_ConversionStream::~_Cindral_ConversionStream() = default;

uint64_t _Cindral_ConversionStream::weight(const Node& node) {
  switch (node.type) {
    case kPrimitive: return node.kind >= 0 && node.kind <= tk_octet ? kPrimitiveSize[node.kind] : 4;
    case kChars:
    case kOctets: return node.count;
    // Room for a length and the characters, the two parts get_ulong may split it into: "abc"
    // weighs 4 + 3 = 7.
    case kString: return 4 + uint64_t(node.string.length());
    case kObjRef: return 8;
    default: return 4;  // a kind, or a whole type code
  }
}

bool _Cindral_ConversionStream::append(Node node) {
  try {
    weight_left_ += weight(node);
    nodes_.push_back(std::move(node));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

template <class T>
bool _Cindral_ConversionStream::put_primitive(int32_t kind, T value) {
  Node node{kPrimitive, kind};
  // The octets are kept as they are, and get_primitive copies them back into the same type, so no
  // value is rounded or widened on the way.
  std::memcpy(&node.value, &value, sizeof value);
  return append(std::move(node));
}

bool _Cindral_ConversionStream::put_object(_Cindral_TxType& value) {
  // The same reference, not one parsed again from its IOR: that could name
  // another record, or fail for want of memory.
  if (auto* object = whole<_Cindral_Object>(value, tk_objref)) {
    Node node{kObjRef};
    node.object = *object;
    return append(std::move(node));
  }
  if (auto* ref = whole<_Cindral_TypeRef>(value, tk_TypeCode)) {
    Node node{kTypeRef};
    node.type_ref = *ref;
    return append(std::move(node));
  }
  if (auto* string = whole<_Cindral_String>(value, tk_string)) {
    Node node{kString};
    node.string = *string;
    return append(std::move(node));
  }
  // Any other value breaks itself down through its own marshal, which calls back into the put
  // methods here.
  return value.marshal(*this);
}

// Going through uint32_t keeps -1 from filling all 64 bits; get_kind reverses the same casts.
bool _Cindral_ConversionStream::put_kind(int32_t kind) { return append({kKind, 0, uint64_t(uint32_t(kind))}); }
bool _Cindral_ConversionStream::put_double(double value) { return put_primitive(tk_double, value); }
bool _Cindral_ConversionStream::put_float(float value) { return put_primitive(tk_float, value); }
bool _Cindral_ConversionStream::put_ulong(uint32_t value) { return put_primitive(tk_ulong, value); }
bool _Cindral_ConversionStream::put_long(int32_t value) { return put_primitive(tk_long, value); }
bool _Cindral_ConversionStream::put_ushort(uint16_t value) { return put_primitive(tk_ushort, value); }
bool _Cindral_ConversionStream::put_short(int16_t value) { return put_primitive(tk_short, value); }
bool _Cindral_ConversionStream::put_char(char value) { return put_primitive(tk_char, value); }
bool _Cindral_ConversionStream::put_octet(uint8_t value) { return put_primitive(tk_octet, value); }
bool _Cindral_ConversionStream::put_boolean(int32_t value) { return put_primitive(tk_boolean, value); }

bool _Cindral_ConversionStream::put_indirection(int32_t index) {
  // The index is stored as given, in a second node. No offset is needed, unlike in the CDR stream,
  // as there are no octet positions here.
  return put_kind(-1) && put_primitive(tk_long, index);
}

bool _Cindral_ConversionStream::put_chars(const char* chars, uint32_t count) {
  return put_block(kChars, reinterpret_cast<const uint8_t*>(chars), count);
}

bool _Cindral_ConversionStream::put_octets(const uint8_t* octets, uint32_t count) {
  return put_block(kOctets, octets, count);
}

bool _Cindral_ConversionStream::put_block(NodeType type, const uint8_t* octets, uint32_t count) {
  // An empty block leaves no node, and get_block consumes none for a count of 0; the two must
  // agree or the cursor would slip.
  if (count == 0) return true;
  if (octets == nullptr) return false;
  Node node{type};
  node.count = count;
  try {
    // Copied, so the nodes do not depend on the caller's buffer.
    node.block.assign(octets, octets + count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return append(std::move(node));
}

_Cindral_ConversionStream::Node* _Cindral_ConversionStream::at_cursor(NodeType type) {
  // Null at the end of the list as well as on a type mismatch; the cursor does not move, so a
  // failed get consumes nothing.
  return cursor_ < nodes_.size() && nodes_[cursor_].type == type ? &nodes_[cursor_] : nullptr;
}

void _Cindral_ConversionStream::advance() {
  // Weighed before the cursor moves, and as the node stands now: a string that get_ulong turned
  // into characters counts only those.
  weight_left_ -= weight(nodes_[cursor_]);
  ++cursor_;
}

template <class T>
bool _Cindral_ConversionStream::get_primitive(int32_t kind, T& value) {
  const Node* node = at_cursor(kPrimitive);
  // Kinds must match exactly: a value put as tk_long is not read as tk_ulong, though both have
  // four octets.
  if (node == nullptr || node->kind != kind) return false;
  std::memcpy(&value, &node->value, sizeof value);
  advance();
  return true;
}

bool _Cindral_ConversionStream::get_object(_Cindral_TxType& target) {
  if (cursor_ >= nodes_.size()) return false;
  // The cases mirror put_object, so a target of one of these kinds needs the node that a source of
  // the same kind left.
  if (auto* object = whole<_Cindral_Object>(target, tk_objref)) {
    const Node* node = at_cursor(kObjRef);
    if (node == nullptr) return false;
    *object = node->object;
    advance();
    return true;
  }
  if (auto* ref = whole<_Cindral_TypeRef>(target, tk_TypeCode)) {
    const Node* node = at_cursor(kTypeRef);
    if (node == nullptr) return false;
    *ref = node->type_ref;
    advance();
    return true;
  }
  if (auto* string = whole<_Cindral_String>(target, tk_string)) {
    const Node* node = at_cursor(kString);
    if (node == nullptr) return false;
    *string = node->string;
    advance();
    return true;
  }
  // Other targets read their parts through the get methods, in the order in which the source's
  // marshal wrote them.
  return target.unmarshal(*this);
}

bool _Cindral_ConversionStream::get_double(double& value) { return get_primitive(tk_double, value); }
bool _Cindral_ConversionStream::get_float(float& value) { return get_primitive(tk_float, value); }
bool _Cindral_ConversionStream::get_long(int32_t& value) { return get_primitive(tk_long, value); }
bool _Cindral_ConversionStream::get_ushort(uint16_t& value) { return get_primitive(tk_ushort, value); }
bool _Cindral_ConversionStream::get_short(int16_t& value) { return get_primitive(tk_short, value); }
bool _Cindral_ConversionStream::get_char(char& value) { return get_primitive(tk_char, value); }
bool _Cindral_ConversionStream::get_octet(uint8_t& value) { return get_primitive(tk_octet, value); }
bool _Cindral_ConversionStream::get_boolean(int32_t& value) { return get_primitive(tk_boolean, value); }

// A whole string read by a reader that takes a length and characters: the
// node turns into a block of the string's characters, left at the cursor for
// the get_chars that follows. The null string has no characters to follow.
bool _Cindral_ConversionStream::get_ulong(uint32_t& value) {
  Node* node = at_cursor(kString);
  if (node == nullptr) return get_primitive(tk_ulong, value);
  value = uint32_t(node->string.length());
  if (value == 0) {
    advance();
    return true;
  }
  const char* chars = node->string.c_str();
  if (chars == nullptr) return false;
  // The length counts as read now. For "abc" the weight falls from 7 to 3, and the get_chars for 3
  // characters takes the rest.
  weight_left_ -= 4;
  node->type = kChars;
  // Points into the node's own string, which stays in nodes_ after the cursor has passed, so no
  // copy is needed.
  node->chars = chars;
  node->count = value;
  return true;
}

bool _Cindral_ConversionStream::get_kind(int32_t& is_indirection, int32_t& value, int32_t& index) {
  const Node* node = at_cursor(kKind);
  if (node == nullptr) return false;
  const int32_t kind = int32_t(uint32_t(node->value));
  if (kind != -1) {
    is_indirection = 0;
    value = kind;
    advance();
    return true;
  }
  // A -1 must be followed by the node with its index. Both are checked before the cursor moves,
  // then both are consumed.
  if (cursor_ + 1 >= nodes_.size() || nodes_[cursor_ + 1].type != kPrimitive) return false;
  is_indirection = 1;
  value = kind;
  index = int32_t(uint32_t(nodes_[cursor_ + 1].value));
  advance();
  advance();
  return true;
}

bool _Cindral_ConversionStream::get_block(NodeType type, uint8_t* octets, uint32_t count) {
  if (count == 0) return true;
  const Node* node = at_cursor(type);
  // Blocks are read whole: asking for 2 of 3 characters fails rather than leaving a rest behind.
  if (node == nullptr || node->count != count || octets == nullptr) return false;
  // chars is set only for a former string; a block that was put as such has its octets in block.
  std::memcpy(octets, node->chars != nullptr ? reinterpret_cast<const uint8_t*>(node->chars) : node->block.data(),
              count);
  advance();
  return true;
}

bool _Cindral_ConversionStream::get_chars(char* chars, uint32_t count) {
  return get_block(kChars, reinterpret_cast<uint8_t*>(chars), count);
}

bool _Cindral_ConversionStream::get_octets(uint8_t* octets, uint32_t count) {
  return get_block(kOctets, octets, count);
}

std::optional<uint32_t> _Cindral_ConversionStream::remaining() const {
  // Capped rather than cut to 32 bits, where a weight of 2^32 + 5 would read as 5.
  return weight_left_ > UINT32_MAX ? UINT32_MAX : uint32_t(weight_left_);
}

bool _Cindral_TxType::assign(const _Cindral_ValueHolder& source) {
  _Cindral_ConversionStream stream(representation().mapping());
  // The source is written out completely before the target is touched, so a failed marshal leaves
  // the target as it was, and a value can be assigned to itself.
  return source.marshal(stream) && stream.get_object(*this);
}

bool _Cindral_ValueHolder::assign(const _Cindral_ValueHolder& source) const {
  // An object does its own conversion, and a cell is converted here through its mapping. In any
  // other state there is nowhere to store a value, so only an empty source succeeds.
  switch (state_) {
    case kObject: return object()->assign(source);
    case kCell: {
      _Cindral_ConversionStream stream(representation().mapping());
      return source.marshal(stream) && unmarshal(stream);
    }
    default: return source.is_empty();
  }
}
