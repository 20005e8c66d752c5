scanlink_fuzz_target(usb_answer SOURCES usb_answer.cc LIBS orb_startup)
