# orbalin_add_test(NAME <name> SOURCES <files...> LIBS <targets...>)
# One Qt Test executable per subject, run headless with a pinned locale.
function(orbalin_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE orbalin_config orbalin_testsupport Qt6::Test ${T_LIBS})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=en_GB.UTF-8;LC_ALL=en_GB.UTF-8;ORBALIN_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;ORBALIN_BIN=${CMAKE_BINARY_DIR}/bin")
endfunction()
