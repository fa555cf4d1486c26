// The line that says why a run failed, by value: the file each check
// concerns, the words for every code of the manual page's table, the system's
// words after an open or a create, and names shown safely.
#include "convert/failure_reasons.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "runtime/process/error_codes.h"
#include "runtime/text/arguments.h"

namespace vxpack {
namespace {

using convert::CheckSite;
using convert::ObjectForm;

TEST(FailureReason, EveryCodeAtItsSiteNamesTheFileAndSaysWhy) {
  struct Case {
    int code;
    CheckSite site;
    std::string_view line;
    ObjectForm form = ObjectForm::raw;
  };
  const Case cases[] = {
      {100, CheckSite::title_scan,
       "hello.obj: no zero byte ends the title within its first 255 bytes"},
      // An Intel HEX object's title is in its image; its text is read as a
      // raw object's bytes are.
      {100, CheckSite::title_scan,
       "hello.obj: no zero byte ends the title within the first 255 bytes of its image",
       ObjectForm::intel_hex},
      {100, CheckSite::block_read, "hello.obj changed size while it was read",
       ObjectForm::intel_hex},
      {100, CheckSite::object_end, "hello.obj changed size while it was read",
       ObjectForm::intel_hex},
      {161, CheckSite::block_read, "hello.obj: input/output error while reading",
       ObjectForm::intel_hex},
      {100, CheckSite::block_read, "hello.obj changed size while it was read"},
      {100, CheckSite::object_end, "hello.obj changed size while it was read"},
      {101, CheckSite::header, "hello.85g: disk full or file-size limit reached"},
      {101, CheckSite::block_write, "hello.85g: disk full or file-size limit reached"},
      {101, CheckSite::trailer, "hello.85g: disk full or file-size limit reached"},
      {161, CheckSite::title_scan, "hello.obj: input/output error while reading"},
      {161, CheckSite::block_read, "hello.obj: input/output error while reading"},
      {161, CheckSite::object_close, "hello.obj: input/output error while reading"},
      {160, CheckSite::block_write, "hello.85g: input/output error while writing"},
      {160, CheckSite::group_file_commit, "hello.85g: input/output error while writing"},
      {162, CheckSite::rewind, "hello.obj: unexpected system failure"},
      {2, CheckSite::group_file_commit, "hello.85g: no such file or directory"},
      {3, CheckSite::group_file_commit, "hello.85g: path not found"},
      {4, CheckSite::header, "hello.85g: too many open files"},
      {5, CheckSite::group_file_commit, "hello.85g: permission denied"},
      {6, CheckSite::object_close, "hello.obj: invalid handle"},
      {103, CheckSite::trailer, "hello.85g: file not open"},
      {150, CheckSite::block_write, "hello.85g: read-only file system"},
      {152, CheckSite::block_read, "hello.obj: device not ready"},
      {156, CheckSite::rewind, "hello.obj: seek error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " at site " + std::to_string(static_cast<int>(c.site)));
    EXPECT_EQ(convert::failure_stop_reason("hello", c.code, c.site, c.form).view(), c.line);
  }
}

TEST(FailureReason, OpenAndCreateGiveTheSystemsWords) {
  EXPECT_EQ(convert::open_failure_reason("hello.obj", ENOENT).view(),
            "hello.obj.obj: no such file or directory");
  EXPECT_EQ(convert::open_failure_reason("out/hello", EISDIR).view(),
            "out/hello.obj: is a directory");
  EXPECT_EQ(convert::open_failure_reason("hello", EACCES).view(), "hello.obj: permission denied");

  using runtime::CreateSubject;
  EXPECT_EQ(convert::create_failure_reason("hello", EACCES, CreateSubject::target).view(),
            "hello.85g: permission denied");
  EXPECT_EQ(convert::create_failure_reason("out/hello", EISDIR, CreateSubject::target).view(),
            "out/hello.85g: is a directory");
  EXPECT_EQ(convert::create_failure_reason("out/hello", EACCES, CreateSubject::directory).view(),
            "cannot create a file in out/: permission denied");
  EXPECT_EQ(convert::create_failure_reason("a/b/hello", EROFS, CreateSubject::directory).view(),
            "cannot create a file in a/b/: read-only file system");
  EXPECT_EQ(convert::create_failure_reason("hello", EACCES, CreateSubject::directory).view(),
            "cannot create a file in the current directory: permission denied");
  // The file services' own refusals, and a system error that is none of them.
  EXPECT_EQ(
      convert::create_failure_reason("hello", runtime::kNotARegularFile, CreateSubject::target)
          .view(),
      "hello.85g: not a regular file");
  EXPECT_EQ(
      convert::create_failure_reason("hello", runtime::kTargetIsTheSource, CreateSubject::target)
          .view(),
      "hello.85g: is the file being read");
  EXPECT_EQ(convert::create_failure_reason("hello", EINVAL, CreateSubject::target).view(),
            "hello.85g: invalid argument");
}

// The command line `line`, split as the run splits it, for the lines that
// need more than the base name.
struct CommandLine {
  explicit CommandLine(std::string line) : text(std::move(line)), arguments(pieces()) {}
  std::span<const char* const> pieces() {
    raw = text.c_str();
    return {&raw, 1};
  }
  std::string text;
  const char* raw = nullptr;
  runtime::Arguments arguments;
};

TEST(FailureReason, ANameTooLongOrEmptyIsNamedWithItsLength) {
  const std::pair<std::string, std::string> cases[] = {
      {"greetings", "greetings: 9 bytes; a TI-85 variable name has 1 to 8"},
      // The variable's name is the last component.
      {"src/greetings", "greetings: 9 bytes; a TI-85 variable name has 1 to 8"},
      {"a/b/" + std::string(300, 'n'),
       std::string(300, 'n') + ": 300 bytes; a TI-85 variable name has 1 to 8"},
      {"out/", "out/: 0 bytes after its directory part; a TI-85 variable name has 1 to 8"},
      // Its bytes are counted, and shown as a name is shown.
      {"ab\xC3\xA9\xC3\xA9\xC3\xA9"
       "x",
       "ab\\xC3\\xA9\\xC3\\xA9\\xC3\\xA9x: 9 bytes; a TI-85 variable name has 1 to 8"},
      // Too long without its suffix too.
      {"hello_world.obj", "hello_world.obj: 15 bytes; a TI-85 variable name has 1 to 8"},
      {"greetings.85g vx", "greetings.85g: 13 bytes; a TI-85 variable name has 1 to 8"},
  };
  for (const auto& [line, reason] : cases) {
    SCOPED_TRACE(line);
    CommandLine command(line);
    EXPECT_EQ(convert::variable_name_reason(command.arguments).view(), reason);
  }
}

TEST(FailureReason, ANameGivenWithItsSuffixIsToldWhatToType) {
  const std::pair<std::string, std::optional<std::string_view>> cases[] = {
      {"hello.obj", "hello.obj: give the name without .obj: vxpack hello"},
      {"hello.85g", "hello.85g: give the name without .85g: vxpack hello"},
      // The directory part and the other words stay as they were typed.
      {"out/hello.obj vx start",
       "out/hello.obj: give the name without .obj: vxpack out/hello vx start"},
      {"prog.obj lib", "prog.obj: give the name without .obj: vxpack prog lib"},
      {"caf\xC3\xA9.obj \xFF",
       "caf\\xC3\\xA9.obj: give the name without .obj: vxpack caf\\xC3\\xA9 \\xFF"},
      // Only these two suffixes, in these letters, and only where what is
      // left names a variable the calculator takes.
      {"hello.OBJ", std::nullopt},
      {"hello.ob", std::nullopt},
      {"hello.85p", std::nullopt},
      {"hello.obj.", std::nullopt},
      {".obj", std::nullopt},
      {"out/.85g", std::nullopt},
      {"greetings.obj", std::nullopt},
      {"hello", std::nullopt},
  };
  for (const auto& [line, reason] : cases) {
    SCOPED_TRACE(line);
    CommandLine command(line);
    const std::optional<convert::ReasonLine> found = convert::suffix_reason(command.arguments);
    ASSERT_EQ(found.has_value(), reason.has_value());
    if (reason) {
      EXPECT_EQ(found->view(), *reason);
      EXPECT_EQ(convert::variable_name_reason(command.arguments).view(), *reason);
    }
  }
}

// A first word that starts with '-': no such option, and the command that
// packs a program of that name, the other words kept as typed.
TEST(FailureReason, AnOptionVxpackLacksIsToldHowSuchANameIsPacked) {
  const std::pair<std::string, std::optional<std::string_view>> cases[] = {
      {"-V",
       "vxpack has no option -V (it has --help and --version); a program named -V is packed by "
       "vxpack ./-V"},
      {"--quiet vx \xFF",
       "vxpack has no option --quiet (it has --help and --version); a program named --quiet is "
       "packed by vxpack ./--quiet vx \\xFF"},
      {"-x/prog",
       "vxpack has no option -x/prog (it has --help and --version); a program named -x/prog is "
       "packed by vxpack ./-x/prog"},
      {"-\x7F",
       "vxpack has no option -\\x7F (it has --help and --version); a program named -\\x7F is "
       "packed by vxpack ./-\\x7F"},
      // A dash inside the name, or a path to it, is no option.
      {"a-b", std::nullopt},
      {"./-V", std::nullopt},
      {"hello -V", std::nullopt},
  };
  for (const auto& [line, reason] : cases) {
    SCOPED_TRACE(line);
    CommandLine command(line);
    const std::optional<convert::ReasonLine> found = convert::option_reason(command.arguments);
    ASSERT_EQ(found.has_value(), reason.has_value());
    if (reason) {
      EXPECT_EQ(found->view(), *reason);
    }
  }
}

// What was to become a missing object: a linker's output to rename, a
// source to assemble, named as the object is, directory part and all.
TEST(FailureReason, AnObjectNotYetMadeIsToldTheStepLeft) {
  const std::pair<convert::ObjectForerunner, std::string_view> cases[] = {
      {{".ihx", true},
       "out/hello.obj: no such file or directory; rename out/hello.ihx, the Intel HEX output, to "
       "out/hello.obj"},
      {{".hex", true},
       "out/hello.obj: no such file or directory; rename out/hello.hex, the Intel HEX output, to "
       "out/hello.obj"},
      {{".asm", false},
       "out/hello.obj: no such file or directory; assemble out/hello.asm into out/hello.obj "
       "first"},
      {{".s", false},
       "out/hello.obj: no such file or directory; assemble out/hello.s into out/hello.obj first"},
  };
  for (const auto& [forerunner, reason] : cases) {
    SCOPED_TRACE(forerunner.suffix);
    EXPECT_EQ(convert::forerunner_reason("out/hello", forerunner).view(), reason);
  }
  // Those looked for: the outputs that only need their name first.
  std::string suffixes;
  for (const convert::ObjectForerunner& forerunner : convert::kObjectForerunners) {
    suffixes += std::string(forerunner.suffix) + (forerunner.intel_hex ? "(hex) " : " ");
  }
  EXPECT_EQ(suffixes, ".ihx(hex) .hex(hex) .asm .z80 .s ");
  EXPECT_EQ(convert::forerunner_reason("caf\xC3\xA9", {".z80", false}).view(),
            "caf\\xC3\\xA9.obj: no such file or directory; assemble caf\\xC3\\xA9.z80 into "
            "caf\\xC3\\xA9.obj first");
}

TEST(FailureReason, AnEmptyObjectIsSaidToBeEmpty) {
  EXPECT_EQ(convert::empty_object_reason("sub/hello", ObjectForm::raw).view(),
            "sub/hello.obj: the file is empty");
  EXPECT_EQ(convert::empty_object_reason("hello", ObjectForm::intel_hex).view(),
            "hello.obj: its records hold no data");
}

TEST(FailureReason, BytesThatAreNotPrintableShowAsHex) {
  EXPECT_EQ(convert::open_failure_reason("caf\xC3\xA9", ENOENT).view(),
            "caf\\xC3\\xA9.obj: no such file or directory");
  EXPECT_EQ(
      convert::failure_stop_reason("\x7F\xFFx", 101, CheckSite::header, ObjectForm::raw).view(),
      "\\x7F\\xFFx.85g: disk full or file-size limit reached");
  EXPECT_EQ(
      convert::create_failure_reason("d\x80/p", EACCES, runtime::CreateSubject::directory).view(),
      "cannot create a file in d\\x80/: permission denied");
  // A blank, a tilde and a backslash are printable.
  EXPECT_EQ(convert::open_failure_reason("a b~\\", ENOENT).view(),
            "a b~\\.obj: no such file or directory");
}

TEST(FailureReason, ANameTooLongForTheLineIsCutAndSaysSo) {
  constexpr std::size_t kShown = convert::ReasonLine::kMaxShownName;
  // Shown whole up to the limit, every byte escaped.
  const std::string fits(kShown / 4 - 1, '\xFF');
  const std::string whole(convert::open_failure_reason(fits, ENOENT).view());
  EXPECT_EQ(whole.size(),
            fits.size() * 4 + std::string_view(".obj: no such file or directory").size());
  EXPECT_TRUE(whole.ends_with("\\xFF.obj: no such file or directory")) << whole.substr(4000);

  const std::string too_long(kShown + 100, 'n');
  const std::string line(convert::open_failure_reason(too_long, ENOENT).view());
  EXPECT_EQ(line, std::string(kShown, 'n') + "...: no such file or directory");
}

}  // namespace
}  // namespace vxpack
