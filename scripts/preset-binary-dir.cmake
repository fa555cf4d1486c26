# Prints the build directory of a configure preset of CMakePresets.json, for
# the scripts that keep their logs there:
#   cmake -D PRESET=NAME -P scripts/preset-binary-dir.cmake
# The preset must name its binaryDir itself; of the macros, ${sourceDir}
# and ${presetName} are expanded.
get_filename_component(source_dir ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
file(READ ${source_dir}/CMakePresets.json presets)

string(JSON count LENGTH "${presets}" configurePresets)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON name GET "${presets}" configurePresets ${index} name)
  if(name STREQUAL PRESET)
    string(JSON binary_dir ERROR_VARIABLE missing GET "${presets}" configurePresets ${index} binaryDir)
    break()
  endif()
endforeach()
if(NOT binary_dir)
  message(FATAL_ERROR "CMakePresets.json has no configure preset \"${PRESET}\" with a binaryDir of its own")
endif()

string(REPLACE "\${sourceDir}" "${source_dir}" binary_dir "${binary_dir}")
string(REPLACE "\${presetName}" "${PRESET}" binary_dir "${binary_dir}")
if(binary_dir MATCHES "\\$[a-zA-Z]*{")
  message(FATAL_ERROR "The binaryDir of preset \"${PRESET}\", ${binary_dir}, has a macro left unexpanded")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${binary_dir}")
