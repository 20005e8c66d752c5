scanlink_fuzz_target(giop_message SOURCES giop_message.cc LIBS orb_giop)
