# What the core's and the front end's builds share: one static library per
# folder, each folder reached through a folder of the build tree that holds
# nothing but a link to it, and the probes that show the include rule.

# layered_folder_include_dir(<root> <source-dir> <folder> <out-var>): the
# build-tree folder <root>/<folder> whose only entry is a link named <folder>
# to <source-dir>/<folder>.
function(layered_folder_include_dir root source_dir folder out)
  set(dir ${root}/${folder})
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${source_dir}/${folder} ${dir}/${folder} SYMBOLIC)
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

# layered_add_probes([LINK <targets...>] PROBES <lines...>): one test per
# line "<library> <header> FAILS|BUILDS", labelled layers. Each probe is one
# source that includes one header, compiled with exactly the include folders
# of the library's own sources (and the usage requirements of the LINK
# targets, for third-party headers that need more than a folder). An include
# of a folder above the library must fail for want of the header, and an
# include of a folder it links must build.
# Headers are named from the folder of the CMakeLists.txt that calls this,
# and each must be there: configuring stops at a probe whose header does not
# exist, since a FAILS probe of a renamed or removed header passes for nothing.
function(layered_add_probes)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "LINK;PROBES")
  foreach(probe_line IN LISTS arg_PROBES)
    string(REGEX MATCHALL "[^ ]+" probe_fields "${probe_line}")
    list(GET probe_fields 0 library)
    list(GET probe_fields 1 header)
    list(GET probe_fields 2 outcome)
    set(header_path ${CMAKE_CURRENT_SOURCE_DIR}/${header})
    if(NOT EXISTS ${header_path} OR IS_DIRECTORY ${header_path})
      message(FATAL_ERROR "layer probe \"${library} ${header} ${outcome}\": no header ${header_path}")
    endif()
    string(MAKE_C_IDENTIFIER "layer_probe_${library}_${header}" probe)
    set(probe_source ${CMAKE_CURRENT_BINARY_DIR}/layer_probes/${probe}.cpp)
    file(CONFIGURE OUTPUT ${probe_source} CONTENT "#include \"${header}\"\n")
    add_library(${probe} OBJECT EXCLUDE_FROM_ALL ${probe_source})
    target_include_directories(${probe} PRIVATE $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${probe} PRIVATE $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
    if(arg_LINK)
      target_link_libraries(${probe} PRIVATE ${arg_LINK})
    endif()

    set(test_name "layers.${library}.${header}")
    add_test(NAME ${test_name} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --config $<CONFIG> --target ${probe})
    # The probes build in the one build tree: one at a time.
    set_tests_properties(${test_name} PROPERTIES RESOURCE_LOCK tarnlink_build_tree LABELS layers)
    if(outcome STREQUAL "FAILS")
      string(REPLACE "." "\\." header_pattern "${header}")
      set_tests_properties(${test_name} PROPERTIES
        PASS_REGULAR_EXPRESSION "${header_pattern}(:|') (No such file or directory|file not found)")
    endif()
  endforeach()
endfunction()

# layered_add_rule_checks(<folders...>): the layers tests of the rule beyond
# the probes. One refuses, in every source under the given folders of the
# source tree, an include that names its header by a path leaving the
# including folder ("../") or by an absolute path, naming each by file and
# line: such an include reaches a header of any folder, whatever the library
# links. The others show that the checks refuse what they must: the include
# check over small trees made for the purpose, and configuring a project whose
# probe names a missing header.
function(layered_add_rule_checks)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(here ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  add_test(NAME layers.include_paths
           COMMAND Python3::Interpreter ${here}/check_include_paths.py --root ${CMAKE_SOURCE_DIR} ${ARGN})
  add_test(NAME layers.include_paths_check_refuses
           COMMAND Python3::Interpreter ${here}/check_include_paths_test.py)
  add_test(NAME layers.probe_of_a_missing_header_refused
           COMMAND ${CMAKE_COMMAND} -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/layer_probe_fixture
                   -P ${here}/layered_probes_test.cmake)
  set_tests_properties(layers.include_paths layers.include_paths_check_refuses layers.probe_of_a_missing_header_refused
                       PROPERTIES LABELS layers)
endfunction()
