# Sanitizer and fuzzer builds, in a build folder of their own. tools/build-asan.sh makes
# build-asan/ with both, compiled by clang, so one build serves the sanitizer suite and the
# fuzzer:
#   cmake -S . -B build-asan -DCMAKE_CXX_COMPILER=clang++ -DORBALIN_SANITIZE="address;undefined" -DORBALIN_FUZZ=ON
# Every target is built with the sanitizers (through orbalin_config, plus the link options
# for programs), undefined behaviour stops the program at its first report, and the tests
# run with the options in ORBALIN_SANITIZER_ENV (leak checking on, the suppressions in
# tests/sanitizer/lsan.supp).
set(ORBALIN_SANITIZE "" CACHE STRING "Sanitizers for every target, e.g. address;undefined")
option(ORBALIN_FUZZ "Instrument for libFuzzer and build the fuzz targets (clang)" OFF)

set(ORBALIN_SANITIZER_ENV "")
if(ORBALIN_SANITIZE)
  list(JOIN ORBALIN_SANITIZE "," _san)
  set(_flags -fsanitize=${_san} -fno-omit-frame-pointer)
  if("undefined" IN_LIST ORBALIN_SANITIZE)
    list(APPEND _flags -fno-sanitize-recover=undefined)
  endif()
  target_compile_options(orbalin_config INTERFACE ${_flags})
  # Tests that drive outside programs a sanitizer cannot judge (a real X display, a clock
  # preloaded into the console) skip themselves in this build.
  target_compile_definitions(orbalin_config INTERFACE ORBALIN_SANITIZED)
  target_link_options(orbalin_config INTERFACE ${_flags})
  # Programs and libraries outside orbalin_config (tools, Qt's moc units) link the same
  # runtimes.
  add_link_options(-fsanitize=${_san})
  set(_supp ${PROJECT_SOURCE_DIR}/tests/sanitizer/lsan.supp)
  # Reports go to files as well as failing the test, so that one from a program a test
  # started (the console, clientsim) is not lost: tools/sanitize.sh fails on any of them.
  set(_reports ${CMAKE_BINARY_DIR}/sanitizer-reports)
  file(MAKE_DIRECTORY ${_reports})
  set(ORBALIN_ASAN_OPTIONS
    "detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0:check_initialization_order=1:log_path=${_reports}/asan")
  set(ORBALIN_SANITIZER_ENV
    "ASAN_OPTIONS=${ORBALIN_ASAN_OPTIONS}"
    "LSAN_OPTIONS=suppressions=${_supp}:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=${_reports}/ubsan")
endif()

if(ORBALIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORBALIN_FUZZ needs clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # Coverage for the fuzzer in every library; the fuzz targets add -fsanitize=fuzzer.
  target_compile_options(orbalin_config INTERFACE -fsanitize=fuzzer-no-link)
endif()
