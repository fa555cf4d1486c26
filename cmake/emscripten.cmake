# Build for the browser with Debian's emscripten (package emscripten):
#   cmake -S . -B build-web --toolchain cmake/emscripten.cmake
# which the web preset does. It yields the page in build-web/site/.
set(VXPACK_EMSCRIPTEN_ROOT /usr/share/emscripten CACHE PATH "Where emscripten is installed")
set(emscripten_toolchain ${VXPACK_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)
if(NOT EXISTS ${emscripten_toolchain})
  message(FATAL_ERROR "The web build needs emscripten (Debian package emscripten): "
                      "${emscripten_toolchain} is missing")
endif()
include(${emscripten_toolchain})

# emcc runs its JavaScript tools with node, and they need the modules Debian
# puts in /usr/share/nodejs, where a node that Debian did not build does not
# look: every link is run with that folder on NODE_PATH.
set(node_path /usr/share/nodejs)
if(DEFINED ENV{NODE_PATH} AND NOT "$ENV{NODE_PATH}" STREQUAL "")
  string(APPEND node_path ":$ENV{NODE_PATH}")
endif()
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${node_path})
