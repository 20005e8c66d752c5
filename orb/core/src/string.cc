/*
 * Implements a string whose copies share one counted body. No body at all is the null string,
 * which also stands for empty text. Joining two strings only links their bodies, and the
 * characters are put together when c_str() first asks for them. Reading from a stream checks the
 * count, fills a new buffer and hands it to set(), which swaps the body. A body's text does not
 * change once it is published, so other holders are not disturbed.
 */
#include "cindral/string.h"

#include "cindral/idl_types.h"
#include "cindral/limits.h"
#include "cindral/mapping.h"
#include "cindral/transport_stream.h"
#include "cindral/value_holder.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

// A counted body: owned characters, or (until flattened) a concatenation of
// two bodies. The characters are published once with release order, so a
// reader that sees them sees them whole; parts are only touched under the
// flattening lock or by the last holder.
class _Cindral_StringBody {
 public:
  // Takes over chars, which must come from new[] and hold length + 1 bytes with the terminator.
  _Cindral_StringBody(int32_t length, char* chars) : length_(length), chars_(chars) {}
  // Both parts must be non-null and their lengths must add up within int32_t; operator+ checks
  // this before it joins.
  _Cindral_StringBody(_Cindral_StringBody* left, _Cindral_StringBody* right)
      : length_(left->length_ + right->length_), left_(left), right_(right) {
    left_->retain();
    right_->retain();
  }
  ~_Cindral_StringBody() {
    delete[] chars_.load(std::memory_order_relaxed);
    drop_parts();
  }
  _Cindral_StringBody(const _Cindral_StringBody&) = delete;
  _Cindral_StringBody& operator=(const _Cindral_StringBody&) = delete;

  // Relaxed is enough here, because whoever retains already has access to a living body.
  void retain() { count_.fetch_add(1, std::memory_order_relaxed); }
  void release() {
    // The last holder must see what the others did with the body before it deletes it, hence
    // acquire and release.
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int32_t count() const { return count_.load(std::memory_order_relaxed); }
  int32_t length() const { return length_; }

  // The characters, flattening a concatenation the first time; null only
  // when the flat buffer could not be allocated.
  const char* chars() {
    if (const char* flat = chars_.load(std::memory_order_acquire)) return flat;
    return flatten();
  }

 private:
  // Out of line: a flat string, by far the usual one, takes only the load.
  [[gnu::noinline, gnu::cold]] const char* flatten() {
    // One lock serves all strings, because a body may be part of several joins: flattening it on
    // one thread drops the parts that another thread could be walking through.
    static std::mutex flattening;
    std::lock_guard<std::mutex> lock(flattening);
    // Another thread may have flattened this body while we waited for the lock.
    if (const char* flat = chars_.load(std::memory_order_acquire)) return flat;
    std::unique_ptr<char[]> made(new (std::nothrow) char[size_t(length_) + 1]);
    // On failure the parts stay in place, so a later call can try again.
    if (made == nullptr || !copy_into(made.get())) return nullptr;
    char* flat = made.release();
    flat[length_] = '\0';
    chars_.store(flat, std::memory_order_release);
    drop_parts();
    return flat;
  }

  // Left to right through nested concatenations, without recursion: a long
  // chain of joins must not exhaust the stack. Runs under the lock. False
  // when the list of parts still to copy cannot grow.
  bool copy_into(char* out) const {
    try {
      std::vector<const _Cindral_StringBody*> pending{this};
      while (!pending.empty()) {
        const _Cindral_StringBody* body = pending.back();
        pending.pop_back();
        if (const char* flat = body->chars_.load(std::memory_order_acquire)) {
          std::memcpy(out, flat, size_t(body->length_));
          out += body->length_;
        } else {
          // The right part goes in first so that the left comes out first. For (a+b)+c the list
          // holds c and a+b, then c, b and a, and a is copied first.
          pending.push_back(body->right_);
          pending.push_back(body->left_);
        }
      }
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  void drop_parts() {
    if (left_ != nullptr) left_->release();
    if (right_ != nullptr) right_->release();
    left_ = right_ = nullptr;
  }

  const int32_t length_;
  std::atomic<char*> chars_{nullptr};
  _Cindral_StringBody* left_ = nullptr;
  _Cindral_StringBody* right_ = nullptr;
  // Starts at zero, so whoever takes a new body must retain it before anyone releases it.
  std::atomic<int32_t> count_{0};
};

namespace {

// A new body of owned characters, or null for no text (or no memory).
_Cindral_StringBody* make_body(const char* chars, int32_t length, int32_t mode) {
  // Adopted characters belong to this function from here on, so they are freed on every early
  // return, even when the text is empty.
  std::unique_ptr<const char[]> adopted(mode == CINDRAL_ADOPT ? chars : nullptr);
  if (chars == nullptr || chars[0] == '\0') return nullptr;
  // A negative length asks for the text to be measured up to its terminator.
  if (length < 0) {
    const size_t measured = std::strlen(chars);
    if (measured > size_t(INT32_MAX)) return nullptr;
    length = int32_t(measured);
  }
  char* text = const_cast<char*>(adopted.release());
  if (text == nullptr) {
    text = new (std::nothrow) char[size_t(length) + 1];
    if (text == nullptr) return nullptr;
    const size_t given = strnlen(chars, size_t(length));
    // Copying stops at a terminator inside the given length and zeros fill the rest: "ab" with
    // length 4 is stored as a, b and three zero bytes, and the length stays 4.
    std::memcpy(text, chars, given);
    std::memset(text + given, 0, size_t(length) - given + 1);
  }
  _Cindral_StringBody* body = new (std::nothrow) _Cindral_StringBody(length, text);
  if (body == nullptr) delete[] text;
  return body;
}

_Cindral_ValueHolder new_null_string(const _Cindral_Representation&) { return cindral_new_value<_Cindral_String>(); }

}  // namespace

uint32_t _Cindral_StringBase::bound() const {
  const auto* string_type =
      static_cast<_Cindral_IDL_StringType*>(type().type_object()->cast(_Cindral_IDL_StringType::class_id()));
  return string_type != nullptr ? string_type->bound() : 0;
}

bool _Cindral_StringBase::marshal(_Cindral_Transport_OutStream& out) {
  // The count leaves out the terminator, and a null string goes out as a bare zero.
  const int32_t count = length();
  if (!out.put_ulong(uint32_t(count))) return false;
  return count == 0 || write_chars(out);
}

bool _Cindral_StringBase::unmarshal(_Cindral_Transport_InStream& in) {
  uint32_t count = 0;
  if (!in.get_ulong(count)) return false;
  if (count > uint32_t(INT32_MAX)) return false;
  const std::optional<uint32_t> left = in.remaining();
  // When the stream knows what is left, a count above it is refused: 11 with 10 octets left fails
  // before any buffer is made. Otherwise a fixed limit caps the allocation.
  if (left ? count > *left : count > CINDRAL_MAX_UNBOUNDED_STRING) return false;
  return read_chars(int32_t(count), in);
}

// Each class answers to its own id and passes others up to its base, so a cast works for the
// object's own class and those above it.
void* _Cindral_StringBase::cast(_Cindral_ClassId id) {
  return id == class_id() ? this : _Cindral_TxType::cast(id);
}

void* _Cindral_AddressableString::cast(_Cindral_ClassId id) {
  return id == class_id() ? this : _Cindral_StringBase::cast(id);
}

_Cindral_String::_Cindral_String() = default;

_Cindral_String::_Cindral_String(_Cindral_StringBody* body) : body_(body) {}

_Cindral_String::_Cindral_String(const char* chars, int32_t length, int32_t mode)
    : _Cindral_String(make_body(chars, length, mode)) {}

_Cindral_String::_Cindral_String(const _Cindral_String& other)
    : _Cindral_TxType(other), _Cindral_StringBase(other), _Cindral_AddressableString(other), body_(other.body_) {}

_Cindral_String::_Cindral_String(_Cindral_String&& other) noexcept : body_(std::move(other.body_)) {}

_Cindral_String& _Cindral_String::operator=(const _Cindral_String& other) {
  body_ = other.body_;
  return *this;
}

_Cindral_String& _Cindral_String::operator=(_Cindral_String&& other) noexcept {
  body_ = std::move(other.body_);
  return *this;
}

_Cindral_String::~_Cindral_String() = default;

int32_t _Cindral_String::length() const { return !body_.is_null() ? body_->length() : 0; }

// Null means no text, or no memory to flatten a join. The pointer belongs to the body and is good
// only while some string holds that body.
const char* _Cindral_String::c_str() const { return !body_.is_null() ? body_->chars() : nullptr; }

int32_t _Cindral_String::set(int32_t length, const char* chars, int32_t mode) {
  // Must be read before the characters are handed over: in adopt mode make_body() frees what it
  // does not use.
  const bool has_text = chars != nullptr && chars[0] != '\0';
  _Cindral_String made(chars, length, mode);
  if (has_text && made.is_null()) return 0;  // no memory: keep the old text
  *this = std::move(made);
  return 1;
}

int32_t _Cindral_String::references() const { return !body_.is_null() ? body_->count() : 0; }

bool operator==(const _Cindral_String& a, const _Cindral_String& b) {
  // A null string equals only another null string.
  if (a.body_.is_null() || b.body_.is_null()) return a.body_ == b.body_;
  if (a.body_ == b.body_) return true;
  // Lengths are known without flattening, so most unequal joins need no buffer.
  if (a.length() != b.length()) return false;
  const char* x = a.c_str();
  const char* y = b.c_str();
  // If either text cannot be flattened the answer is false, although two strings that share a body
  // were already found equal above.
  return x != nullptr && y != nullptr && std::strcmp(x, y) == 0;
}

_Cindral_String operator+(const _Cindral_String& a, const _Cindral_String& b) {
  // Joining with a null string shares the other body and makes no new one.
  if (a.is_null()) return b;
  if (b.is_null()) return a;
  // Two non-null operands that give a null result mean failure: the joined length does not fit in
  // int32_t, or there was no memory for the new body.
  if (a.length() > INT32_MAX - b.length()) return _Cindral_String();
  return _Cindral_String(new (std::nothrow) _Cindral_StringBody(a.body_.get(), b.body_.get()));
}

bool _Cindral_String::write_chars(_Cindral_Transport_OutStream& out) const {
  if (body_.is_null()) return true;
  const char* chars = c_str();
  return chars != nullptr && out.put_chars(chars, uint32_t(length()));
}

bool _Cindral_String::read_chars(int32_t length, _Cindral_Transport_InStream& in) {
  if (length < 0) return false;
  if (length == 0) {
    *this = _Cindral_String();
    return true;
  }
  std::unique_ptr<char[]> text(new (std::nothrow) char[size_t(length) + 1]);
  // The old text stays untouched until the whole new text has been read.
  if (text == nullptr || !in.get_chars(text.get(), uint32_t(length))) return false;
  text[length] = '\0';
  // set() owns the buffer from here on and uses it as it is, which is why the terminator had to be
  // written first.
  return set(length, text.release(), CINDRAL_ADOPT) == 1;
}

const _Cindral_TypeRef& _Cindral_String::_type() {
  static _Cindral_IDL_StringType type(0, 0);
  static const _Cindral_TypeRef ref(&type);
  return ref;
}

const _Cindral_Representation& _Cindral_String::_representation() {
  static const _Cindral_Representation representation =
      _Cindral_CoreMapping::instance().make_representation(_type(), 0, new_null_string);
  return representation;
}

const _Cindral_Representation& _Cindral_String::_addressable_representation() {
  static _Cindral_IDL_StringType type(0, 0);
  static const _Cindral_Representation representation =
      _Cindral_CoreMapping::instance().make_representation(_Cindral_TypeRef(&type), 2, nullptr);
  return representation;
}

_Cindral_String* _Cindral_String::extract(const _Cindral_ValueHolder& holder) {
  return static_cast<_Cindral_String*>(holder.get(_representation()));
}

const _Cindral_Representation& _Cindral_String::representation() const { return _representation(); }

void* _Cindral_String::narrow(const _Cindral_Representation& asked) {
  // The cast is needed because the result is a void pointer: the address of the base part may
  // differ from that of the string itself.
  if (asked == _addressable_representation()) return static_cast<_Cindral_AddressableString*>(this);
  return narrow_to(this, _representation(), asked);
}

_Cindral_ValueHolder _Cindral_String::clone() const { return cindral_new_value<_Cindral_String>(*this); }

void* _Cindral_String::cast(_Cindral_ClassId id) {
  return id == class_id() ? this : _Cindral_AddressableString::cast(id);
}
