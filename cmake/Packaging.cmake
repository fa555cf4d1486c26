# The packages, made by cpack from what vxpack_install_program() installs:
# on Linux a Debian package (the deb package preset packs the release
# build), on Windows a zip (the windows package preset), and for the browser
# a zip of the page's folder (the web package preset). StagePackage.cmake
# then adds what each kind of package must carry.
set(CPACK_PACKAGE_NAME vxpack)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pack a TI-85 machine-code program into a group file")
set(CPACK_PACKAGE_DESCRIPTION [[
vxpack reads NAME.obj, an assembled TI-85 program image that starts with
its zero-terminated title, and writes NAME.85g: a TI-85 link file holding
one string variable, which a calculator shell (ZShell 4, Veltrix) loads
and runs. Every length field, the check byte and the file checksum are
filled in. Keywords choose the flag byte: a plain or a Veltrix-enhanced
program, one run when the shell starts up or shuts down, or a library.
.
vxinfo checks, lists and extracts TI-85 link files: whether a file is
intact before it is sent, what variables it holds, and the program of an
old group file back as an object that vxpack packs again.]])
set(VXPACK_PACKAGE_MAINTAINER
    "vxpack maintainers <maintainers@users.noreply.c-seed-e7294897.example>"
    CACHE STRING "The packages' maintainer: NAME <ADDRESS>")
set(CPACK_PACKAGE_CONTACT ${VXPACK_PACKAGE_MAINTAINER})
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StagePackage.cmake)
set(CPACK_VXPACK_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

if(EMSCRIPTEN)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vxpack-web-${PROJECT_VERSION})
elseif(WIN32)
  set(CPACK_GENERATOR ZIP)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  # The licence, under a name Windows opens with a text editor.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
  # The zip carries the manual pages as HTML, rendered when it is made.
  find_program(VXPACK_MANDOC mandoc)
  set(CPACK_VXPACK_MANDOC ${VXPACK_MANDOC})
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # A fully static program needs nothing at run time; for any other,
  # dpkg-shlibdeps (package dpkg-dev) works out the libraries it needs.
  get_property(programs GLOBAL PROPERTY VXPACK_INSTALLED_PROGRAMS)
  set(CPACK_VXPACK_STATIC_PROGRAMS "")
  foreach(program IN LISTS programs)
    get_target_property(link_options ${program} LINK_OPTIONS)
    if("-static" IN_LIST link_options)
      list(APPEND CPACK_VXPACK_STATIC_PROGRAMS ${program})
    else()
      set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    endif()
  endforeach()
endif()

# The source tarball, vxpack-VERSION.tar.gz, of the source tree as a
# checkout holds it: `cmake --build build --target package_source`, or
# cpack --config build/CPackSourceConfig.cmake. What git ignores stays out
# (the build directories, the group files the example makes), and so does
# git's own; the patterns, matched against whole paths, start at the tree.
# They are read twice, here and from CPackSourceConfig.cmake, so each
# backslash for the regular expression is written twice.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME vxpack-${PROJECT_VERSION})
string(REGEX REPLACE "([][+.*?()^$|\\])" "\\\\\\\\\\1" source_tree "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES
    "^${source_tree}/\\\\.git$"
    "^${source_tree}/\\\\.git/"
    "^${source_tree}/build[^/]*/"
    "^${source_tree}/out/"
    "^${source_tree}/examples/[^/]*\\\\.85g$")

include(CPack)
