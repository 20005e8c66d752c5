// The hive files on disk: where they live, a cache of what they hold, and
// changes made under each hive's lock and saved whole by rename.
#pragma once
#include "platform/reg_text.h"
#include "platform/win_types.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::regstore {

enum class Root { ClassesRoot, CurrentUser, LocalMachine };

// The registry folder as the environment names it now; empty when it names none.
std::string Folder();
// The file of `root`'s hive in `folder`.
std::string HivePath(Root root, const std::string& folder);

struct Snapshot {
  LONG error = 0;
  std::shared_ptr<const reg::Hive> hive;  // set when `error` is ERROR_SUCCESS
};
// The hive as its file holds it now; a missing file is an empty hive.
Snapshot Read(Root root, const std::string& folder);

// Applies `change` to the hive as it is on disk, under the hive's lock, and
// saves the result when `change` succeeds and says it changed something.
using Change = std::function<LONG(reg::Hive& hive, bool& changed)>;
LONG Modify(Root root, const std::string& folder, const Change& change);

// The call that makes a saved hive's folder durable (fsync); tests replace it
// to see it made and to make it fail. Null restores fsync.
using FolderSync = int (*)(int fd);
FolderSync SetFolderSyncForTests(FolderSync sync);

}  // namespace platform::regstore
