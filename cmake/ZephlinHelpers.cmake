# zephlin_add_test(NAME <name> SOURCES <files...> [LIBS <libs...>] [GUI])
# One GoogleTest executable run by CTest. A test of core code links the core library and runs under
# a QCoreApplication; a GUI test links the widget library and runs under a QApplication, offscreen.
function(zephlin_add_test)
  cmake_parse_arguments(T "GUI" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(T_GUI)
    target_link_libraries(${T_NAME} PRIVATE zephlin_gui zephlin_testsupport zephlin_widget_testmain ${T_LIBS}
      GTest::gtest)
  else()
    target_link_libraries(${T_NAME} PRIVATE zephlin_core zephlin_testsupport zephlin_testmain ${T_LIBS} GTest::gtest)
  endif()
  add_dependencies(${T_NAME} zephlin_resources)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZEPHLIN_SIM=$<TARGET_FILE:zephlin-sim>;ZEPHLIN_CLI_TEST_BIN=${CMAKE_BINARY_DIR}/bin")
endfunction()

# zephlin_add_area_tests(<area> [CORE <files...>] [GUI <files...>]): every test file named (a path
# relative to the calling folder) becomes its own test executable <area>_<stem>. CORE tests link
# the core library only; GUI tests link the widget library.
function(zephlin_add_area_tests area)
  cmake_parse_arguments(A "" "" "CORE;GUI" ${ARGN})
  foreach(_kind CORE GUI)
    foreach(_t ${A_${_kind}})
      get_filename_component(_stem ${_t} NAME_WE)
      if(_kind STREQUAL "GUI")
        zephlin_add_test(NAME ${area}_${_stem} SOURCES ${_t} GUI)
      else()
        zephlin_add_test(NAME ${area}_${_stem} SOURCES ${_t})
      endif()
      add_dependencies(${area}_${_stem} zephlin-sim)
    endforeach()
  endforeach()
endfunction()
