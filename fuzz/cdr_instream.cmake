scanlink_fuzz_target(cdr_instream SOURCES cdr_instream.cc LIBS orb_core)
target_include_directories(fuzz_cdr_instream PRIVATE ${PROJECT_SOURCE_DIR}/tests/orb)
