// The levels of log entries. A level is a 32-bit mask: the top nibble is its
// class, the rest its categories. An entry is written when the configured
// `LogLevel` holds every bit of its level, or when both have the error bit
// (log_settings.cc). A level without a class is of the default class, one
// without a category of kLogDetail. The values are what the settings in the
// field already select; only their names live here.
#pragma once
#include <cstdint>

// Classes.
inline constexpr uint32_t kLogError = 0x80000000u;
inline constexpr uint32_t kLogWarning = 0x20000000u;
inline constexpr uint32_t kLogDefaultClass = 0x10000000u;
inline constexpr uint32_t kLogClassMask = 0xF0000000u;

// Categories.
inline constexpr uint32_t kLogPolling = 0x1;          // the call trace of a status poll
inline constexpr uint32_t kLogCalls = 0x2;            // call traces, entries and exits of operations
inline constexpr uint32_t kLogLocking = 0x4;          // the scanner lock and its counts
inline constexpr uint32_t kLogDetail = 0x8;           // step-by-step detail
inline constexpr uint32_t kLogDump = 0x10;            // records dumped field by field
inline constexpr uint32_t kLogData = 0x20;            // image data and its amounts
inline constexpr uint32_t kLogGeneral = 0x40;         // the general account of what happens
inline constexpr uint32_t kLogComEvents = 0x1000000;  // AddRef, Release, raw texts from the device
inline constexpr uint32_t kLogCategoryMask = 0x0FFFFFFFu;

// Levels made of both.
inline constexpr uint32_t kLogDefaultEntry = kLogDefaultClass | kLogGeneral;  // an entry begun without a level
inline constexpr uint32_t kLogDefaultSetting = kLogError | kLogGeneral;       // `LogLevel` when the registry has none
inline constexpr uint32_t kLogTraceLine = kLogDefaultClass | kLogCalls;
inline constexpr uint32_t kLogFailedTraceLine = kLogError | kLogCalls;
