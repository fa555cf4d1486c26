// What vxpack_install_program() installed, and the checks that a copy of
// vxpack put somewhere else (installed, or unpacked from a package) is the
// program as built.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace vxpack::testing {

inline std::vector<std::string> split_at_commas(const std::string& text) {
  std::vector<std::string> items;
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, ',');) items.push_back(item);
  return items;
}

// The programs' names, and the manual pages' paths in the source tree.
inline std::vector<std::string> installed_programs() { return split_at_commas(VXPACK_PROGRAMS); }
inline std::vector<std::string> installed_manual_pages() {
  return split_at_commas(VXPACK_MANUAL_PAGES);
}

// "man1/vxpack.1" for doc/vxpack.1: where a page goes under share/man.
inline std::string manual_page_place(const std::filesystem::path& page) {
  return "man" + page.extension().string().substr(1) + "/" + page.filename().string();
}

// The copies of vxpack and vxinfo in `programs` work as the built ones do:
// vxpack packs the example with the same lines shown and the same bytes
// written, and vxinfo reports on what it packed as the built vxinfo does.
inline void expect_packs_the_example_as_built(const std::filesystem::path& programs) {
  const std::string object =
      read_file(std::filesystem::path(VXPACK_SOURCE_DIR) / "examples/hello.obj");
  TempDir with_copy, with_built;
  write_file(with_copy / "hello.obj", object);
  write_file(with_built / "hello.obj", object);
  const RunResult from_copy =
      run((programs / "vxpack").string(), {"hello", "vx"}, {.directory = with_copy.path()});
  const RunResult from_built = run_vxpack({"hello", "vx"}, {.directory = with_built.path()});
  ASSERT_EQ(from_copy.exit_status, 0) << from_copy.standard_error;
  ASSERT_EQ(from_built.exit_status, 0) << from_built.standard_error;
  EXPECT_EQ(from_copy.standard_error, from_built.standard_error);
  EXPECT_EQ(read_file(with_copy / "hello.85g"), read_file(with_built / "hello.85g"));

  const RunResult checked =
      run((programs / "vxinfo").string(), {"hello.85g"}, {.directory = with_copy.path()});
  EXPECT_EQ(checked.exit_status, 0) << checked.standard_error;
  EXPECT_EQ(checked.standard_output,
            run_vxinfo({"hello.85g"}, {.directory = with_built.path()}).standard_output);
  EXPECT_NE(checked.standard_output.find("hello.85g: TI-85 link file, 1 variable, checksum ok\n"),
            std::string::npos);
}

}  // namespace vxpack::testing
