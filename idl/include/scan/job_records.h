// The job tickets, the status, the scan packet of the data channel and the
// row-realignment records.
#pragma once
#include "scan/record.h"

// Members 0 to 14, the same in both job tickets.
#define VEK_TICKET_BASICS(M)                                                                      \
  M(_VEK_Long, xResolution) M(_VEK_Long, yResolution) M(_VEK_Long, xStart) M(_VEK_Long, xExtent)     \
  M(_VEK_Long, yStart) M(_VEK_Long, yExtent) M(_VEK_ULong, compression) M(_VEK_Long, compressionQFactor) \
  M(_VEK_ULong, colorMode) M(_VEK_ULong, inputSource) M(_VEK_ULong, greyChannel) M(_VEK_ULong, bitDepth) \
  M(_VEK_Boolean, bwDither) M(_VEK_Boolean, preview) M(_VEK_ULong, coordinates)

// The Scan2 ticket; gammaTable is empty or the 256-entry tone map.
#define VEK_MEMBERS_ScanSettings2(M)                                                           \
  VEK_TICKET_BASICS(M)                                                                         \
  M(_VEK_Held<_VEK_OctetSeq>, gammaTable) M(_VEK_ULong, transportType) M(_VEK_ULong, reservationId) \
  M(_VEK_UShort, port) M(_VEK_Held<_Cindral_String>, hostName) M(_VEK_Octet, usbClass)              \
  M(_VEK_Octet, usbSubclass) M(_VEK_Octet, usbProtocol)
VEK_RECORD(ScanSettings2);

#define VEK_MEMBERS_IPBinding(M) M(_VEK_UShort, port) M(_VEK_Held<_Cindral_String>, hostname)
VEK_RECORD(IPBinding);

#define VEK_MEMBERS_UsbBinding(M) M(_VEK_Octet, usb_class) M(_VEK_Octet, usb_subclass) M(_VEK_Octet, usb_protocol)
VEK_RECORD(UsbBinding);

// The Scan ticket; its tone map is always 256 octets.
#define VEK_MEMBERS_ScanSettings(M)                                                                \
  VEK_TICKET_BASICS(M)                                                                             \
  M(_VEK_ULong, duplexFirstPreference) M(_VEK_ULong, duplexSecondPreference)                       \
  M(_VEK_Held<_VEK_OctetArray256>, gammaTable) M(_VEK_ULong, transportType)                        \
  M(_VEK_Held<IPBinding>, ipBinding) M(_VEK_Held<UsbBinding>, usbBinding) M(_VEK_ULong, reservationId)
// A ticket sent without a tone map of the caller's carries the identity ramp,
// never a table of zeros that would scan black.
VEK_RECORD(ScanSettings, ScanSettings(););

#define VEK_MEMBERS_ScanStatus(M) M(_VEK_ULong, adfState) M(_VEK_ULong, currentJobId)
VEK_RECORD(ScanStatus);

// The unit of the data channel.
#define VEK_MEMBERS_ScanPacket(M)                                                                   \
  M(_VEK_Held<_VEK_OctetSeq>, buffer) M(_VEK_ULong, imageOrientation) M(_VEK_ULong, stitchOrientation) \
  M(_VEK_Boolean, endOfPage) M(_VEK_Boolean, jobCancelled) M(_VEK_Boolean, endOfJob) M(_VEK_ULong, totalLines)
VEK_RECORD(ScanPacket);

#define VEK_MEMBERS_RealignmentInfo(M)                                                   \
  M(_VEK_Boolean, cancel) M(_VEK_Boolean, needsRealignment) M(_VEK_ULong, lColumns) \
  M(_VEK_ULong, lMaxOffset) M(_VEK_ULong, lChannels)
VEK_RECORD(RealignmentInfo);

#define VEK_MEMBERS_RealignmentData(M)                                                              \
  M(_VEK_Boolean, cancel) M(_VEK_Held<_VEK_UShortSeq>, channel_offsets) M(_VEK_Held<_VEK_UShortSeq>, offsets) \
  M(_VEK_ULong, offsets_size) M(_VEK_ULong, offset_read)
VEK_RECORD(RealignmentData);

// Copies at most `count` elements of a received sequence into `to`; the
// number copied, never more than the sequence holds.
uint32_t vek_copy_elements(const _VEK_UShortSeq& from, uint16_t* to, uint32_t count);
