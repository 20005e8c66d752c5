// Status codes of the broker's operating-system layer. 0 is success; every
// failure has the top bit set, so it reads negative as a signed value.
// 0x8000xxxx are run-time failures; 0x90AAxxKK are argument and state errors,
// AA naming the argument and KK the kind.
#pragma once
#include <cstdint>

using qzStatus = uint32_t;

constexpr qzStatus QZ_OK = 0x00000000u;

// Run-time failures.
constexpr qzStatus QZ_FAILED = 0x80000000u;
constexpr qzStatus QZ_SYSCALL_FAILED = 0x80000001u;
constexpr qzStatus QZ_NO_MEMORY = 0x80000004u;  // also: a socket call failed
constexpr qzStatus QZ_IN_PROGRESS = 0x80000006u;
constexpr qzStatus QZ_NOT_LISTENING = 0x80000008u;
constexpr qzStatus QZ_WAIT_TIMEOUT = 0x8000000Cu;
constexpr qzStatus QZ_CONN_ABORTED = 0x80000044u;
constexpr qzStatus QZ_CONN_REFUSED = 0x80000045u;
constexpr qzStatus QZ_CONN_RESET = 0x80000046u;
constexpr qzStatus QZ_HOST_UNREACHABLE = 0x80000049u;
constexpr qzStatus QZ_NET_DOWN = 0x8000004Bu;
constexpr qzStatus QZ_NET_RESET = 0x8000004Cu;
constexpr qzStatus QZ_NET_UNREACHABLE = 0x8000004Du;
constexpr qzStatus QZ_NO_PROTO_OPT = 0x8000004Eu;
constexpr qzStatus QZ_WOULD_BLOCK = 0x80000050u;
constexpr qzStatus QZ_TIMED_OUT = 0x80000055u;
constexpr qzStatus QZ_PRIORITY_NOT_SET = 0x80000060u;
constexpr qzStatus QZ_MUTEX_ABANDONED = 0x80000080u;

// Argument and state errors.
constexpr qzStatus QZ_NULL_ARGUMENT = 0x90000008u;
constexpr qzStatus QZ_FAMILY_NOT_SUPPORTED = 0x90020042u;
constexpr qzStatus QZ_NULL_OPTION = 0x90030008u;
constexpr qzStatus QZ_MESSAGE_TOO_LONG = 0x90050004u;
constexpr qzStatus QZ_BAD_BUFFER = 0x90050008u;
constexpr qzStatus QZ_NULL_EVENT_SET = 0x900B0008u;
constexpr qzStatus QZ_NULL_EVENT_SET_POINTER = 0x900B0009u;
constexpr qzStatus QZ_BAD_ADDRESS_LENGTH = 0x900C0008u;
constexpr qzStatus QZ_BAD_MODE = 0x900D0008u;
constexpr qzStatus QZ_PROTOCOL_NOT_SUPPORTED = 0x900F0007u;
constexpr qzStatus QZ_WRONG_PROTOCOL = 0x900F0008u;
constexpr qzStatus QZ_ALREADY_BOUND = 0x90110002u;
constexpr qzStatus QZ_BAD_SOCKET = 0x90110008u;
constexpr qzStatus QZ_ALREADY_CONNECTED = 0x9011004Au;
constexpr qzStatus QZ_NOT_CONNECTED = 0x90110050u;
constexpr qzStatus QZ_NOT_SUPPORTED_ON_SOCKET = 0x90110051u;
constexpr qzStatus QZ_SOCKET_SHUT_DOWN = 0x90110053u;
constexpr qzStatus QZ_BAD_ADDRESS = 0x90130008u;  // null address, or access denied
constexpr qzStatus QZ_ADDRESS_IN_USE = 0x90130040u;
constexpr qzStatus QZ_ADDRESS_NOT_AVAILABLE = 0x90130041u;
constexpr qzStatus QZ_CONNECT_FAMILY_NOT_SUPPORTED = 0x90130042u;
constexpr qzStatus QZ_SOCKET_TYPE_NOT_SUPPORTED = 0x90150007u;
constexpr qzStatus QZ_BAD_EVENT_SELECTION = 0x90160000u;
constexpr qzStatus QZ_BAD_ACCEPT_ADDRESS = 0x901F0008u;
