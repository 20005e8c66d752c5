// Initial references named on the command line: "-initialIOR name=IOR:..."
// and "-initialIORFile name=file". The broker stores them; nothing in this
// system looks them up but its tests.
#pragma once
#include "cindral/object.h"

#include <optional>
#include <string>

struct _VEK_InitialReference {
  std::string name;
  std::string ior_text;     // as given; turned into `object` once the modules run
  _Cindral_Object object;   // nil until then, and when the text names none
  std::string file_name;    // empty when none was given
};

std::optional<_VEK_InitialReference> find_initial_reference(const std::string& name);
