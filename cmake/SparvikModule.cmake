# One library target per folder. Sources are every *.cpp of the folder that is
# not a test; tests (*_test.cpp) form one GoogleTest executable per folder and
# Qt Test cases (*_uitest.cpp) one executable each.
#
#   sparvik_module(<target> [QT] [DEPS <targets...>] [EXCLUDE <files...>])
# Precompiled headers: each folder's GoogleTest executable precompiles the
# test framework; the Qt Test executables share one precompiled Qt header
# (sparvik_uitest_pch, made once). Qt Test stays out of it: it defines each
# test's own folders as macros, and the compiler refuses a precompiled header
# made under other macro values.
set(SPARVIK_GTEST_PCH <gtest/gtest.h> <gmock/gmock.h> <algorithm> <cstdint>
    <cstring> <filesystem> <fstream> <functional> <map> <memory> <string>
    <string_view> <vector>)

function(sparvik_uitest_pch)
  if(TARGET sparvik_uitest_pch)
    return()
  endif()
  set(stub ${PROJECT_BINARY_DIR}/sparvik_uitest_pch.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "// Only carries the shared precompiled header.\n")
  endif()
  add_library(sparvik_uitest_pch OBJECT ${stub})
  target_link_libraries(sparvik_uitest_pch PUBLIC Qt6::Widgets Qt6::Network)
  set_target_properties(sparvik_uitest_pch PROPERTIES AUTOMOC OFF POSITION_INDEPENDENT_CODE ON)
  target_precompile_headers(sparvik_uitest_pch PRIVATE <QtWidgets> <QtNetwork>
      <memory> <string> <vector>)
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
  endif()
  if(tests)
    add_executable(${target}_tests ${tests})
    target_link_libraries(${target}_tests PRIVATE ${target} GTest::gtest GTest::gtest_main GTest::gmock)
    target_precompile_headers(${target}_tests PRIVATE ${SPARVIK_GTEST_PCH})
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
    sparvik_uitest_pch()
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_precompile_headers(${name} REUSE_FROM sparvik_uitest_pch)
    # The generated moc stub of a test is empty; loading the header costs more.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    target_compile_definitions(${name} PRIVATE SPARVIK_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
endfunction()
