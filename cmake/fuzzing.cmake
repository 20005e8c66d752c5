# scanlink_fuzz_target(<name> SOURCES ... LIBS ... [CORPUS folder...])
# A target written once as LLVMFuzzerTestOneInput is built two ways: with clang's
# libFuzzer when SCANLINK_LIBFUZZER is on (fuzzing by hand), otherwise with a small
# replay main that runs every file of fuzz/corpus/<name>/ (where it exists) and
# of the CORPUS folders (seeds made at build time) as an ordinary test.
if(SCANLINK_LIBFUZZER)
  # Coverage in every library, so that the fuzzer sees the parsers it drives.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

function(scanlink_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;CORPUS" ${ARGN})
  add_executable(fuzz_${name} ${F_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS} scanlink_warnings)
  if(SCANLINK_LIBFUZZER)
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(fuzz_${name} PRIVATE scanlink_fuzz_replay)
    set(corpus ${F_CORPUS})
    if(EXISTS ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name} OR NOT F_CORPUS)
      list(PREPEND corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    endif()
    add_test(NAME fuzz_replay.${name} COMMAND fuzz_${name} ${corpus})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz TIMEOUT 120)
  endif()
endfunction()
