# Build helpers shared by every folder.

set(GM_DEFAULT_TEST_TIMEOUT 120)
# A web-engine test binary runs all its cases in one process under one
# display (each starts a whole browser, so they are not split up): its
# limit is its cases' sum on a loaded two-core machine, not one case's.
set(GM_WEBENGINE_TEST_TIMEOUT 420)
# What the timed tests (gm_add_test's TIMED) get beside their label: nothing,
# so they run beside the other tests, as CI runs the suite on two cores.
# Each is judged against a baseline measured back to back with its step,
# which meets the same neighbours: two copies at once of each check that
# had judged its growth alone, pinned to the same two cores of a machine
# loaded by other builds, passed 10 of 10. Run alone in turn the 35 of them
# take about 3.3 minutes of processor time; RUN_SERIAL would leave the
# second core idle for those minutes and drain every running test (the
# LibreOffice checks take a minute and more) before each of the 35, against
# a suite that must finish in 30 minutes.
set(GM_TIMED_TEST_PROPERTIES "")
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

# gm_add_test(<label> SOURCES ... [LIBS ...] [GUI] [MARIADB] [WEBENGINE] [PROPERTIES ...]
#             [TIMED <Suite.Test> ...])
# One GoogleTest executable per folder, labelled with the folder's path.
# Tests link Kestrova_Shared (one copy of every runtime singleton) and
# tests_support, whose main calls KestrovaShared::initialise(). With MARIADB,
# the tests whose suite starts with "MariaDb" run against the ctest fixture's
# server (FIXTURES_REQUIRED mariadb). Each discovered property takes exactly
# one value: a list would be split into further property names.
# WEBENGINE: a test of the real web engine. The sources bring their own main
# (a QApplication on the X display); the executable runs as one plain test
# under xvfb-run, without discovery, since listing its tests would already
# start the engine. The test names its platform itself, so a platform the
# calling environment exports (offscreen, as headless runs commonly do) does
# not move it off the X server it was written for.
# TIMED names the tests that measure how their processor time grows
# (tests/support/Growth.h): they get the label "timed" beside the folder's
# and GM_TIMED_TEST_PROPERTIES. Every other test runs with
# GLENMARROW_TEST_KIND=plain, under which a growth measurement fails and
# says to name its test here, so none runs unlabelled.
function(gm_add_test label)
  cmake_parse_arguments(ARG "GUI;MARIADB;WEBENGINE" "" "SOURCES;LIBS;PROPERTIES;TIMED" ${ARGN})
  set(exe "test_${label}")
  add_executable(${exe} ${ARG_SOURCES})
  if(ARG_WEBENGINE)
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} Kestrova_Shared errors tests_support
                          Qt6::WebEngineCore Qt6::Widgets GTest::gtest GTest::gmock)
    # Each web-engine test looks for a free X display from its own starting
    # number: two xvfb-run -a started at once from the same number can pick
    # the same display, and one of them then fails. They also take turns,
    # since each starts a whole browser.
    get_property(count GLOBAL PROPERTY GM_WEBENGINE_TESTS)
    if(NOT count)
      set(count 0)
    endif()
    math(EXPR count "${count} + 1")
    set_property(GLOBAL PROPERTY GM_WEBENGINE_TESTS ${count})
    math(EXPR display "100 + 20 * ${count}")
    add_test(NAME ${exe} COMMAND xvfb-run -a -n ${display} -s "-screen 0 1280x1024x24" $<TARGET_FILE:${exe}>)
    set_tests_properties(${exe} PROPERTIES LABELS "${label}" TIMEOUT ${GM_WEBENGINE_TEST_TIMEOUT} RESOURCE_LOCK webengine
      ENVIRONMENT "QT_QPA_PLATFORM=xcb;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-proxy-server")
    return()
  endif()
  if(ARG_GUI)
    target_link_libraries(${exe} PRIVATE tests_support_gui_main)
  else()
    target_link_libraries(${exe} PRIVATE tests_support_main)
  endif()
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} tests_support GTest::gtest GTest::gmock)
  set(common LABELS "${label}" TIMEOUT ${GM_DEFAULT_TEST_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  # gtest filters: the timed tests, and the rest of a filter without them.
  string(REPLACE ";" ":" timed "${ARG_TIMED}")
  set(untimed "")
  if(timed)
    set(untimed ":${timed}")
    gtest_discover_tests(${exe} TEST_FILTER "${timed}" DISCOVERY_TIMEOUT 60 TEST_LIST ${exe}_TIMED
      PROPERTIES ${common} ${ARG_PROPERTIES})
  endif()
  if(NOT ARG_MARIADB)
    if(timed)
      gtest_discover_tests(${exe} TEST_FILTER "-${timed}" DISCOVERY_TIMEOUT 60 TEST_LIST ${exe}_PLAIN
        PROPERTIES ${common} ${ARG_PROPERTIES})
    else()
      gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 TEST_LIST ${exe}_PLAIN PROPERTIES ${common} ${ARG_PROPERTIES})
    endif()
  else()
    gm_mariadb_fixture()
    gtest_discover_tests(${exe} TEST_FILTER "-MariaDb*${untimed}" DISCOVERY_TIMEOUT 60 TEST_LIST ${exe}_PLAIN
      PROPERTIES ${common} ${ARG_PROPERTIES})
    set(mariadb "MariaDb*")
    if(timed)
      set(mariadb "MariaDb*-${timed}")
    endif()
    gtest_discover_tests(${exe} TEST_FILTER "${mariadb}" DISCOVERY_TIMEOUT 60 TEST_LIST ${exe}_MARIADB
      PROPERTIES ${common} ${ARG_PROPERTIES}
                 ENVIRONMENT_MODIFICATION "GLENMARROW_MARIADB_STATE=set:${GM_MARIADB_STATE_FILE}"
                 FIXTURES_REQUIRED mariadb)
  endif()
  # What the lists above add, once they are known (a discovered property
  # takes one value only): ctest reads this after the discovered tests' own
  # files, and adds labels and variables to those they set.
  set(kinds "${CMAKE_CURRENT_BINARY_DIR}/${exe}_kinds.cmake")
  file(WRITE "${kinds}"
    "foreach(plain IN ITEMS ${exe}_PLAIN ${exe}_MARIADB)\n"
    "  if(\${plain})\n"
    "    set_tests_properties(\${\${plain}} PROPERTIES\n"
    "      ENVIRONMENT GLENMARROW_TEST_KIND=plain)\n"
    "  endif()\n"
    "endforeach()\n"
    "if(${exe}_TIMED)\n"
    "  set_tests_properties(\${${exe}_TIMED} PROPERTIES LABELS timed\n"
    "    ENVIRONMENT GLENMARROW_TEST_KIND=timed ${GM_TIMED_TEST_PROPERTIES})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${kinds}")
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

# gm_folder_tests(<label> [GUI] [MARIADB] [WEBENGINE] [LIBS ...] [EXCLUDE <file> ...] [TIMED <Suite.Test> ...]):
# the folder's *.cpp as the label's test executable (Kestrova_Shared and the
# test support are always linked). EXCLUDE leaves out files that an object
# library of the folder compiles once for several executables.
function(gm_folder_tests label)
  cmake_parse_arguments(ARG "GUI;MARIADB;WEBENGINE" "" "LIBS;PROPERTIES;EXCLUDE;TIMED" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM srcs "${CMAKE_CURRENT_SOURCE_DIR}/${excluded}")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  set(flags)
  if(ARG_GUI)
    list(APPEND flags GUI)
  endif()
  if(ARG_MARIADB)
    list(APPEND flags MARIADB)
  endif()
  if(ARG_WEBENGINE)
    list(APPEND flags WEBENGINE)
  endif()
  gm_add_test(${label} ${flags} SOURCES ${srcs} LIBS Kestrova_Shared errors ${ARG_LIBS} PROPERTIES ${ARG_PROPERTIES}
              TIMED ${ARG_TIMED})
endfunction()

# The state file through which the MariaDB fixture hands its server to the tests.
set(GM_MARIADB_STATE_FILE "${CMAKE_BINARY_DIR}/mariadb-fixture.state")

# gm_mariadb_fixture(): the ctest fixture "mariadb", defined once: a setup
# test starts one private MariaDB server for the whole ctest run and records
# it in the state file; a cleanup test stops it.
function(gm_mariadb_fixture)
  get_property(defined GLOBAL PROPERTY GM_MARIADB_FIXTURE_DEFINED)
  if(defined)
    return()
  endif()
  set_property(GLOBAL PROPERTY GM_MARIADB_FIXTURE_DEFINED TRUE)
  set(main "${CMAKE_BINARY_DIR}/gm_mariadb_fixture_main.cpp")
  file(CONFIGURE OUTPUT "${main}" CONTENT
    "#include \"tests/support/MariaDbServer.h\"\nint main(int argc, char** argv) { return MariaDbServer::fixtureMain(argc, argv); }\n")
  add_executable(gm_mariadb_fixture "${main}")
  target_link_libraries(gm_mariadb_fixture PRIVATE tests_support)
  add_test(NAME mariadb_fixture_start COMMAND gm_mariadb_fixture start "${GM_MARIADB_STATE_FILE}")
  set_tests_properties(mariadb_fixture_start PROPERTIES FIXTURES_SETUP mariadb TIMEOUT 180)
  add_test(NAME mariadb_fixture_stop COMMAND gm_mariadb_fixture stop "${GM_MARIADB_STATE_FILE}")
  set_tests_properties(mariadb_fixture_stop PROPERTIES FIXTURES_CLEANUP mariadb TIMEOUT 60)
endfunction()

# Replays of regression inputs are bounded in time here and in memory by
# the replay main (a 1 GiB address-space cap).
set(GM_FUZZ_REPLAY_TIMEOUT 120)

# gm_fuzz_target(<name> SOURCES ... [LIBS ...]): one fuzz target for one parser
# of outside input. The sources define LLVMFuzzerTestOneInput and treat a
# raised Failure as a clean outcome. Every build makes fuzz_<name>_replay,
# which replays tests/fuzz/regress/<name>/* (the ctest fuzz_regress_<name>,
# label fuzz_regress); with -DGLENMARROW_FUZZ=ON and clang the build also
# makes the libFuzzer executable fuzz_<name>.
#
# PER_INPUT: one ctest per regression input (fuzz_regress_<name>_<file>), for
# targets whose inputs each take seconds, so that they run side by side.
function(gm_fuzz_target name)
  cmake_parse_arguments(ARG "PER_INPUT" "" "SOURCES;LIBS" ${ARGN})
  set(deps tests_fuzz_support Kestrova_Shared errors ${ARG_LIBS})
  add_library(fuzz_${name}_entry OBJECT ${ARG_SOURCES})
  target_link_libraries(fuzz_${name}_entry PUBLIC ${deps})
  add_executable(fuzz_${name}_replay $<TARGET_OBJECTS:fuzz_${name}_entry>)
  target_link_libraries(fuzz_${name}_replay PRIVATE ${deps} tests_fuzz_replay_main)
  set(folder "${GM_SOURCE_ROOT}/tests/fuzz/regress/${name}")
  if(ARG_PER_INPUT)
    file(GLOB inputs CONFIGURE_DEPENDS "${folder}/*")
    set(tests)
    foreach(input IN LISTS inputs)
      get_filename_component(base "${input}" NAME)
      add_test(NAME fuzz_regress_${name}_${base} COMMAND fuzz_${name}_replay "${input}")
      list(APPEND tests fuzz_regress_${name}_${base})
    endforeach()
  else()
    add_test(NAME fuzz_regress_${name} COMMAND fuzz_${name}_replay "${folder}")
    set(tests fuzz_regress_${name})
  endif()
  set_tests_properties(${tests} PROPERTIES LABELS fuzz_regress
                       TIMEOUT ${GM_FUZZ_REPLAY_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(GLENMARROW_FUZZ)
    add_executable(fuzz_${name} $<TARGET_OBJECTS:fuzz_${name}_entry>)
    target_link_libraries(fuzz_${name} PRIVATE ${deps})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()

# gm_speed_up_build(): run once at the end of the top-level CMakeLists.
# Every library and test of the tree compiles with a precompiled header of
# the outside headers nearly all its sources parse, built once per kind and
# shared through REUSE_FROM (a header built per target cost a 130 MB compile
# and file for each of fifty targets):
#   core          cmake/pch_core.h, the libraries, programs, fuzz targets and
#                 benchmarks;
#   test          cmake/pch_test.h (core plus GoogleTest), the test
#                 executables;
#   widgets       cmake/pch_widgets.h (core plus Qt Widgets), the editor's
#                 libraries and tests/support/editor;
#   widgets_test  both, the editor's test executables.
# Each kind's header is built by a stub target gm_pch_<kind>. The test kinds
# differ in optimisation: the test executables' own code is compiled
# without it (what they test is compiled with the build's flags in the
# libraries, and parsing plus optimising the test files was most of a cold
# build), and a header is only valid for sources compiled with the flags it
# was built with. Every user of a kind's header is compiled with the same
# flags and with the same definitions that reach the header's contents, so
# the compiler accepts it (-Winvalid-pch says when it does not; clang
# refuses outright). A target whose own properties change the compiler's
# language options (symbol visibility, as the error module's libraries set
# it) gets the header of its kind built by a stub with the same properties,
# gm_pch_<kind>_<variant>, shared by every target with that setting.
option(GLENMARROW_PCH "Precompiled headers for the tree's libraries and tests" ON)

# gm_pch_owner(<kind> <header> <libs> <options>): the stub target that builds
# one kind's header.
function(gm_pch_owner kind header libs options)
  set(stub "${CMAKE_BINARY_DIR}/gm_pch_stub.cpp")
  if(NOT EXISTS "${stub}")
    file(CONFIGURE OUTPUT "${stub}" CONTENT "int main() { return 0; }\n")
  endif()
  if(kind MATCHES "test$")
    add_executable(gm_pch_${kind} "${stub}")
  else()
    add_library(gm_pch_${kind} STATIC "${stub}")
  endif()
  target_link_libraries(gm_pch_${kind} PRIVATE ${libs})
  target_compile_options(gm_pch_${kind} PRIVATE ${options})
  target_precompile_headers(gm_pch_${kind} PRIVATE "${GM_SOURCE_ROOT}/cmake/${header}")
  set_target_properties(gm_pch_${kind} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endfunction()

# The target properties that reach the compiler as language options a
# precompiled header records; a user must match the header's builder in each.
set(GM_PCH_LANGUAGE_PROPERTIES CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN)

# gm_pch_owner_for(<target> <kind> <out>): the stub target whose header
# <target> can use: the kind's own, or, when <target> sets a language
# property, a variant of it made once with the same settings.
function(gm_pch_owner_for target kind out)
  set(variant "")
  set(settings "")
  foreach(property IN LISTS GM_PCH_LANGUAGE_PROPERTIES)
    get_target_property(value ${target} ${property})
    if(value)
      string(TOLOWER "${property}_${value}" part)
      string(MAKE_C_IDENTIFIER "${part}" part)
      string(APPEND variant "_${part}")
      list(APPEND settings ${property} "${value}")
    endif()
  endforeach()
  set(owner gm_pch_${kind}${variant})
  if(NOT TARGET ${owner})
    # A variant's stub keeps the kind's executable or library type.
    get_target_property(base_type gm_pch_${kind} TYPE)
    get_target_property(base_libs gm_pch_${kind} LINK_LIBRARIES)
    get_target_property(base_options gm_pch_${kind} COMPILE_OPTIONS)
    get_target_property(base_header gm_pch_${kind} PRECOMPILE_HEADERS)
    set(stub "${CMAKE_BINARY_DIR}/gm_pch_stub.cpp")
    if(base_type STREQUAL "EXECUTABLE")
      add_executable(${owner} "${stub}")
    else()
      add_library(${owner} STATIC "${stub}")
    endif()
    target_link_libraries(${owner} PRIVATE ${base_libs})
    if(base_options)
      target_compile_options(${owner} PRIVATE ${base_options})
    endif()
    target_precompile_headers(${owner} PRIVATE ${base_header})
    set_target_properties(${owner} PROPERTIES ${settings} AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  endif()
  set(${out} ${owner} PARENT_SCOPE)
endfunction()

function(gm_collect_targets dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    gm_collect_targets("${sub}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# gm_trim_autogen(<target>): AUTOMOC, AUTOUIC and AUTORCC stay on only where
# they have work. Moc reads the headers a target lists and the header beside
# each of its sources; uic the forms its files include as ui_<name>.h; rcc
# the .qrc files it lists. A target with none of these would still run its
# autogen step and compile an empty mocs_compilation.cpp with its
# precompiled header, most of the targets of the tree. The files are read
# when the build is configured: a header that gains its target's first
# Q_OBJECT needs a new configure (its link otherwise misses the class's
# meta-object).
function(gm_trim_autogen t)
  get_target_property(srcs ${t} SOURCES)
  get_target_property(dir ${t} SOURCE_DIR)
  set(moc OFF)
  set(uic OFF)
  set(rcc OFF)
  foreach(s IN LISTS srcs)
    if(s MATCHES "^\\$<")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${s}")
      set(s "${dir}/${s}")
    endif()
    set(files "${s}")
    if(s MATCHES "\\.qrc$")
      set(rcc ON)
      continue()
    elseif(s MATCHES "\\.ui$")
      set(uic ON)
      continue()
    elseif(s MATCHES "^(.*)\\.(cpp|cc|cxx)$")
      foreach(ext IN ITEMS h hh hpp hxx)
        list(APPEND files "${CMAKE_MATCH_1}.${ext}" "${CMAKE_MATCH_1}_p.${ext}")
      endforeach()
    elseif(NOT s MATCHES "\\.(h|hh|hpp|hxx)$")
      continue()
    endif()
    foreach(f IN LISTS files)
      if(NOT EXISTS "${f}")
        continue()
      endif()
      file(STRINGS "${f}" hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|ui_[A-Za-z0-9_]+\\.h")
      if(hits MATCHES "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA")
        set(moc ON)
      endif()
      if(hits MATCHES "ui_[A-Za-z0-9_]+\\.h")
        set(uic ON)
      endif()
    endforeach()
  endforeach()
  set_target_properties(${t} PROPERTIES AUTOMOC ${moc} AUTOUIC ${uic} AUTORCC ${rcc})
endfunction()

# Unity builds: a target's sources are compiled in batches, each batch one
# compiler run over a generated file that includes its sources in turn, so
# the headers the batch shares (the tree's own, which no precompiled header
# holds) are parsed and their inline code and templates optimised once per
# batch instead of once per source. Batches stay small so that a compile
# error still names one short list of files and an edit recompiles a few
# sources only. A source whose file-local names clash with another's in its
# batch leaves the batches: set_source_files_properties(<file> PROPERTIES
# SKIP_UNITY_BUILD_INCLUSION ON) beside the target. -DGLENMARROW_UNITY=OFF
# compiles every source on its own.
option(GLENMARROW_UNITY "Compile each target's sources in small unity batches" ON)

# gm_unity_alone(<file> ...): sources of this folder compiled on their own,
# outside the unity batches, because a file-local name of theirs (in an
# anonymous namespace, or brought in by a using-directive) is also declared
# by another source of the same target.
function(gm_unity_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
set(GM_UNITY_BATCH_LIBRARY 6 CACHE STRING "Sources per unity batch of a library or program")
set(GM_UNITY_BATCH_TEST 8 CACHE STRING "Sources per unity batch of a test executable")

function(gm_speed_up_build)
  gm_collect_targets("${CMAKE_SOURCE_DIR}" targets)
  set(test_flags)
  if(NOT GLENMARROW_SANITIZE AND NOT GLENMARROW_FUZZ)
    set(test_flags -O0)
  endif()
  if(GLENMARROW_PCH)
    gm_pch_owner(core pch_core.h "Qt6::Core" "")
    gm_pch_owner(test pch_test.h "Qt6::Core;GTest::gtest" "${test_flags}")
    gm_pch_owner(widgets pch_widgets.h "Qt6::Widgets" "")
    gm_pch_owner(widgets_test pch_widgets_test.h "Qt6::Widgets;GTest::gtest" "${test_flags}")
  endif()
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    gm_trim_autogen(${t})
    set(kind core)
    get_target_property(dir ${t} SOURCE_DIR)
    if(dir MATCHES "^${CMAKE_SOURCE_DIR}/(editor|tests/support/editor)(/|$)")
      set(kind widgets)
    endif()
    set(batch ${GM_UNITY_BATCH_LIBRARY})
    if(t MATCHES "^test_" AND type STREQUAL "EXECUTABLE")
      set(kind ${kind}_test)
      string(REPLACE "core_test" "test" kind "${kind}")
      target_compile_options(${t} PRIVATE ${test_flags})
      set(batch ${GM_UNITY_BATCH_TEST})
    endif()
    get_target_property(srcs ${t} SOURCES)
    list(FILTER srcs INCLUDE REGEX "\\.cpp$")
    list(LENGTH srcs count)
    if(GLENMARROW_UNITY AND count GREATER 1)
      set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
      # GCC takes a batch's sources for headers and warns of every class of
      # theirs whose member's type is file-local, which is right in a source.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${t} PRIVATE -Wno-subobject-linkage)
      endif()
    endif()
    if(NOT GLENMARROW_PCH OR NOT srcs)
      continue()
    endif()
    gm_pch_owner_for(${t} ${kind} owner)
    target_precompile_headers(${t} REUSE_FROM ${owner})
  endforeach()
endfunction()
