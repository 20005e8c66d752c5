// Every method of the scanner object's thirteen interfaces, called through
// its raw virtual-table slot as an outside host calls it, with a host-side
// buffer for whatever it writes.
#pragma once
#include "loaded_module.h"

#include <cstring>
#include <functional>
#include <vector>

// Calls methods by position in the virtual table, bypassing the C++ interface declarations, so a
// method that moved or changed its signature shows up in the tests. Slots builds a list of entries
// whose closures end in CallSlot, which reads the table from the object's first word and calls the
// chosen entry with the object as first argument. A test queries the interface an entry names,
// fills an Outputs, invokes the closure and then checks what was written. The interface pointer
// must match the entry's iid, since slot numbers count within that table alone.
template <typename... Args>
inline HRESULT CallSlot(void* itf, int slot, Args... args) {
  using Method = HRESULT (*)(void*, Args...);
  void** vtable = *static_cast<void***>(itf);
  // The signature is deduced from the arguments as passed, with no prototype to convert them. Each
  // argument must therefore have the exact width the method expects: uint16_t{0} and 0u select
  // different function types.
  return reinterpret_cast<Method>(vtable[slot])(itf, args...);
}

// A host-side buffer for whatever a method writes, with room past any record.
struct Outputs {
  // The alignment lets the bytes be passed as any of the record structures.
  alignas(8) uint8_t record[sizeof(RES_CAPABILITIES) + 64];
  uint8_t byte;
  uint16_t word;
  uint32_t dword;
  URS_STATE state;
  LPWSTR string;
  uint8_t table[3][256];
  // Call this before each use. The 0xAB pattern separates bytes a method zeroed from bytes it
  // never touched: if a method clears 40 bytes, bytes 0 to 39 read 0 and byte 40 still reads 0xAB.
  void Fill() {
    std::memset(record, 0xAB, sizeof record);
    byte = 0xAB;
    word = 0xABAB;
    dword = 0xABABABAB;
    state = static_cast<URS_STATE>(0x5A);
    // The buffer's own address marks a string that was not set. No allocation can return it, so a
    // caller can tell a new string, which it must free, from the marker, which it must not. The
    // mark holds only while the object stays where it was filled.
    string = reinterpret_cast<LPWSTR>(this);
  }
};

// One method: how to call it (null_out picks an out-pointer to pass as null,
// -1 for none), how many record bytes it clears, and how many out-pointers it
// checks besides the error code.
struct Slot {
  const char* name;
  // The interface to query before the call. Methods of older interfaces may be listed under the
  // newest one, as GetADFCapabilities is under IID_IADF3.
  const IID* iid;
  int slot;
  std::function<HRESULT(void* itf, Outputs& out, int null_out, uint32_t* error)> call;
  // Counted from the start of record, and expected to be zeroed even when the handle is refused.
  // With 0 the whole record must keep its fill.
  size_t cleared;
  // Callers try null_out from 0 up to this count less one, so it must agree with the indexes given
  // to Out in the closure. Too low a count leaves a pointer untested; too high a count makes a
  // call with no null in it.
  int out_pointers;
};

// Substitutes null for the pointer whose index was picked. Indexes start at 0, so -1 matches none
// and every pointer passes through. With null_out 1, index 0 keeps its pointer and index 1 becomes
// null.
template <typename T>
inline T* Out(T* pointer, int null_out, int index) {
  return null_out == index ? nullptr : pointer;
}

// Every method but OpenScannerSession and CloseScannerSession, called with
// `handle`.
inline std::vector<Slot> Slots(uint32_t handle) {
  using O = Outputs;
  // The closures outlive this function inside the returned entries, so they capture slot and
  // handle by value.
  auto plain = [handle](const char* name, const IID* iid, int slot) {
    return Slot{name, iid, slot,
                [slot, handle](void* itf, O&, int, uint32_t* e) { return CallSlot(itf, slot, handle, e); }, 0, 0};
  };
  // The value 7 is passed whatever the method; its u suffix makes it the 32-bit argument the slot
  // takes.
  auto with_dword = [handle](const char* name, const IID* iid, int slot) {
    return Slot{name, iid, slot,
                [slot, handle](void* itf, O&, int, uint32_t* e) { return CallSlot(itf, slot, handle, 7u, e); }, 0, 0};
  };
  // The cast to void* gives one closure for all record types. The size is used only as the
  // expected cleared length and is not passed to the method.
  auto record = [handle](const char* name, const IID* iid, int slot, size_t size) {
    return Slot{name, iid, slot,
                [slot, handle](void* itf, O& o, int n, uint32_t* e) {
                  return CallSlot(itf, slot, handle, static_cast<void*>(Out(o.record, n, 0)), e);
                },
                size, 1};
  };
  // The byte is checked for null but lies outside record, so nothing counts as cleared.
  auto byte_out = [handle](const char* name, const IID* iid, int slot) {
    return Slot{name, iid, slot,
                [slot, handle](void* itf, O& o, int n, uint32_t* e) { return CallSlot(itf, slot, handle, Out(&o.byte, n, 0), e); },
                0, 1};
  };
  // Like record, with an index of 2 before the pointer, spelled as uint16_t because a bare 2 would
  // be passed as an int.
  auto indexed_record = [handle](const char* name, const IID* iid, int slot, size_t size) {
    return Slot{name, iid, slot,
                [slot, handle](void* itf, O& o, int n, uint32_t* e) {
                  return CallSlot(itf, slot, handle, uint16_t{2}, static_cast<void*>(Out(o.record, n, 0)), e);
                },
                size, 1};
  };
  // Numbering restarts at 3 for each interface, as slots 0 to 2 hold the IUnknown methods. The
  // slot-order test expects 56 entries, so adding one means changing that count too.
  return {
      // IScanner; slots 3 and 4 (open and close) are exercised by the session tests.
      Slot{"LockScanner", &IID_IScanner, 5,
           [handle](void* itf, O&, int, uint32_t* e) { return CallSlot(itf, 5, handle, uint16_t{0}, 1000u, e); }, 0, 0},
      plain("UnlockScanner", &IID_IScanner, 6),
      byte_out("GetLampStatus", &IID_IScanner, 7),
      plain("LampOn", &IID_IScanner, 8),
      plain("LampOff", &IID_IScanner, 9),
      record("GetScannerCapabilities", &IID_IScanner, 10, sizeof(SCANNER_CAPABILITIES)),
      Slot{"GetBufferInfo", &IID_IScanner, 11,
           [handle](void* itf, O& o, int n, uint32_t* e) {
             // Both structures share record, the second from byte 128, which keeps the 8-byte
             // alignment. After Fill the host's parameters are all 0xAB bytes, and a refused
             // handle must leave them so.
             return CallSlot(itf, 11, handle, Out(reinterpret_cast<SCANNER_PARAMETERS*>(o.record), n, 0),
                             Out(reinterpret_cast<BUFFER_INFO*>(o.record + 128), n, 1), e);
           },
           0, 2},
      plain("InitializeScanner", &IID_IScanner, 12),
      plain("ResetScanner", &IID_IScanner, 13),
      Slot{"SetScannerParameters", &IID_IScanner, 14,
           [handle](void* itf, O& o, int n, uint32_t* e) {
             // The parameters are input, yet count as an out-pointer here because null must
             // likewise give E_POINTER.
             return CallSlot(itf, 14, handle, Out(reinterpret_cast<SCANNER_PARAMETERS*>(o.record), n, 0), e);
           },
           0, 1},
      Slot{"SetGammaTable", &IID_IScanner, 15,
           [handle](void* itf, O& o, int n, uint32_t* e) {
             // The length must not exceed a row of table, which has 256 entries. Each of the three
             // rows is made null in turn.
             return CallSlot(itf, 15, handle, 256u, Out(o.table[0], n, 0), Out(o.table[1], n, 1),
                             Out(o.table[2], n, 2), e);
           },
           0, 3},
      plain("StartScan", &IID_IScanner, 16),
      plain("StopScan", &IID_IScanner, 17),
      Slot{"ReadScan", &IID_IScanner, 18,
           [handle](void* itf, O& o, int n, uint32_t* e) { return CallSlot(itf, 18, handle, Out(o.record, n, 0), 16u, e); },
           0, 1},
      Slot{"ReadScanEx", &IID_IScanner, 19,
           [handle](void* itf, O& o, int n, uint32_t* e) {
             // Index 0 nulls the data buffer and index 1 the dword, so each is refused on its own
             // while the other stays valid.
             return CallSlot(itf, 19, handle, Out(o.record, n, 0), 16u, Out(&o.dword, n, 1), e);
           },
           0, 2},
      // IADF, IADF2, IADF3: one interface pointer.
      record("GetADFCapabilities", &IID_IADF3, 3, sizeof(ADF_CAPABILITIES)),
      plain("ADFPaperFeed", &IID_IADF3, 4),
      byte_out("ADFIsReady", &IID_IADF3, 5),
      record("GetADF2Capabilities", &IID_IADF3, 6, sizeof(ADF2_CAPABILITIES)),
      with_dword("SetADFOptions", &IID_IADF3, 7),
      plain("ADFEjectMedia", &IID_IADF3, 8),
      Slot{"ADF2PaperFeed", &IID_IADF3, 9,
           [handle](void* itf, O& o, int n, uint32_t* e) { return CallSlot(itf, 9, handle, Out(&o.dword, n, 0), e); }, 0,
           1},
      record("GetADF3Capabilities", &IID_IADF3, 10, sizeof(ADF3_CAPABILITIES)),
      byte_out("GetHWDuplexToggleState", &IID_IADF3, 11),
      Slot{"SetHWDuplexToggleState", &IID_IADF3, 12,
           [handle](void* itf, O&, int, uint32_t* e) { return CallSlot(itf, 12, handle, uint8_t{1}, e); }, 0, 0},
      plain("ADFStartJob", &IID_IADF3, 13),
      plain("ADFEndJob", &IID_IADF3, 14),
      // ICompression
      record("GetCompressionCapabilities", &IID_ICompression, 3, sizeof(COMPRESSION_CAPABILITIES)),
      with_dword("SetCompressionType", &IID_ICompression, 4),
      with_dword("SetCompressionLongevity", &IID_ICompression, 5),
      Slot{"SetCompressionOption", &IID_ICompression, 6,
           [handle](void* itf, O&, int, uint32_t* e) { return CallSlot(itf, 6, handle, 1u, 50u, e); }, 0, 0},
      // IHWProperty
      Slot{"GetHWPropString", &IID_IHWProperty, 3,
           [handle](void* itf, O& o, int n, uint32_t* e) {
             // On success the string belongs to the caller; the sweep test releases it with
             // CoTaskMemFree.
             return CallSlot(itf, 3, handle, const_cast<LPWSTR>(u"CCD Type"), Out(&o.string, n, 0), e);
           },
           0, 1},
      Slot{"GetHWPropValue", &IID_IHWProperty, 4,
           [handle](void* itf, O& o, int n, uint32_t* e) {
             return CallSlot(itf, 4, handle, const_cast<LPWSTR>(u"ADF"), Out(&o.dword, n, 0), e);
           },
           0, 1},
      // IControlPanel
      record("GetControlPanelCapabilities", &IID_IControlPanel, 3, sizeof(CONTROL_PANEL_CAPABILITIES)),
      Slot{"GetControlPanelValue", &IID_IControlPanel, 4,
           [handle](void* itf, O& o, int n, uint32_t* e) { return CallSlot(itf, 4, handle, 8u, Out(&o.dword, n, 0), e); },
           0, 1},
      Slot{"SetControlPanelValue", &IID_IControlPanel, 5,
           [handle](void* itf, O&, int, uint32_t* e) { return CallSlot(itf, 5, handle, 4u, 1u, e); }, 0, 0},
      with_dword("SetCodePage", &IID_IControlPanel, 6),
      Slot{"GetControlPanelString", &IID_IControlPanel, 7,
           [handle](void* itf, O& o, int n, uint32_t* e) {
             return CallSlot(itf, 7, handle, 1u, Out(&o.string, n, 0), Out(&o.dword, n, 1), e);
           },
           0, 2},
      Slot{"SetControlPanelString", &IID_IControlPanel, 8,
           [handle](void* itf, O&, int, uint32_t* e) {
             // The text is input and is not routed through Out, so the count stays 0 and no null
             // is tried for it.
             return CallSlot(itf, 8, handle, 1u, const_cast<LPWSTR>(u"hello"), 10u, e);
           },
           0, 0},
      Slot{"SetControlPanelDestinationString", &IID_IControlPanel, 9,
           [handle](void* itf, O&, int, uint32_t* e) {
             return CallSlot(itf, 9, handle, 0u, const_cast<LPWSTR>(u"desk"), e);
           },
           0, 0},
      // IReserve
      with_dword("JobReserveHW", &IID_IReserve, 3),
      plain("JobReleaseHW", &IID_IReserve, 4),
      Slot{"GetUserReadyToScanState", &IID_IReserve, 5,
           [handle](void* itf, O& o, int n, uint32_t* e) { return CallSlot(itf, 5, handle, Out(&o.state, n, 0), e); }, 0,
           1},
      Slot{"SetUserReadyToScanState", &IID_IReserve, 6,
           [handle](void* itf, O&, int, uint32_t* e) { return CallSlot(itf, 6, handle, T_URS_START, e); }, 0, 0},
      // ISPF
      record("GetSPFCapabilities", &IID_ISPF, 3, sizeof(SPF_CAPABILITIES)),
      Slot{"GetSPFData", &IID_ISPF, 4,
           [handle](void* itf, O& o, int n, uint32_t* e) { return CallSlot(itf, 4, handle, 16u, Out(o.record, n, 0), e); },
           0, 1},
      // IXPA, IXPA2, IXPA3: one interface pointer.
      record("GetXPACapabilities", &IID_IXPA3, 3, sizeof(XPA_CAPABILITIES)),
      byte_out("XPAIsReady", &IID_IXPA3, 4),
      plain("XPALampOn", &IID_IXPA3, 5),
      plain("XPALampOff", &IID_IXPA3, 6),
      byte_out("GetXPALampStatus", &IID_IXPA3, 7),
      record("GetXPA3Capabilities", &IID_IXPA3, 8, sizeof(XPA3_CAPABILITIES)),
      indexed_record("GetTemplateCapabilities", &IID_IXPA3, 9, sizeof(TEMPLATE_CAPABILITIES)),
      indexed_record("GetMediaCapabilities", &IID_IXPA3, 10, sizeof(MEDIA_CAPABILITIES)),
      Slot{"TemplateDetect", &IID_IXPA3, 11,
           [handle](void* itf, O& o, int n, uint32_t* e) { return CallSlot(itf, 11, handle, Out(&o.word, n, 0), e); }, 0,
           1},
      // IResolution
      indexed_record("GetResCapabilities", &IID_IResolution, 3, sizeof(RES_CAPABILITIES)),
  };
}
