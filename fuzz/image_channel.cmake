# Seeded with the simulated scanner's own pages, written at build time.
set(image_channel_seeds ${CMAKE_CURRENT_BINARY_DIR}/corpus/image_channel)
scanlink_fuzz_target(image_channel SOURCES image_channel.cc LIBS scanner CORPUS ${image_channel_seeds})
target_include_directories(fuzz_image_channel PRIVATE ${PROJECT_SOURCE_DIR}/scanner/src)
add_executable(image_channel_seeds image_channel_seeds.cc)
target_link_libraries(image_channel_seeds PRIVATE sim scanlink_warnings)
add_custom_command(OUTPUT image_channel_seeds.stamp
                   COMMAND image_channel_seeds ${image_channel_seeds}
                   COMMAND ${CMAKE_COMMAND} -E touch image_channel_seeds.stamp
                   DEPENDS image_channel_seeds VERBATIM)
add_custom_target(image_channel_corpus ALL DEPENDS image_channel_seeds.stamp)
add_dependencies(fuzz_image_channel image_channel_corpus)
