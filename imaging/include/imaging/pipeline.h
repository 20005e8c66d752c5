// The image pipeline: a chain of up to eight transforms opened by handle, fed
// input in pieces of any size and drained of output in pieces of any size.
// Results are 16-bit sets of the IP_ bits below.
#pragma once
#include <cstdint>

#include "platform/win_types.h"

using IP_HANDLE = struct IpPipeline*;
using IP_XFORM_HANDLE = void*;

enum : WORD {
  IP_WANTS_INPUT = 0x0001,
  IP_TRAITS_KNOWN = 0x0002,
  IP_ROW_CONSUMED = 0x0004,
  IP_ROW_PRODUCED = 0x0008,
  IP_INPUT_ERROR = 0x0010,
  IP_FATAL_ERROR = 0x0020,
  IP_INPUT_PAGE = 0x0040,
  IP_OUTPUT_PAGE = 0x0080,
  IP_PAGE_LATCH = 0x0100,
  IP_DONE = 0x0200,
};

// Built-in transforms, by index into the built-in table.
enum : int32_t {
  IP_BUILTIN_JPEG_DECODE = 7,
  IP_BUILTIN_SCALE = 9,
  IP_BUILTIN_COLOR_SPACE = 12,
  IP_BUILTIN_TABLE_LOOKUP = 16,
  IP_BUILTIN_MIRROR = 18,
  IP_BUILTIN_REALIGN = 19,
  IP_BUILTIN_COUNT = 21,
};

struct IpTraits {
  int32_t iRowPixels;        // pixels per row
  int32_t iPixelBits;        // bits per pixel
  int32_t iPixelComponents;  // 1 or 3
  int32_t lXResolution;      // 16.16 dots per inch
  int32_t lYResolution;
  int32_t lNumRows;  // rows per page, -1 unknown
  int32_t lSpareA;   // passed through
  int32_t lSpareB;
};

// Called after a transform consumed input or produced output.
using IpPeekFunc = void (*)(IP_HANDLE pipeline, const IpTraits* traits, DWORD count, const BYTE* data,
                            DWORD position, void* context);

// A transform: ten entry points over an opaque instance. Argument words are
// pointer-sized because some transforms take pointers in them.
struct IpXformFuncs {
  WORD (*open)(IP_XFORM_HANDLE* instance);
  WORD (*setInputTraits)(IP_XFORM_HANDLE instance, const IpTraits* traits);
  WORD (*setArgs)(IP_XFORM_HANDLE instance, const intptr_t args[8], const BYTE argData[8]);
  WORD (*headerSize)(IP_XFORM_HANDLE instance, DWORD* bytes);
  WORD (*getActualTraits)(IP_XFORM_HANDLE instance, DWORD inAvail, const BYTE* in, DWORD* inUsed,
                          DWORD* inNextPos, IpTraits* inTraits, IpTraits* outTraits);
  WORD (*bufferSizes)(IP_XFORM_HANDLE instance, DWORD* minIn, DWORD* minOut);
  WORD (*convert)(IP_XFORM_HANDLE instance, DWORD inAvail, const BYTE* in, DWORD* inUsed, DWORD* inNextPos,
                  DWORD outAvail, BYTE* out, DWORD* outUsed, DWORD* outPos);
  WORD (*beginPage)(IP_XFORM_HANDLE instance);
  WORD (*insert)(IP_XFORM_HANDLE instance, DWORD count, const BYTE* data);
  WORD (*close)(IP_XFORM_HANDLE instance);
};

struct IpXformRecord {
  const IpXformFuncs* pFuncs;  // null: take built-in iBuiltin
  int32_t iBuiltin;
  IpPeekFunc pfnInputPeek;
  IpPeekFunc pfnOutputPeek;
  void* pPeekContext;
  intptr_t aArg[8];
  BYTE aArgData[8];
};

WORD ipOpen(int32_t nXforms, const IpXformRecord* pXforms, int32_t nClientData, IP_HANDLE* phPipeline);
WORD ipClose(IP_HANDLE hPipeline);
WORD ipSetInputTraits(IP_HANDLE hPipeline, const IpTraits* pTraits);
WORD ipGetTraits(IP_HANDLE hPipeline, IpTraits* pInputTraits, IpTraits* pOutputTraits);
// A null input buffer means the end of the input; a null output buffer
// discards the output.
WORD ipConvert(IP_HANDLE hPipeline, DWORD dwInputAvail, const BYTE* pbInputBuf, DWORD* pdwInputUsed,
               DWORD* pdwInputNextPos, DWORD dwOutputAvail, BYTE* pbOutputBuf, DWORD* pdwOutputUsed,
               DWORD* pdwOutputThisPos);
WORD ipSetXformArg(int32_t iXform, int32_t iArg, intptr_t value, IP_HANDLE hPipeline);
WORD ipReapplyXformArgs(int32_t iXform, IP_HANDLE hPipeline);
