# Build-wide settings and the helpers every component uses.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(QX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# qx_add_test(NAME <target> LABEL <component> SOURCES <files...> [LIBS <targets...>] [REALTIME])
# Builds one GoogleTest executable and registers each of its test cases with CTest under the
# component's label. REALTIME marks a suite whose outcome rests on real-time scheduling (a driver
# host streaming to its device, with checks that hold only when no period came late): its tests
# also carry the label "realtime" and run with no other test beside them (RUN_SERIAL), so that a
# parallel run's heavy simulations do not starve them.
function(qx_add_test)
  cmake_parse_arguments(T "REALTIME" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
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
  if(T_REALTIME)
    # The discovered tests' properties take one value per property (a second label would be
    # read as a property name), so the second label comes from a script that runs after the
    # discovery, over the list of tests it made.
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_realtime.cmake)
    file(WRITE ${script}
         "foreach(test IN LISTS ${T_NAME}_TESTS)\n"
         "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${T_LABEL};realtime\"\n"
         "                       RUN_SERIAL TRUE)\n"
         "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()

# Linked resources embedded from folders.
include(QxResources)
