// CDR streams over memory: a growing out-stream that builds a block, an
// in-stream that reads one, and their encapsulation forms, whose octet 0 is
// the byte order of the CDR data that follows (alignment counts from it).
#pragma once
#include "cdr/cdr_stream.h"
#include "iop/octet_seq.h"

class _IOP_SequenceOutStream : public CDR::OutStream {
 public:
  // Owns a buffer of `initial_size` octets that grows by at least that much
  // (and always by at least what a write needs).
  explicit _IOP_SequenceOutStream(uint32_t initial_size);
  ~_IOP_SequenceOutStream() override;
  _IOP_SequenceOutStream(const _IOP_SequenceOutStream&) = delete;
  _IOP_SequenceOutStream& operator=(const _IOP_SequenceOutStream&) = delete;

  // Grows the buffer; false, keeping the buffer, when no larger one can be had.
  bool flush() override;
  // A copy of the octets written so far.
  _IOP_OctetSeq octets() const;

 protected:
  bool make_room(uint32_t needed) override;
  // Refuses every further write.
  void stop_writing();

 private:
  bool grow(uint32_t needed);

  uint32_t step_;
  bool stopped_ = false;
};

class _IOP_SequenceInStream : public CDR::InStream {
 public:
  // Reads `length` octets at `data`, which must outlive the stream.
  _IOP_SequenceInStream(uint32_t length, const uint8_t* data);
  // Reads the octets of a sequence; the stream shares its body.
  explicit _IOP_SequenceInStream(const _IOP_OctetSeq& octets);

  // The block is all there is: reading past its end fails.
  bool refill(uint32_t) override { return false; }
  std::optional<uint32_t> remaining() const override { return buffered(); }

 private:
  _IOP_OctetSeq held_;
};

class _IOP_EncapsOutStream : public _IOP_SequenceOutStream {
 public:
  // Writes the host's byte order as octet 0.
  explicit _IOP_EncapsOutStream(uint32_t initial_size);
};

class _IOP_EncapsInStream : public _IOP_SequenceInStream {
 public:
  // Reads octet 0 and swaps when it differs from the host's byte order. An
  // empty block fails every read.
  explicit _IOP_EncapsInStream(const _IOP_OctetSeq& octets);
};
