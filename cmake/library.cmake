# scanlink_library(<name> [DEPS ...])
# A subsystem library from the .cc files under src/ of the calling folder, with
# its public headers under include/. A folder with no sources yet is an
# interface library, so the dependency graph stands from the start.
function(scanlink_library name)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cc)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC include PRIVATE src)
    target_link_libraries(${name} PUBLIC ${L_DEPS} PRIVATE scanlink_warnings)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE include)
    target_link_libraries(${name} INTERFACE ${L_DEPS})
  endif()
endfunction()
