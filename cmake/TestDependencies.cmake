# Finds what the tests need beyond a C++ compiler, CMake and make, once for
# the whole test tree. Without all of it, configuring stops with one
# message naming every missing Debian package. scripts/install-test-deps
# installs the same packages (tests/setup compares the two lists).
#
# Defines, for the test tree: GTest::gtest and GTest::gmock, PkgConfig::VTERM
# and PkgConfig::TIFILES (POSIX); VXPACK_GOOGLETEST_SOURCE (Windows); and
# each program's path in a VXPACK_<PROGRAM> cache variable (VXPACK_Z80ASM,
# VXPACK_LINTIAN, VXPACK_HOST_CXX...).

set(vxpack_missing_packages "")

# find_program(variable program), and the package to name when not found.
function(vxpack_find_test_program variable program package)
  find_program(${variable} ${program})
  if(NOT ${variable})
    list(APPEND vxpack_missing_packages ${package})
    set(vxpack_missing_packages ${vxpack_missing_packages} PARENT_SCOPE)
  endif()
endfunction()

if(WIN32)
  # GoogleTest is built from its sources; with-console, and the tests'
  # check of the zip, run on this machine; Wine runs the test programs.
  set(VXPACK_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
  if(NOT EXISTS ${VXPACK_GOOGLETEST_SOURCE}/CMakeLists.txt)
    list(APPEND vxpack_missing_packages googletest)
  endif()
  vxpack_find_test_program(VXPACK_HOST_CXX g++ g++)
  vxpack_find_test_program(VXPACK_WINE wine wine)
  # wine runs 64-bit programs through the loader of the wine64 package.
  find_program(VXPACK_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
  if(NOT VXPACK_WINE64)
    list(APPEND vxpack_missing_packages wine64)
  endif()
  vxpack_find_test_program(VXPACK_MANDOC mandoc mandoc)
else()
  find_package(GTest QUIET)
  if(NOT TARGET GTest::gtest)
    list(APPEND vxpack_missing_packages libgtest-dev)
  endif()
  if(NOT TARGET GTest::gmock)
    list(APPEND vxpack_missing_packages libgmock-dev)
  endif()

  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(VTERM QUIET IMPORTED_TARGET vterm)
    pkg_check_modules(TIFILES QUIET IMPORTED_TARGET tifiles2 ticonv glib-2.0)
  else()
    # Without pkg-config the libraries cannot be looked for: name them too.
    list(APPEND vxpack_missing_packages pkg-config)
  endif()
  if(NOT VTERM_FOUND)
    list(APPEND vxpack_missing_packages libvterm-dev)
  endif()
  if(NOT TIFILES_FOUND)
    list(APPEND vxpack_missing_packages libtifiles-dev)
  endif()

  vxpack_find_test_program(VXPACK_Z80ASM z80asm z80asm)
  # Intel HEX written by tools no one here wrote.
  vxpack_find_test_program(VXPACK_OBJCOPY objcopy binutils)
  vxpack_find_test_program(VXPACK_SDASZ80 sdasz80 sdcc)
  vxpack_find_test_program(VXPACK_SDLDZ80 sdldz80 sdcc)
  # Counts vxinfo's writes and sends it signals at a chosen call.
  vxpack_find_test_program(VXPACK_STRACE strace strace)
  vxpack_find_test_program(VXPACK_MANDOC mandoc mandoc)
  vxpack_find_test_program(VXPACK_MAN man man-db)
  vxpack_find_test_program(VXPACK_GROFF groff groff-base)
  vxpack_find_test_program(VXPACK_CLANG_FORMAT clang-format clang-format)
  vxpack_find_test_program(VXPACK_LINTIAN lintian lintian)
  vxpack_find_test_program(VXPACK_DPKG dpkg dpkg)
  vxpack_find_test_program(VXPACK_DPKG_DEB dpkg-deb dpkg)
  vxpack_find_test_program(VXPACK_UNSHARE unshare util-linux)
  vxpack_find_test_program(VXPACK_SCRIPT script bsdutils)
  # An ext4 file system of a test's own, on a loop device it can shut down
  # as a power cut would; ACLs set and read on the files a run makes.
  vxpack_find_test_program(VXPACK_MKFS_EXT4 mkfs.ext4 e2fsprogs)
  vxpack_find_test_program(VXPACK_SETFACL setfacl acl)
  vxpack_find_test_program(VXPACK_GETFACL getfacl acl)
  # A pager that shares the terminal with a run, and a shell that leaves
  # the terminal's mode to the job it stops.
  vxpack_find_test_program(VXPACK_LESS less less)
  vxpack_find_test_program(VXPACK_DASH dash dash)
  # A FAT file system through FUSE, as USB sticks are mounted where no
  # kernel driver serves them.
  vxpack_find_test_program(VXPACK_MKFS_FAT mkfs.fat dosfstools)
  vxpack_find_test_program(VXPACK_FUSEFAT fusefat fusefat)
  vxpack_find_test_program(VXPACK_FUSERMOUNT fusermount fuse)
  # The source tarball against the files a checkout tracks.
  vxpack_find_test_program(VXPACK_GIT git git)

  # The fuzz targets link clang's libFuzzer runtime.
  if(VXPACK_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
    check_cxx_source_compiles([[
      #include <cstddef>
      #include <cstdint>
      extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }
    ]] VXPACK_LINKS_LIBFUZZER)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(NOT VXPACK_LINKS_LIBFUZZER)
      string(REGEX MATCH "^[0-9]+" clang_major ${CMAKE_CXX_COMPILER_VERSION})
      list(APPEND vxpack_missing_packages libclang-rt-${clang_major}-dev)
    endif()
  endif()
endif()

if(vxpack_missing_packages)
  list(REMOVE_DUPLICATES vxpack_missing_packages)
  list(JOIN vxpack_missing_packages " " missing)
  message(FATAL_ERROR
    "The tests need these Debian packages, which are missing: ${missing}\n"
    "Install them with scripts/install-test-deps (or apt-get install ${missing}), "
    "or configure without -DBUILD_TESTING=ON to build the program alone.")
endif()
