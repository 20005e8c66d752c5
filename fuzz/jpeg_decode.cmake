scanlink_fuzz_target(jpeg_decode SOURCES jpeg_decode.cc LIBS imaging)
