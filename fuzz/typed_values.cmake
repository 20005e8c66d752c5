scanlink_fuzz_target(typed_values SOURCES typed_values.cc LIBS orb_core)
target_include_directories(fuzz_typed_values PRIVATE ${PROJECT_SOURCE_DIR}/tests/orb)
