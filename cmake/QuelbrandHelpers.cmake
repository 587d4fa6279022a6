# qb_library(NAME [DEPS ...]): a static library from every .cpp in the calling folder.
# Folders are shared by several authors; globbing keeps their source lists out of each
# other's way.
function(qb_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(_sources)
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# qb_test(NAME [SERIAL] SOURCES ... [DEPS ...] [LABELS ...]): a GoogleTest binary registered with
# CTest. SERIAL tests run with no other test beside them (real-time audio through a host that
# drops cycles on a busy machine).
function(qb_test name)
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  # Labels go on after discovery: gtest_discover_tests flattens a list-valued property, so a
  # second label would be lost. The discovered names are in ${name}_TESTS.
  set(_serial "")
  if(ARG_SERIAL)
    set(_serial " RUN_SERIAL TRUE")
  endif()
  set(_labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${_labels_file}
    "foreach(_test IN LISTS ${name}_TESTS)\n"
    "  set_tests_properties(\"\${_test}\" PROPERTIES LABELS \"${ARG_LABELS}\"${_serial})\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_labels_file})
  # qb_threads_tests builds just what the thread sanitizer build runs.
  if("threads" IN_LIST ARG_LABELS)
    if(NOT TARGET qb_threads_tests)
      add_custom_target(qb_threads_tests)
    endif()
    add_dependencies(qb_threads_tests ${name})
  endif()
endfunction()

# qb_subdirectories(): adds every direct child folder that has a CMakeLists.txt, in name order.
function(qb_subdirectories)
  file(GLOB _children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  foreach(_child IN LISTS _children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endfunction()

# qb_kernel_sources(TARGET SOURCES ...): marks a target's block-kernel sources. Those are long
# unrolled loops of vector arithmetic on fixed-size arrays, and the compiler takes one to six
# gigabytes and minutes for each of them. The undefined-behaviour checks triple both and find
# nothing there that the kernels' bit-exact tests against the scalar filters would not, so the
# sanitizer builds leave them out of these sources and keep the address checks. The targets'
# compiles share a pool of two, so a many-core machine never runs all of them at once.
set_property(GLOBAL APPEND PROPERTY JOB_POOLS qb_kernels=2)
function(qb_kernel_sources target)
  set_property(TARGET ${target} PROPERTY JOB_POOL_COMPILE qb_kernels)
  if(QB_FUZZ OR QB_SANITIZE MATCHES "undefined")
    set_property(SOURCE ${ARGN} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=undefined)
  endif()
endfunction()
