# The page's zip, made by cpack from the web build as a user makes it: one
# folder holding exactly the files of the site, byte for byte, the licence
# among them where the source has one. It is left unpacked in WORK/unpacked
# for the browser tests that open the page from the file system.
#   cmake -D CPACK=... -D BINARY_DIR=... -D SOURCE_DIR=... -D SITE=... -D WORK=...
#         -D PACKAGE=NAME -P web_zip_test.cmake
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CPACK} --config ${BINARY_DIR}/CPackConfig.cmake -G ZIP -B ${WORK}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
set(zip ${WORK}/${PACKAGE}.zip)
if(NOT status EQUAL 0 OR NOT EXISTS ${zip})
  message(FATAL_ERROR "cpack made no ${zip} (${status}):\n${output}")
endif()

file(ARCHIVE_EXTRACT INPUT ${zip} DESTINATION ${WORK}/unpacked)
file(GLOB_RECURSE packed RELATIVE ${WORK}/unpacked ${WORK}/unpacked/*)
file(GLOB_RECURSE site_files RELATIVE ${SITE} ${SITE}/*)
set(expected "")
foreach(file IN LISTS site_files)
  list(APPEND expected ${PACKAGE}/${file})
endforeach()
list(SORT packed)
list(SORT expected)
if(NOT packed STREQUAL expected)
  message(FATAL_ERROR "The zip holds\n  ${packed}\nnot the site's\n  ${expected}")
endif()
foreach(file IN LISTS site_files)
  file(SHA256 ${SITE}/${file} built)
  file(SHA256 ${WORK}/unpacked/${PACKAGE}/${file} unpacked)
  if(NOT built STREQUAL unpacked)
    message(FATAL_ERROR "The zip's ${file} is not the site's")
  endif()
endforeach()
foreach(file index.html vxpack.js)
  if(NOT EXISTS ${SITE}/${file})
    message(FATAL_ERROR "The site has no ${file}")
  endif()
endforeach()
if(EXISTS ${SOURCE_DIR}/LICENSE AND NOT EXISTS ${SITE}/LICENSE)
  message(FATAL_ERROR "The site does not carry the source's LICENSE")
endif()
message(STATUS "${zip}: ${packed}")
