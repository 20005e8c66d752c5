# One warning set for every target of ours.
add_library(scanlink_warnings INTERFACE)
target_compile_options(scanlink_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
  $<$<BOOL:${SCANLINK_WERROR}>:-Werror>)
