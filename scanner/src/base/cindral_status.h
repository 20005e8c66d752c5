// Broker statuses: the numbers that device work below the COM layer reports.
// 0 is success; small values come from the scan service and from the device
// client's own scan flow; 0xF00000xx stands for a pending broker exception.
// MapOrbToFennoError turns each into an HRESULT and a device error code.
#pragma once
#include <cstdint>

using CINDRAL_STATUS = uint32_t;

constexpr CINDRAL_STATUS CINDRAL_SUCCESS = 0;
// The scan service's own results.
constexpr CINDRAL_STATUS CINDRAL_INVALID_SCAN_PARAMETER = 1;
constexpr CINDRAL_STATUS CINDRAL_INSUFFICIENT_DEVICE_RESOURCES = 2;
constexpr CINDRAL_STATUS CINDRAL_INVALID_STATE = 3;  // a scan job is already active
constexpr CINDRAL_STATUS CINDRAL_NOT_SUPPORTED = 4;
// The device client's scan flow and its image reader.
constexpr CINDRAL_STATUS CINDRAL_END_OF_PAGE = 10;  // end of an ADF page, or no page data left
constexpr CINDRAL_STATUS CINDRAL_CANCELLED = 11;
constexpr CINDRAL_STATUS CINDRAL_END_OF_PAGE_12 = 12;  // ReadScanEx treats it as end of page
constexpr CINDRAL_STATUS CINDRAL_ABORTED = 13;
constexpr CINDRAL_STATUS CINDRAL_IMAGE_ERROR = 14;
constexpr CINDRAL_STATUS CINDRAL_HOST_RESOURCES = 15;
// A pending broker exception, by kind.
constexpr CINDRAL_STATUS CINDRAL_COMM_FAILURE = 0xF0000001u;
constexpr CINDRAL_STATUS CINDRAL_BAD_PARAMETER = 0xF0000002u;
constexpr CINDRAL_STATUS CINDRAL_INVALID_OBJREF = 0xF0000004u;
constexpr CINDRAL_STATUS CINDRAL_NONEXISTENT_OBJECT = 0xF0000008u;
constexpr CINDRAL_STATUS CINDRAL_NO_PERMISSION = 0xF0000010u;  // a firewall refused the connection
constexpr CINDRAL_STATUS CINDRAL_OTHER_EXCEPTION = 0xF0000011u;
