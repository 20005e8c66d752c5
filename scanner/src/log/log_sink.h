// The optional COM log sink: a component outside this library that receives
// every log entry when the registry asks for it. Only its identifiers and its
// slot-4 method are fixed; slot 3 is never called.
#pragma once
#include "platform/com.h"

// {6AD93CD3-430A-46D4-AA03-BA0F9BCF489A}
inline constexpr CLSID CLSID_FennoLogSink = {0x6AD93CD3, 0x430A, 0x46D4, {0xAA, 0x03, 0xBA, 0x0F, 0x9B, 0xCF, 0x48, 0x9A}};
// {E32B0B26-0EDA-4E0A-9EB0-4BF4CC60842F}
inline constexpr IID IID_IFennoLogSink = {0xE32B0B26, 0x0EDA, 0x4E0A, {0x9E, 0xB0, 0x4B, 0xF4, 0xCC, 0x60, 0x84, 0x2F}};

struct IFennoLogSink : IUnknown {
  virtual HRESULT Reserved() = 0;  // slot 3
  // Slot 4: the writer's process id, the entry text and its length + 1 (the
  // text is NUL-terminated). Called by one thread at a time.
  virtual HRESULT LogEntry(DWORD process_id, char* text, DWORD length) = 0;
};
