# vxpack_install_program(TARGET MANUAL_PAGE)
#
# Installs a program and its manual page. This one call is all a program
# needs to be in `cmake --install`, the Debian package and the Windows zip
# (and in the tests' checks of both packages), e.g. beside its
# add_executable():
#
#   vxpack_install_program(vxinfo ${PROJECT_SOURCE_DIR}/doc/vxinfo.1)
#
# On POSIX systems bin/TARGET and share/man/manN/PAGE; on Windows TARGET.exe
# and PAGE at the top of the tree, where the zip renders PAGE as HTML.
include(GNUInstallDirs)

function(vxpack_install_program target manual_page)
  if(NOT manual_page MATCHES "\\.([1-9])$")
    message(FATAL_ERROR "${manual_page}: a manual page's name ends in its section, .1 to .9")
  endif()
  if(WIN32)
    install(TARGETS ${target} RUNTIME DESTINATION .)
    install(FILES ${manual_page} DESTINATION .)
  else()
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${manual_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${CMAKE_MATCH_1})
  endif()
  set_property(GLOBAL APPEND PROPERTY VXPACK_INSTALLED_PROGRAMS ${target})
  set_property(GLOBAL APPEND PROPERTY VXPACK_INSTALLED_MANUAL_PAGES ${manual_page})
endfunction()
