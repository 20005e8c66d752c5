// The broker's one string: the value of the IDL string (kind 18) and its
// general text type (repository ids, operation and member names, hosts).
// Copies share one counted body and text never changes in place, so a copy
// costs a counter increment. Joining two strings makes a lazy concatenation
// that is flattened once, under a lock, the first time its characters are
// wanted. The null string is the only empty string.
//
// On the wire: the length as an unsigned long, without a terminating NUL, then
// exactly that many characters and no NUL. The scanner speaks this form.
#pragma once
#include "cindral/counted.h"
#include "cindral/tx_type.h"

#include <cstdint>

class _Cindral_StringBody;

class _Cindral_StringBase : public virtual _Cindral_TxType {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_StringBase>(); }

  // The bound of the string's type; 0 is unbounded.
  virtual uint32_t bound() const;
  virtual int32_t length() const = 0;
  // Exactly `length` characters, raw.
  virtual bool write_chars(_Cindral_Transport_OutStream& out) const = 0;
  // `length` raw characters become the string's text.
  virtual bool read_chars(int32_t length, _Cindral_Transport_InStream& in) = 0;

  bool marshal(_Cindral_Transport_OutStream& out) override;
  // A length of 2^31 or more, or beyond what the stream can hold, fails
  // before anything is allocated; a failed read leaves the value as it was.
  bool unmarshal(_Cindral_Transport_InStream& in) override;
  void* cast(_Cindral_ClassId id) override;
};

class _Cindral_AddressableString : public virtual _Cindral_StringBase {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_AddressableString>(); }

  // The characters, NUL-terminated; null for the null string.
  virtual const char* c_str() const = 0;
  // New text from (length, characters, ownership mode), as the constructor
  // takes it; 1, or 0 when the characters could not be stored.
  virtual int32_t set(int32_t length, const char* chars, int32_t mode) = 0;

  void* cast(_Cindral_ClassId id) override;
};

class _Cindral_String final : public virtual _Cindral_AddressableString {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_String>(); }

  _Cindral_String();
  // `length` characters of `chars` (-1: up to its NUL; a shorter text is
  // padded with NULs). Mode 1 adopts `chars`, which must come from new[];
  // any other mode copies. No characters, or a first character NUL, give the
  // null string.
  explicit _Cindral_String(const char* chars, int32_t length = -1, int32_t mode = CINDRAL_COPY);
  _Cindral_String(const _Cindral_String& other);
  _Cindral_String(_Cindral_String&& other) noexcept;
  _Cindral_String& operator=(const _Cindral_String& other);
  _Cindral_String& operator=(_Cindral_String&& other) noexcept;
  ~_Cindral_String() override;

  int32_t length() const override;
  const char* c_str() const override;
  int32_t set(int32_t length, const char* chars, int32_t mode) override;
  bool is_null() const { return body_.is_null(); }
  // Strings sharing this one's body (0 for the null string).
  int32_t references() const;

  // Null equals only null; otherwise the same body, or equal lengths and
  // characters equal up to the first NUL.
  friend bool operator==(const _Cindral_String& a, const _Cindral_String& b);
  // A lazy concatenation; null when the joined length would not fit.
  friend _Cindral_String operator+(const _Cindral_String& a, const _Cindral_String& b);

  // The unbounded IDL string type.
  static const _Cindral_TypeRef& _type();
  // The core mapping's string representation (variant 0).
  static const _Cindral_Representation& _representation();
  // The representation through which any string is reached as an
  // addressable string (variant 2).
  static const _Cindral_Representation& _addressable_representation();
  // The string a holder holds, or null.
  static _Cindral_String* extract(const _Cindral_ValueHolder& holder);

  bool write_chars(_Cindral_Transport_OutStream& out) const override;
  bool read_chars(int32_t length, _Cindral_Transport_InStream& in) override;
  const _Cindral_Representation& representation() const override;
  void* narrow(const _Cindral_Representation& asked) override;
  _Cindral_ValueHolder clone() const override;
  void* cast(_Cindral_ClassId id) override;

 private:
  explicit _Cindral_String(_Cindral_StringBody* body);  // takes a new body

  _Cindral_Counted<_Cindral_StringBody> body_;
};
