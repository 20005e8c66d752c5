scanlink_fuzz_target(ior_text SOURCES ior_text.cc LIBS orb_core)
