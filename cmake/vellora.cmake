# Shared build settings and the helpers every folder uses.

set(VELLORA_WARNINGS -Wall -Wextra)
if(VELLORA_WERROR)
  list(APPEND VELLORA_WARNINGS -Werror)
endif()

if(VELLORA_SANITIZE)
  # GCC's sanitizer instrumentation gives false "may be used uninitialized" warnings inside the
  # standard library (std::regex, std::function); the plain build keeps the warning.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
                      -Wno-maybe-uninitialized)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VELLORA_TSAN)
  if(VELLORA_SANITIZE OR VELLORA_FUZZ)
    message(FATAL_ERROR "VELLORA_TSAN cannot be combined with VELLORA_SANITIZE or VELLORA_FUZZ")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(VELLORA_FUZZ)
  # Every library gets coverage instrumentation; only fuzz targets link the fuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address)
endif()

# vellora_library(NAME SOURCES ... DEPS ...): one static library per subsystem folder.
# Other folders include its headers as "<folder>/<header>.h" from src/.
function(vellora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${VELLORA_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()

# vellora_test(NAME SOURCES ... DEPS ... [LABEL unit|integration] [CUSTOM_MAIN]): one GoogleTest
# binary, each test registered with CTest under its label. CUSTOM_MAIN: the sources bring main().
function(vellora_test name)
  cmake_parse_arguments(ARG "CUSTOM_MAIN" "LABEL" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VELLORA_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(NOT ARG_CUSTOM_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS ${ARG_LABEL}
                                  TIMEOUT 180
                                  ENVIRONMENT "VELLORA_STAGE=${VELLORA_STAGE_DIR}")
endfunction()

# vellora_fuzzer(NAME SOURCE DEPS ...): a libFuzzer target; the test command runs each briefly.
function(vellora_fuzzer name source)
  add_executable(${name} ${source})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)  # reference codecs
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

include(GoogleTest)
