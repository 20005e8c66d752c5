// Initial references named on the command line: "-initialIOR name=IOR:..."
// and "-initialIORFile name=file". The broker stores them; nothing in this
// system looks them up but its tests.
#pragma once
#include <optional>
#include <string>

struct _VEK_InitialReference {
  std::string name;
  std::string ior_text;   // as given; turned into the reference once the modules run
  std::string file_name;  // empty when none was given
  bool resolved = false;  // the text named an object
};

std::optional<_VEK_InitialReference> find_initial_reference(const std::string& name);
