# Run by cpack on the installed files of a package before it is packed
# (CPACK_PRE_BUILD_SCRIPTS): what `cmake --install` leaves plain, a
# package wants in its own form.
#   Debian package: manual pages compressed with gzip -9n; the copyright
#     file, the changelog and, for the statically linked programs, the
#     override of lintian's warning about them, in usr/share.
#   Windows zip: each manual page rendered as HTML in place of its source.
#   Web zip: the page's folder as it is.
set(staged ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
set(packaging ${CPACK_VXPACK_PACKAGING_DIR})

function(fail_staging what)
  message(FATAL_ERROR "Staging the ${CPACK_GENERATOR} package: ${what}")
endfunction()

# Compresses `file` to `file`.gz as Debian wants it: no name, no time stamp.
function(gzip_for_debian file)
  execute_process(COMMAND gzip -9n ${file} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail_staging("gzip -9n ${file} failed: ${status}")
  endif()
endfunction()

if(CPACK_GENERATOR STREQUAL "DEB")
  set(documents ${staged}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${CPACK_PACKAGE_NAME})

  file(GLOB manual_pages ${staged}${CPACK_PACKAGING_INSTALL_PREFIX}/share/man/man[1-9]/*.[1-9])
  foreach(page IN LISTS manual_pages)
    gzip_for_debian(${page})
  endforeach()

  # The changelog's newest entry names the version being packed.
  file(STRINGS ${packaging}/debian/changelog newest_entry LIMIT_COUNT 1)
  if(NOT newest_entry MATCHES "^${CPACK_PACKAGE_NAME} \\(${CPACK_PACKAGE_VERSION}\\) ")
    fail_staging("packaging/debian/changelog begins \"${newest_entry}\", "
                 "not an entry for ${CPACK_PACKAGE_NAME} ${CPACK_PACKAGE_VERSION}")
  endif()
  file(COPY ${packaging}/debian/copyright ${packaging}/debian/changelog
       DESTINATION ${documents}
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  gzip_for_debian(${documents}/changelog)

  if(CPACK_VXPACK_STATIC_PROGRAMS)
    string(REGEX REPLACE "^/" "" prefix_in_package ${CPACK_PACKAGING_INSTALL_PREFIX})
    set(overrides "# Linked statically on purpose: a run costs little more than the process's start-up.\n")
    foreach(program IN LISTS CPACK_VXPACK_STATIC_PROGRAMS)
      string(APPEND overrides
             "${CPACK_PACKAGE_NAME}: statically-linked-binary [${prefix_in_package}/bin/${program}]\n")
    endforeach()
    file(WRITE ${staged}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides/${CPACK_PACKAGE_NAME}
         "${overrides}")
  endif()
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  # The web zip holds the page's folder alone, and no manual page.
  file(GLOB manual_pages ${staged}/*.[1-9])
  if(manual_pages AND NOT CPACK_VXPACK_MANDOC)
    fail_staging("rendering the manual pages needs mandoc (Debian package mandoc)")
  endif()
  foreach(page IN LISTS manual_pages)
    execute_process(COMMAND ${CPACK_VXPACK_MANDOC} -T html ${page}
                    OUTPUT_FILE ${page}.html RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      fail_staging("mandoc -T html ${page} failed: ${status}")
    endif()
    file(REMOVE ${page})
  endforeach()
endif()
