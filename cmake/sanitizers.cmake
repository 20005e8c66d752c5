# The flags a sanitizer build compiles and links everything with; a program
# built against its install needs them too.
set(SCANLINK_SANITIZER_FLAGS "")
if(SCANLINK_SANITIZE)
  set(SCANLINK_SANITIZER_FLAGS -fsanitize=address,undefined)
  add_compile_options(${SCANLINK_SANITIZER_FLAGS} -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(${SCANLINK_SANITIZER_FLAGS})
endif()
if(SCANLINK_TSAN)
  set(SCANLINK_SANITIZER_FLAGS -fsanitize=thread)
  add_compile_options(${SCANLINK_SANITIZER_FLAGS} -fno-omit-frame-pointer)
  add_link_options(${SCANLINK_SANITIZER_FLAGS})
endif()
