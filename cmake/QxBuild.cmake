# Build-wide settings and the helpers every component uses.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(QX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# qx_add_test(NAME <target> LABEL <component> SOURCES <files...> [LIBS <targets...>])
# Builds one GoogleTest executable and registers each of its test cases with CTest under the
# component's label.
function(qx_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_NAME OR NOT T_LABEL OR NOT T_SOURCES)
    message(FATAL_ERROR "qx_add_test needs NAME, LABEL and SOURCES")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  # What many suites share (a private registry folder, for one).
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 300
               # Tests read framebuffers of the headless display, whatever DISPLAY says.
               ENVIRONMENT QX_DISPLAY_BACKEND=headless)
endfunction()

# Linked resources embedded from folders.
include(QxResources)
