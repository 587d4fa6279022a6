# vexkit_add_bundle(<Name> SOURCES <file>... [DEPS <target>...] [NO_INSTALL])
#
# Builds the VST3 module <Name>.vst3/Contents/x86_64-linux/<Name>.so under
# ${CMAKE_BINARY_DIR}/vst3/ as target <Name>_vst3. SOURCES are compiled into the module
# itself (put the product's start-up registration there: a static library member that
# nothing refers to would be dropped by the linker). The exported entry points are added
# automatically. Only GetPluginFactory, ModuleEntry and ModuleExit are exported; the module
# must resolve every symbol at link time (--no-undefined).
#
# Installing copies the bundle to ~/.vst3/ (of the user running the install), or to
# <prefix>/lib/vst3/ when CMAKE_INSTALL_PREFIX was given or VEXKIT_INSTALL_SYSTEM is ON.
# NO_INSTALL keeps a bundle (test modules) out of the install.
#
# The target's property VEXKIT_BUNDLE_DIR holds the bundle directory, for tests:
#   target_compile_definitions(t PRIVATE BUNDLE="$<TARGET_PROPERTY:Name_vst3,VEXKIT_BUNDLE_DIR>")

option(VEXKIT_INSTALL_SYSTEM "Install VST3 bundles into <prefix>/lib/vst3 instead of ~/.vst3" OFF)

# CMake says whether it chose the prefix itself only on the first configure run; remember
# its choice so that later runs still tell a given prefix from the default one.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(VEXKIT_DEFAULT_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}" CACHE INTERNAL "install prefix CMake chose")
endif()

# A cache entry, so that the function sees it from every directory.
set(VEXKIT_BUNDLE_EXPORTS ${CMAKE_BINARY_DIR}/vexkit_bundle_exports.map CACHE INTERNAL "version script of VST3 modules")
file(WRITE ${VEXKIT_BUNDLE_EXPORTS}
  "{\n  global:\n    GetPluginFactory;\n    ModuleEntry;\n    ModuleExit;\n  local:\n    *;\n};\n")

function(vexkit_add_bundle name)
  cmake_parse_arguments(ARG "NO_INSTALL" "" "SOURCES;DEPS" ${ARGN})
  set(target ${name}_vst3)
  set(bundle ${CMAKE_BINARY_DIR}/vst3/${name}.vst3)
  set(archdir ${bundle}/Contents/x86_64-linux)

  add_library(${target} MODULE ${ARG_SOURCES} $<TARGET_OBJECTS:vexkit_cbridge>)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE vexkit_plugin ${ARG_DEPS})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${archdir}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${VEXKIT_BUNDLE_EXPORTS}
    VEXKIT_BUNDLE_DIR ${bundle})
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${VEXKIT_BUNDLE_EXPORTS}
    -Wl,--no-undefined
    -Wl,-z,defs)

  if(NOT ARG_NO_INSTALL)
    if(VEXKIT_INSTALL_SYSTEM OR NOT CMAKE_INSTALL_PREFIX STREQUAL "${VEXKIT_DEFAULT_INSTALL_PREFIX}")
      install(TARGETS ${target} LIBRARY DESTINATION lib/vst3/${name}.vst3/Contents/x86_64-linux)
    else()
      # HOME is read when the install runs, for the user running it.
      install(CODE "file(INSTALL DESTINATION \"\$ENV{HOME}/.vst3/${name}.vst3/Contents/x86_64-linux\"
                         TYPE MODULE FILES \"$<TARGET_FILE:${target}>\")")
    endif()
  endif()
endfunction()
