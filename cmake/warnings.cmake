# One warning set for every target of ours.
add_library(scanlink_warnings INTERFACE)
target_compile_options(scanlink_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow=local -Wno-missing-field-initializers
  $<$<BOOL:${SCANLINK_WERROR}>:-Werror>)
