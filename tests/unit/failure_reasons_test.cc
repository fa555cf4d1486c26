// The line that says why a run failed, by value: the file each check
// concerns, the words for every code of the manual page's table, the system's
// words after an open or a create, and names shown safely; each line as the
// tests' table of the programs' words (support/console_text.h) has it.
#include "convert/failure_reasons.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/process/error_codes.h"
#include "runtime/text/arguments.h"
#include "support/console_text.h"

namespace vxpack {
namespace {

using convert::CheckSite;
using convert::ObjectForm;

// Every code of the table at every site, for both forms of object: error
// 100 is a title without its end only at the title scan (for an Intel HEX
// object, in its image), a change of size elsewhere.
TEST(FailureReason, EveryCodeAtItsSiteNamesTheFileAndSaysWhy) {
  // The table has words for every code a failure stop reports.
  const std::vector<int> codes = testing::codes_with_words();
  EXPECT_EQ(
      codes,
      (std::vector<int>{
          runtime::kErrorFileNotFound, runtime::kErrorPathNotFound, runtime::kErrorTooManyOpenFiles,
          runtime::kErrorAccessDenied, runtime::kErrorInvalidHandle, runtime::kErrorShortRead,
          runtime::kErrorShortWrite, runtime::kErrorFileNotOpen, runtime::kErrorWriteProtected,
          runtime::kErrorDriveNotReady, runtime::kErrorSeek, runtime::kErrorDeviceWriteFault,
          runtime::kErrorDeviceReadFault, runtime::kErrorHardwareFailure}));
  for (const int code : codes) {
    for (int site = 1; site <= 9; ++site) {
      for (const auto form : {testing::ObjectForm::raw, testing::ObjectForm::intel_hex}) {
        SCOPED_TRACE(std::to_string(code) + " at site " + std::to_string(site) +
                     (form == testing::ObjectForm::raw ? "" : ", Intel HEX"));
        EXPECT_EQ(convert::failure_stop_reason("hello", code, static_cast<CheckSite>(site),
                                               static_cast<ObjectForm>(form))
                      .view(),
                  testing::report_reason("hello", code, static_cast<testing::Site>(site), form));
      }
    }
  }
}

// The flush of the directory failed after the rename: the new file is in
// place, its name maybe not on the disk.
TEST(FailureReason, AnUnflushedCommitSaysTheFileIsInPlace) {
  for (const int code : {160, 161, 162, 101, 5}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(convert::unflushed_commit_reason("sub/hello", code).view(),
              testing::committed_report_reason("sub/hello", code));
  }
}

// The words for each system error, after an open, a create refused by its
// target and one refused by the directory; numbers without words of their
// own are a "system error".
TEST(FailureReason, EverySystemErrorHasTheTablesWords) {
  using runtime::CreateSubject;
  for (const testing::ErrorWords& row : testing::error_words()) {
    const int error = row.system_error;
    SCOPED_TRACE(row.words);
    EXPECT_EQ(runtime::describe_system_error(error), row.words);
    EXPECT_EQ(convert::open_failure_reason("out/hello", error).view(),
              testing::open_refused("out/hello", error));
    EXPECT_EQ(convert::create_failure_reason("out/hello", error, CreateSubject::target).view(),
              testing::target_refused("out/hello", error));
    EXPECT_EQ(convert::create_failure_reason("out/hello", error, CreateSubject::directory).view(),
              testing::directory_refused("out/hello", error));
  }
  for (const int error : {0, ENOMEM, EINTR, EPIPE}) {
    SCOPED_TRACE(error);
    EXPECT_EQ(runtime::describe_system_error(error), "system error");
    EXPECT_EQ(testing::system_error_words(error), "system error");
  }
}

// What the file services refuse on their own, where no system error says
// why, in the words of a create refused by its target.
TEST(FailureReason, TheFileServicesOwnRefusalsHaveTheTablesWords) {
  const std::pair<int, std::string_view> refusals[] = {
      {runtime::kNotARegularFile, testing::kNotARegularFile},
      {runtime::kTargetIsTheSource, testing::kIsTheFileBeingRead},
      {runtime::kNoOpenFileNames, testing::kNotLookedAtWithoutProc},
      {runtime::kLinkOfAnotherUser, testing::kLinkOfAnotherUser},
      {runtime::kLinkInClosedDirectory, testing::kLinkInClosedDirectory},
      {runtime::kNoModesKept, testing::kNoModesKept},
  };
  for (const auto& [refusal, words] : refusals) {
    SCOPED_TRACE(words);
    EXPECT_EQ(runtime::describe_target_refusal(refusal), words);
    EXPECT_EQ(
        convert::create_failure_reason("hello", refusal, runtime::CreateSubject::target).view(),
        testing::target_refused("hello", words));
  }
  // Any other number is the system's.
  EXPECT_EQ(runtime::describe_target_refusal(EACCES), testing::system_error_words(EACCES));
}

TEST(FailureReason, OpenAndCreateGiveTheSystemsWords) {
  EXPECT_EQ(convert::open_failure_reason("hello.obj", ENOENT).view(),
            testing::object_missing("hello.obj"));
  EXPECT_EQ(convert::open_failure_reason("out/hello", EISDIR).view(),
            testing::open_refused("out/hello", EISDIR));
  EXPECT_EQ(convert::open_failure_reason("hello", EACCES).view(),
            testing::open_refused("hello", EACCES));

  using runtime::CreateSubject;
  EXPECT_EQ(convert::create_failure_reason("hello", EACCES, CreateSubject::target).view(),
            testing::target_refused("hello", EACCES));
  EXPECT_EQ(convert::create_failure_reason("out/hello", EISDIR, CreateSubject::target).view(),
            testing::target_refused("out/hello", EISDIR));
  EXPECT_EQ(convert::create_failure_reason("out/hello", EACCES, CreateSubject::directory).view(),
            testing::directory_refused("out/hello", EACCES));
  EXPECT_EQ(convert::create_failure_reason("a/b/hello", EROFS, CreateSubject::directory).view(),
            testing::directory_refused("a/b/hello", EROFS));
  EXPECT_EQ(convert::create_failure_reason("hello", EACCES, CreateSubject::directory).view(),
            testing::directory_refused("hello", EACCES));
  // The file services' own refusals, and a system error that is none of them.
  EXPECT_EQ(
      convert::create_failure_reason("hello", runtime::kNotARegularFile, CreateSubject::target)
          .view(),
      testing::target_refused("hello", testing::kNotARegularFile));
  EXPECT_EQ(
      convert::create_failure_reason("hello", runtime::kTargetIsTheSource, CreateSubject::target)
          .view(),
      testing::target_refused("hello", testing::kIsTheFileBeingRead));
  EXPECT_EQ(convert::create_failure_reason("hello", EINVAL, CreateSubject::target).view(),
            testing::target_refused("hello", EINVAL));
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
      {"greetings", testing::name_length_reason("greetings", 9)},
      // The variable's name is the last component.
      {"src/greetings", testing::name_length_reason("greetings", 9)},
      {"a/b/" + std::string(300, 'n'), testing::name_length_reason(std::string(300, 'n'), 300)},
      {"out/", testing::no_variable_name_reason("out/")},
      // Its bytes are counted, and shown as a name is shown.
      {"ab\xC3\xA9\xC3\xA9\xC3\xA9"
       "x",
       testing::name_length_reason("ab\\xC3\\xA9\\xC3\\xA9\\xC3\\xA9x", 9)},
      // Too long without its suffix too.
      {"hello_world.obj", testing::name_length_reason("hello_world.obj", 15)},
      {"greetings.85g vx", testing::name_length_reason("greetings.85g", 13)},
  };
  for (const auto& [line, reason] : cases) {
    SCOPED_TRACE(line);
    CommandLine command(line);
    EXPECT_EQ(convert::variable_name_reason(command.arguments).view(), reason);
  }
}

TEST(FailureReason, ANameGivenWithItsSuffixIsToldWhatToType) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"hello.obj", testing::suffix_reason("hello.obj")},
      {"hello.85g", testing::suffix_reason("hello.85g")},
      // The directory part and the other words stay as they were typed.
      {"out/hello.obj vx start", testing::suffix_reason("out/hello.obj", "vx start")},
      {"prog.obj lib", testing::suffix_reason("prog.obj", "lib")},
      {"caf\xC3\xA9.obj \xFF", testing::suffix_reason("caf\\xC3\\xA9.obj", "\\xFF")},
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
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"-V", testing::option_reason("-V")},
      {"--quiet vx \xFF", testing::option_reason("--quiet", "vx \\xFF")},
      {"-x/prog", testing::option_reason("-x/prog")},
      {"-\x7F", testing::option_reason("-\\x7F")},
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
  const std::pair<convert::ObjectForerunner, std::string> cases[] = {
      {{".ihx", true}, testing::object_missing_beside_intel_hex("out/hello", ".ihx")},
      {{".hex", true}, testing::object_missing_beside_intel_hex("out/hello", ".hex")},
      {{".asm", false}, testing::object_missing_beside_source("out/hello", ".asm")},
      {{".s", false}, testing::object_missing_beside_source("out/hello", ".s")},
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
            testing::object_missing_beside_source("caf\\xC3\\xA9", ".z80"));
}

TEST(FailureReason, AnEmptyObjectIsSaidToBeEmpty) {
  EXPECT_EQ(convert::empty_object_reason("sub/hello", ObjectForm::raw).view(),
            testing::empty_object_reason("sub/hello"));
  EXPECT_EQ(convert::empty_object_reason("hello", ObjectForm::intel_hex).view(),
            testing::empty_object_reason("hello", testing::ObjectForm::intel_hex));
}

TEST(FailureReason, BytesThatAreNotPrintableShowAsHex) {
  EXPECT_EQ(convert::open_failure_reason("caf\xC3\xA9", ENOENT).view(),
            testing::object_missing("caf\\xC3\\xA9"));
  EXPECT_EQ(
      convert::failure_stop_reason("\x7F\xFFx", 101, CheckSite::header, ObjectForm::raw).view(),
      testing::report_reason("\\x7F\\xFFx", 101, testing::Site::header));
  EXPECT_EQ(
      convert::create_failure_reason("d\x80/p", EACCES, runtime::CreateSubject::directory).view(),
      testing::directory_refused("d\\x80/p", EACCES));
  // A blank, a tilde and a backslash are printable.
  EXPECT_EQ(convert::open_failure_reason("a b~\\", ENOENT).view(),
            testing::object_missing("a b~\\"));
}

TEST(FailureReason, ANameTooLongForTheLineIsCutAndSaysSo) {
  constexpr std::size_t kShown = convert::ReasonLine::kMaxShownName;
  // Shown whole up to the limit, every byte escaped.
  const std::string fits(kShown / 4 - 1, '\xFF');
  const std::string whole(convert::open_failure_reason(fits, ENOENT).view());
  EXPECT_EQ(whole.size(), fits.size() * 4 + testing::object_missing("").size());
  EXPECT_TRUE(whole.ends_with("\\xFF" + testing::object_missing(""))) << whole.substr(4000);

  const std::string too_long(kShown + 100, 'n');
  const std::string line(convert::open_failure_reason(too_long, ENOENT).view());
  EXPECT_EQ(line, std::string(kShown, 'n') + "...: " + std::string(testing::kObjectMissing));
}

}  // namespace
}  // namespace vxpack
