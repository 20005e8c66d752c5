// A private temporary folder (0700) for one test or one test process, removed
// with everything in it when it goes, even where a test took write permission
// away from something inside.
#pragma once
#include <string>

namespace test_support {

class TempFolder {
 public:
  // `label` names the folder in /tmp, so a folder left by a killed run shows
  // which suite made it.
  explicit TempFolder(const std::string& label = "scanlink-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Empty when the folder could not be made.
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Makes a subfolder (0700) and answers its path.
  std::string subfolder(const std::string& name) const;

 private:
  std::string path_;
  int owner_;  // a forked child leaves the folder to the process that made it
};

}  // namespace test_support
