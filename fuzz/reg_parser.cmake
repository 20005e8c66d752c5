scanlink_fuzz_target(reg_parser SOURCES reg_parser.cc LIBS scanlink_platform)
