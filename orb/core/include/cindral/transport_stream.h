// The two stream interfaces every value is written to and read from, one
// typed operation per primitive. Results are true on success; after a failure
// a stream is not to be used further.
#pragma once
#include "cindral/tx_type.h"

#include <cstdint>
#include <optional>

class _Cindral_Transport_OutStream {
 public:
  virtual ~_Cindral_Transport_OutStream() = default;

  // The value writes itself.
  virtual bool put_object(_Cindral_TxType& value) { return value.marshal(*this); }
  // The kind of a type code; its position is recorded for later indirections.
  virtual bool put_kind(int32_t kind) = 0;
  virtual bool put_double(double value) = 0;
  virtual bool put_float(float value) = 0;
  virtual bool put_ulong(uint32_t value) = 0;
  virtual bool put_long(int32_t value) = 0;
  virtual bool put_ushort(uint16_t value) = 0;
  virtual bool put_short(int16_t value) = 0;
  virtual bool put_char(char value) = 0;
  virtual bool put_octet(uint8_t value) = 0;
  // One octet: 1 for any non-zero value, else 0.
  virtual bool put_boolean(int32_t value) = 0;
  // A reference to an earlier recorded kind, counting back: 1 is the latest.
  virtual bool put_indirection(int32_t index) = 0;
  // Raw octets: no count, no alignment.
  virtual bool put_chars(const char* chars, uint32_t count) = 0;
  virtual bool put_octets(const uint8_t* octets, uint32_t count) = 0;
  virtual void* cast(_Cindral_ClassId) { return nullptr; }
};

class _Cindral_Mapping;

class _Cindral_Transport_InStream {
 public:
  // Reads with the broker's core mapping until another is set.
  _Cindral_Transport_InStream();
  virtual ~_Cindral_Transport_InStream() = default;

  // The mapping whose representations the values read get: argument lists
  // set their own before they read a reply.
  const _Cindral_Mapping& mapping() const { return *mapping_; }
  void set_mapping(const _Cindral_Mapping& mapping) { mapping_ = &mapping; }

  // The value reads itself.
  virtual bool get_object(_Cindral_TxType& value) { return value.unmarshal(*this); }
  virtual bool get_double(double& value) = 0;
  virtual bool get_float(float& value) = 0;
  virtual bool get_ulong(uint32_t& value) = 0;
  virtual bool get_long(int32_t& value) = 0;
  virtual bool get_ushort(uint16_t& value) = 0;
  virtual bool get_short(int16_t& value) = 0;
  virtual bool get_char(char& value) = 0;
  virtual bool get_octet(uint8_t& value) = 0;
  // One octet, given unchanged (0 is false, any other value true).
  virtual bool get_boolean(int32_t& value) = 0;
  // A kind, or an indirection to an earlier one (index counting back, 1 the latest).
  virtual bool get_kind(int32_t& is_indirection, int32_t& value, int32_t& index) = 0;
  virtual bool get_chars(char* chars, uint32_t count) = 0;
  virtual bool get_octets(uint8_t* octets, uint32_t count) = 0;
  virtual void* cast(_Cindral_ClassId) { return nullptr; }

  // Octets left before the end of the message or block, when the end is
  // known. Readers check every count that came from outside against it
  // before they allocate (and against a fixed cap when it is not known).
  virtual std::optional<uint32_t> remaining() const { return std::nullopt; }

 protected:
  _Cindral_Transport_InStream(const _Cindral_Transport_InStream&) = default;
  _Cindral_Transport_InStream& operator=(const _Cindral_Transport_InStream&) = default;

 private:
  const _Cindral_Mapping* mapping_;
};
