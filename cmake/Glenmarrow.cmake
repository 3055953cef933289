# Build helpers shared by every folder.

set(GM_DEFAULT_TEST_TIMEOUT 120)
set(GM_SOURCE_ROOT "${CMAKE_SOURCE_DIR}")

# gm_add_library(<name> [SHARED_PART] SOURCES ... [LIBS ...])
# A static, position-independent library for one folder. Libraries marked
# SHARED_PART are linked whole into Kestrova_Shared.
function(gm_add_library name)
  cmake_parse_arguments(ARG "SHARED_PART" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
  if(ARG_SHARED_PART)
    target_compile_definitions(${name} PRIVATE KESTROVA_SHARED_BUILD)
    set_property(GLOBAL APPEND PROPERTY GM_SHARED_PARTS ${name})
  endif()
endfunction()

# gm_add_test(<label> SOURCES ... [LIBS ...] [GUI] [XVFB] [PROPERTIES ...])
# One GoogleTest executable per folder, labelled with the folder's path.
# Tests link Kestrova_Shared (one copy of every runtime singleton) and
# tests_support, whose main calls KestrovaShared::initialise().
function(gm_add_test label)
  cmake_parse_arguments(ARG "GUI;XVFB" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  set(exe "test_${label}")
  add_executable(${exe} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${exe} PRIVATE tests_support_gui_main)
  else()
    target_link_libraries(${exe} PRIVATE tests_support_main)
  endif()
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} tests_support GTest::gtest GTest::gmock)
  set(env "GLENMARROW_RESOURCES=${CMAKE_SOURCE_DIR}/resources")
  if(ARG_GUI)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  else()
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  gtest_discover_tests(${exe}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${label}" TIMEOUT ${GM_DEFAULT_TEST_TIMEOUT}
               ENVIRONMENT "${env}" ${ARG_PROPERTIES})
endfunction()
