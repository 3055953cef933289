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

# gm_folder_library(<name> [LIBS ...]): the folder's *.cpp/*.h as one
# SHARED_PART library, and its tests/ folder when present.
function(gm_folder_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
       "${CMAKE_CURRENT_SOURCE_DIR}/*.ui")
  if(NOT srcs)
    return()
  endif()
  gm_add_library(${name} SHARED_PART SOURCES ${srcs} LIBS ${ARG_LIBS})
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt")
    add_subdirectory(tests)
  endif()
endfunction()

# gm_folder_tests(<label> [GUI] [LIBS ...]): the folder's *.cpp as the label's
# test executable (Kestrova_Shared and the test support are always linked).
function(gm_folder_tests label)
  cmake_parse_arguments(ARG "GUI" "" "LIBS;PROPERTIES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  if(NOT srcs)
    return()
  endif()
  set(gui)
  if(ARG_GUI)
    set(gui GUI)
  endif()
  gm_add_test(${label} ${gui} SOURCES ${srcs} LIBS Kestrova_Shared errors ${ARG_LIBS} PROPERTIES ${ARG_PROPERTIES})
endfunction()
