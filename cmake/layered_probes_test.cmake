# Configures a small project whose one layer probe names a header that does
# not exist, and expects configuring to stop naming the probe and the missing
# path. Run as cmake -DWORK_DIR=<empty folder> -P layered_probes_test.cmake.
if(NOT WORK_DIR)
  message(FATAL_ERROR "WORK_DIR is not set")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/source/present)
file(WRITE ${WORK_DIR}/source/present/header.hpp "#pragma once\n")
file(WRITE ${WORK_DIR}/source/CMakeLists.txt "
cmake_minimum_required(VERSION 3.25)
project(layer_probe_fixture LANGUAGES NONE)
include(${CMAKE_CURRENT_LIST_DIR}/LayeredLibraries.cmake)
layered_add_probes(PROBES \"fixture_lib  present/renamed.hpp  FAILS\")
")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK_DIR}/source -B ${WORK_DIR}/build
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expected "layer probe \"fixture_lib present/renamed.hpp FAILS\": no header ${WORK_DIR}/source/present/renamed.hpp")
if(rc EQUAL 0)
  message(FATAL_ERROR "configuring passed with a probe of a missing header:\n${out}${err}")
endif()
string(REGEX REPLACE "[ \n]+" " " flat_err "${err}")
string(REGEX REPLACE "[ \n]+" " " expected "${expected}")
string(FIND "${flat_err}" "${expected}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "configuring failed without naming the probe and the missing header (${expected}):\n${err}")
endif()
message(STATUS "refused: ${expected}")
