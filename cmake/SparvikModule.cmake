# One library target per folder. Sources are every *.cpp of the folder that is
# not a test; tests (*_test.cpp) form one GoogleTest executable per folder and
# Qt Test cases (*_uitest.cpp) one executable each.
#
#   sparvik_module(<target> [QT] [DEPS <targets...>] [EXCLUDE <files...>])
# Precompiled headers, each made once per build tree and reused by every
# target that compiles with the same flags:
# - sparvik_gtest_pch: the test framework and the standard headers, for the
#   GoogleTest executables (sparvik_gtest_pch_pic for those that link Qt,
#   which compiles them position-independent);
# - sparvik_std_pch: the standard headers most sources include, for the
#   Qt-free libraries;
# - sparvik_qt_pch: the Qt modules, for the Qt libraries and the Qt Test
#   executables. Qt Test stays out of it: it defines each test's own
#   folders as macros, and the compiler refuses a precompiled header made
#   under other macro values.
# A target that reuses a header must compile with the flags it was made with
# (optimisation, position-independence); a header made under other flags is
# refused with a warning (-Winvalid-pch) and costs its full parse again.
set(SPARVIK_GTEST_PCH <gtest/gtest.h> <gmock/gmock.h> <algorithm> <cstdint>
    <cstring> <filesystem> <fstream> <functional> <map> <memory> <string>
    <string_view> <vector>)

set(SPARVIK_STD_PCH <algorithm> <array> <atomic> <cstdint> <cstring> <filesystem>
    <fstream> <functional> <map> <memory> <mutex> <optional> <stop_token> <string>
    <string_view> <thread> <vector>)

# An empty source for a target that only carries a precompiled header.
function(sparvik_pch_stub target)
  set(stub ${PROJECT_BINARY_DIR}/${target}.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "// Only carries a shared precompiled header.\n")
  endif()
  add_library(${target} OBJECT ${stub})
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

function(sparvik_qt_pch)
  if(TARGET sparvik_qt_pch)
    return()
  endif()
  sparvik_pch_stub(sparvik_qt_pch)
  target_link_libraries(sparvik_qt_pch PUBLIC Qt6::Widgets Qt6::Network)
  set_target_properties(sparvik_qt_pch PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_precompile_headers(sparvik_qt_pch PRIVATE <QtWidgets> <QtNetwork>
      <memory> <string> <vector>)
endfunction()

function(sparvik_use_qt_pch target)
  sparvik_qt_pch()
  target_precompile_headers(${target} REUSE_FROM sparvik_qt_pch)
endfunction()

# The Qt Test executables compile at -O1 (see below): their own copy of the
# Qt header, made under the same flags.
function(sparvik_use_qt_test_pch target)
  if(NOT TARGET sparvik_qt_test_pch)
    sparvik_pch_stub(sparvik_qt_test_pch)
    target_link_libraries(sparvik_qt_test_pch PUBLIC Qt6::Widgets Qt6::Network)
    set_target_properties(sparvik_qt_test_pch PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_options(sparvik_qt_test_pch PRIVATE -O1)
    target_precompile_headers(sparvik_qt_test_pch PRIVATE <QtWidgets> <QtNetwork>
        <memory> <string> <vector>)
  endif()
  target_precompile_headers(${target} REUSE_FROM sparvik_qt_test_pch)
endfunction()

function(sparvik_use_std_pch target)
  if(NOT TARGET sparvik_std_pch)
    sparvik_pch_stub(sparvik_std_pch)
    target_precompile_headers(sparvik_std_pch PRIVATE ${SPARVIK_STD_PCH})
  endif()
  target_precompile_headers(${target} REUSE_FROM sparvik_std_pch)
endfunction()

function(sparvik_use_gtest_pch target pic)
  set(pch sparvik_gtest_pch)
  if(pic)
    set(pch sparvik_gtest_pch_pic)
  endif()
  if(NOT TARGET ${pch})
    sparvik_pch_stub(${pch})
    target_link_libraries(${pch} PRIVATE GTest::gtest GTest::gmock)
    # The flags of the test executables below.
    target_compile_options(${pch} PRIVATE -O1)
    set_target_properties(${pch} PROPERTIES POSITION_INDEPENDENT_CODE ${pic})
    target_precompile_headers(${pch} PRIVATE ${SPARVIK_GTEST_PCH})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${pch})
endfunction()

function(sparvik_module target)
  cmake_parse_arguments(M "QT" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB uitests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_uitest.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  foreach(ex ${M_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(uitests)
    list(REMOVE_ITEM sources ${uitests})
  endif()
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} ${scope} ${M_DEPS})
  if(M_QT)
    target_link_libraries(${target} ${scope} Qt6::Widgets Qt6::Network)
    if(sources)
      sparvik_use_qt_pch(${target})
    endif()
  elseif(sources)
    # Nothing to moc without Qt; the scan and its empty stub cost a step each.
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    sparvik_use_std_pch(${target})
  endif()
  if(tests)
    add_executable(${target}_tests ${tests})
    target_link_libraries(${target}_tests PRIVATE ${target} GTest::gtest GTest::gtest_main GTest::gmock)
    if(M_QT)
      sparvik_use_gtest_pch(${target}_tests ON)
    else()
      sparvik_use_gtest_pch(${target}_tests OFF)
      set_target_properties(${target}_tests PROPERTIES AUTOMOC OFF)
    endif()
    # The test cases themselves are assertions around calls into the
    # optimised libraries; -O1 halves their compile time (more under the
    # sanitizers) and costs the run nothing that matters.
    target_compile_options(${target}_tests PRIVATE -O1)
    target_compile_definitions(${target}_tests PRIVATE SPARVIK_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    gtest_discover_tests(${target}_tests DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
  endif()
  foreach(ui ${uitests})
    get_filename_component(name ${ui} NAME_WE)
    add_executable(${name} ${ui})
    target_link_libraries(${name} PRIVATE ${target} Qt6::Test)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    # Like the GoogleTest cases, a Qt Test case drives the optimised
    # libraries; its own code compiles much faster at -O1.
    target_compile_options(${name} PRIVATE -O1)
    sparvik_use_qt_test_pch(${name})
    # The generated moc stub of a test is empty; loading the header costs more.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    target_compile_definitions(${name} PRIVATE SPARVIK_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
endfunction()
