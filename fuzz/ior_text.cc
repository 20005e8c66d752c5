// Fuzz target for the IOR readers: the input is taken as "IOR:" text (which
// reaches the text decoder, the encapsulation reader, the profile factories
// and the record sharing) and, raw, as an IOR on a CDR stream of either
// byte order. Every record read is written back as text and let go.
#include "iop/ior.h"
#include "iop/sequence_stream.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr size_t kMaxInput = 64 * 1024;

volatile size_t sink;

void write_back(_Cindral_ObjectRecord* record) {
  if (record == nullptr) return;
  _Cindral_String text;
  if (ior_to_string(record, _Cindral_TypeRef(), &text)) sink = sink + size_t(text.length());
  record->release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  const std::string text = "IOR:" + std::string(reinterpret_cast<const char*>(data), size);
  _Cindral_ObjectRecord* record = nullptr;
  if (object_record_from_string(_Cindral_String(text.c_str(), int32_t(text.size())), &record)) write_back(record);

  _IOP_SequenceInStream raw(uint32_t(size - 1), data + 1);
  raw.set_byte_order(data[0]);
  if (read_ior(raw, &record)) write_back(record);
  return 0;
}
