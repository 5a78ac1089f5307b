# vd_add_test(<name> SOURCES ... [LIBS ...] [TIMEOUT seconds])
#
# One QtTest program registered with CTest. Every test runs on the offscreen
# platform with its own home, data, cache, config and runtime folders inside
# the build tree, so no test reads or writes the developer's real settings,
# keyring or logs.
function(vd_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vd_options Qt6::Test ${ARG_LIBS})
  if(TARGET vd_test_support)
    target_link_libraries(${name} PRIVATE vd_test_support)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set(home "${PROJECT_BINARY_DIR}/test-home/${name}")
  file(MAKE_DIRECTORY "${home}/runtime")
  file(CHMOD "${home}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache;XDG_CONFIG_HOME=${home}/config;XDG_RUNTIME_DIR=${home}/runtime;VERDALUNE_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR};QT_LOGGING_RULES=qt.qpa.*=false")
endfunction()
