scanlink_fuzz_target(row_xforms SOURCES row_xforms.cc LIBS imaging test_support)
