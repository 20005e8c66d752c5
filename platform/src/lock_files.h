// The files behind named semaphores: where they live, how they are opened,
// and the byte-range locks held on them.
#pragma once
#include <string_view>

namespace platform::detail {

// Opens (creating when missing) the lock file of a semaphore name; see
// semaphore.h for the folders. -1 with errno on failure.
int OpenLockFile(std::string_view name);

// One byte of a lock file, locked through the file's open file description:
// exclusive, shared or unlocked. Without `wait` a held lock fails with EAGAIN.
enum class LockKind { kExclusive, kShared, kUnlock };
bool LockByte(int fd, int byte, LockKind kind, bool wait);

}  // namespace platform::detail
