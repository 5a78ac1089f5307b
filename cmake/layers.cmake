# The layering rule: core libraries (src/<subsystem>/, outside ui/) never see
# Qt Widgets. Their include path starts with layer_guard/, whose copies of the
# widget modules' global headers stop the compile with a clear message, so a
# widget include in a core library fails to build rather than only to link.
set(VD_LAYER_GUARD_DIR "${CMAKE_CURRENT_LIST_DIR}/layer_guard")

# vd_core_library(<name> SOURCES ... [LINKS ...])
function(vd_core_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} BEFORE PRIVATE "${VD_LAYER_GUARD_DIR}")
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC vd_options ${ARG_LINKS})
endfunction()
