# vexkit_add_lv2_bundle(<Bundle> BINARY <Name> SOURCES <file>... [DEPS <target>...] [UI] [NO_INSTALL])
#
# Builds the LV2 bundle ${CMAKE_BINARY_DIR}/lv2/<Bundle>.lv2/ holding <Name>.so (target
# <Name>_lv2) and its Turtle files (target <Name>_lv2_bundle builds both). SOURCES hold the product's LV2 registration and are
# compiled into the module and into the generator <Name>_lv2_ttl, which writes manifest.ttl and
# the files of every class from the same registration after the module is built. Only
# lv2_descriptor is exported. UI adds <Name>_ui.so (target <Name>_lv2_ui), the X11 UI of the
# classes registered with a UI URI, exporting lv2ui_descriptor.
#
# Installing copies the bundle to ~/.lv2/ (of the user running the install), or to
# <prefix>/lib/lv2/ when CMAKE_INSTALL_PREFIX was given or VEXKIT_INSTALL_SYSTEM is ON.
#
# Target properties for tests: VEXKIT_LV2_BUNDLE_DIR (the bundle) and VEXKIT_LV2_PATH (its
# parent, for LV2_PATH).

set(VEXKIT_LV2_EXPORTS ${CMAKE_BINARY_DIR}/vexkit_lv2_exports.map CACHE INTERNAL "version script of LV2 modules")
file(WRITE ${VEXKIT_LV2_EXPORTS} "{\n  global:\n    lv2_descriptor;\n    lv2ui_descriptor;\n  local:\n    *;\n};\n")

function(vexkit_add_lv2_bundle bundle_name)
  cmake_parse_arguments(ARG "NO_INSTALL;UI" "BINARY" "SOURCES;DEPS" ${ARGN})
  set(name ${ARG_BINARY})
  set(target ${name}_lv2)
  set(bundle ${CMAKE_BINARY_DIR}/lv2/${bundle_name}.lv2)

  add_library(${target} MODULE ${ARG_SOURCES} $<TARGET_OBJECTS:vexkit_lv2_entry>)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE vexkit_lv2 ${ARG_DEPS})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${bundle}
    LINK_DEPENDS ${VEXKIT_LV2_EXPORTS}
    VEXKIT_LV2_BUNDLE_DIR ${bundle}
    VEXKIT_LV2_PATH ${CMAKE_BINARY_DIR}/lv2)
  target_link_options(${target} PRIVATE -Wl,--version-script=${VEXKIT_LV2_EXPORTS} -Wl,--no-undefined -Wl,-z,defs)

  set(ui_file "")
  set(ui_target "")
  if(ARG_UI)
    set(ui_target ${name}_lv2_ui)
    set(ui_file ${name}_ui.so)
    add_library(${ui_target} MODULE ${ARG_SOURCES} $<TARGET_OBJECTS:vexkit_lv2_ui_entry>)
    target_include_directories(${ui_target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${ui_target} PRIVATE vexkit_lv2 PkgConfig::LV2_UI_XCB ${ARG_DEPS})
    set_target_properties(${ui_target} PROPERTIES
      PREFIX ""
      OUTPUT_NAME ${name}_ui
      SUFFIX ".so"
      LIBRARY_OUTPUT_DIRECTORY ${bundle}
      LINK_DEPENDS ${VEXKIT_LV2_EXPORTS})
    target_link_options(${ui_target} PRIVATE -Wl,--version-script=${VEXKIT_LV2_EXPORTS} -Wl,--no-undefined -Wl,-z,defs)
  endif()

  set(generator ${name}_lv2_ttl)
  add_executable(${generator} ${ARG_SOURCES} $<TARGET_OBJECTS:vexkit_lv2_generator>)
  target_include_directories(${generator} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${generator} PRIVATE vexkit_lv2_turtle ${ARG_DEPS})
  # The Turtle files are rewritten whenever the generator (and so a parameter table) changes.
  add_custom_command(OUTPUT ${bundle}/manifest.ttl
    COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle}
    COMMAND $<TARGET_FILE:${generator}> ${bundle} ${name}.so ${ui_file}
    DEPENDS ${generator}
    COMMENT "Writing the Turtle files of ${bundle_name}.lv2"
    VERBATIM)
  add_custom_target(${name}_lv2_bundle ALL DEPENDS ${bundle}/manifest.ttl ${target} ${ui_target})

  if(NOT ARG_NO_INSTALL)
    if(VEXKIT_INSTALL_SYSTEM OR NOT CMAKE_INSTALL_PREFIX STREQUAL "${VEXKIT_DEFAULT_INSTALL_PREFIX}")
      install(DIRECTORY ${bundle} DESTINATION lib/lv2)
    else()
      install(CODE "file(INSTALL DESTINATION \"\$ENV{HOME}/.lv2\" TYPE DIRECTORY FILES \"${bundle}\")")
    endif()
  endif()
endfunction()
