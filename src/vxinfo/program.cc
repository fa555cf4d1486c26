/*
 * Turns the command line into one run and its exit status. The words are parsed first: a bad
 * command line, --help or --version ends the run there, before any file is opened. Otherwise one
 * report buffer, one error buffer, one read buffer and one record of written objects are set up
 * and shared by every file, which are inspected in the order given. The final flush of the report
 * comes before the status is returned, since a failure to write it can still raise that status.
 */
#include "vxinfo/program.h"

#include <algorithm>
#include <array>

#include "groupfile/link_file_reader.h"
#include "runtime/console/output_buffer.h"
#include "runtime/text/notice.h"
#include "vxinfo/inspect.h"
#include "vxinfo/options.h"

namespace vxpack::vxinfo {

namespace {

using runtime::OutputBuffer;
using runtime::StandardStream;

// The statuses are spelled out by hand here, so a change to the kExit constants in inspect.h needs
// the same change in this text.
constexpr std::string_view kHelp =
    "Usage: vxinfo [OPTION]... FILE...\n"
    "Check, list and extract TI-85 link files (.85g group files and the like).\n"
    "A FILE of - is standard input.\n"
    "\n"
    "  -q, --quiet            print no report; the exit status tells\n"
    "  -x, --extract          write each shell program's object to VARNAME.obj\n"
    "  -C, --directory=DIR    with --extract: write into DIR, which is made if need be\n"
    "  -f, --force            with --extract: replace existing files, and extract\n"
    "                         damaged programs too\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Exit status: 0 every file is a sound TI-85 file; 1 a file is damaged, not a\n"
    "TI-85 link file, or a program was not extracted; 64 a bad command line;\n"
    "66 a file cannot be read; 73 an extracted file cannot be written; 74 the\n"
    "report cannot be written; 99 a file written over in place could not get its\n"
    "old content back.\n";

// Joined by the compiler, so both macros must expand to string literals.
constexpr std::string_view kVersion = "vxinfo " VXPACK_VERSION "\n" VXPACK_NOTICE_LINES;

// Text that goes nowhere: the report under --quiet.
class DiscardingSink final : public runtime::TextSink {
 public:
  // Reporting success keeps a --quiet run from ending with kExitReportLost.
  bool write_out(std::string_view) override { return true; }
};

// Standard output for the report. A reader that went away (vxinfo *.85g |
// head -1) ends the run at once and quietly, as it ends cat; a standard
// output closed at the start takes nothing.
class ReportSink final : public runtime::TextSink {
 public:
  explicit ReportSink(bool closed) : closed_(closed) {}
  bool write_out(std::string_view text) override {
    // By now the process start has opened a closed stream on the null device, where a write would
    // succeed and hide that the report was lost.
    if (closed_) return false;
    if (runtime::write_standard_stream(StandardStream::output, text)) return true;
    // Comes back when the write failed for another reason, such as a full disk; the false below
    // then makes the flush fail.
    runtime::end_if_standard_output_reader_gone();
    return false;
  }

 private:
  bool closed_;
};

int refuse_command_line(const CommandLine& line, OutputBuffer& errors) {
  errors.write("vxinfo: ");
  // A short option's letter, a long option as written.
  const auto write_option = [&] {
    errors.write('\'');
    // The word "z" from "-qz" is shown as '-z', while "--directory" already has its dashes.
    if (line.word.size() == 1) errors.write('-');
    errors.write(line.word);
    errors.write('\'');
  };
  switch (line.error) {
    case CommandLineError::unknown_option:
      errors.write("unknown option ");
      write_option();
      break;
    case CommandLineError::missing_value:
      errors.write("option ");
      write_option();
      errors.write(" needs a directory");
      break;
    case CommandLineError::unexpected_value:
      errors.write("option ");
      write_option();
      errors.write(" takes no value");
      break;
    case CommandLineError::no_file:
      errors.write("no file given");
      break;
    case CommandLineError::needs_extract:
      errors.write("--directory and --force go with --extract");
      break;
    // Not reached from run_vxinfo, which calls this only for an error.
    case CommandLineError::none:
      break;
  }
  errors.write("\nTry 'vxinfo --help' for more information.\n");
  errors.flush();
  return kExitUsage;
}

int write_and_end(std::string_view text) {
  OutputBuffer out(runtime::standard_stream_sink(StandardStream::output));
  out.write(text);
  return out.flush() ? kExitSound : kExitReportLost;
}

}  // namespace

int run_vxinfo(std::span<const char* const> words, runtime::FileSystem& file_system,
               runtime::ClosedStandardStreams closed) {
  OutputBuffer errors(runtime::standard_stream_sink(StandardStream::error));
  const CommandLine line = read_command_line(words);
  if (line.error != CommandLineError::none) return refuse_command_line(line, errors);
  if (line.options.help) return write_and_end(kHelp);
  if (line.options.version) return write_and_end(kVersion);

  DiscardingSink discarded;
  ReportSink standard_output(closed.output);
  // The cast gives both branches the common base type, as neither sink converts to the other. The
  // sinks are declared before the buffer so that they outlive it.
  OutputBuffer report(line.options.quiet ? static_cast<runtime::TextSink&>(discarded)
                                         : standard_output);
  Streams streams{report, errors};
  const ExtractSettings settings{line.options.extract, line.options.force, line.options.directory,
                                 closed.input};
  // Room for the largest link file with its padding, and one byte more.
  std::array<std::uint8_t, groupfile::kReadLength> buffer;
  // One record for all files, so a program in a later file cannot replace an object extracted from
  // an earlier one, even with --force.
  RunRecord record;

  int status = kExitSound;
  FileNames names(words);
  while (const char* path = names.next()) {
    // A failing file does not stop the rest: statuses 0, 66 and 1 in turn end as 66.
    status = std::max(status, inspect_file(path, settings, file_system, streams, buffer, record));
  }
  if (!report.flush()) {
    errors.write("vxinfo: cannot write the report to standard output\n");
    errors.flush();
    // Raises 0, 1, 66 or 73 to 74, but leaves a higher status as it is.
    status = std::max(status, kExitReportLost);
  }
  return status;
}

}  // namespace vxpack::vxinfo
