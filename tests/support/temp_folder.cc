/*
 * Creates a uniquely named folder and, in the process that made it, deletes the tree on
 * destruction. Owner rights are restored from the top down first, since a directory must be
 * readable to be walked and writable to be emptied.
 */
#include "temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace test_support {

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& label) : owner_(getpid()) {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string pattern = (base / (label + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;  // mkdtemp makes it 0700
}

TempFolder::~TempFolder() {
  if (path_.empty() || getpid() != owner_) return;
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto it = fs::recursive_directory_iterator(path_, ignored); !ignored && it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // Symlinks are skipped because fs::permissions follows them and would change a directory
    // outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  ignored.clear();
  fs::remove_all(path_, ignored);
}

std::string TempFolder::subfolder(const std::string& name) const {
  const std::string path = *this / name;
  mkdir(path.c_str(), 0700);
  return path;
}

}  // namespace test_support
