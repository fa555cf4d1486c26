// vxinfo's command line: options in the usual style anywhere before "--",
// file names in between. Pure code: it only looks at the words.
//
//   vxinfo [-q] [-x [-C DIR] [-f]] FILE...
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace vxpack::vxinfo {

struct Options {
  bool quiet = false;
  bool extract = false;
  bool force = false;
  bool help = false;
  bool version = false;
  // Where extracted files go; empty for the current directory.
  std::string_view directory;
  std::size_t file_count = 0;
};

enum class CommandLineError {
  none,
  unknown_option,    // `word` is the option as given
  missing_value,     // `word` is the option that needs one
  unexpected_value,  // `word` is the option that takes none
  no_file,
  needs_extract,  // --directory or --force without --extract
};

struct CommandLine {
  Options options;
  CommandLineError error = CommandLineError::none;
  // The option the error is about: the letter of a short option ("z" of
  // "-qz"), the whole of a long one ("--directory").
  std::string_view word;
};

// Reads the words after the program's name. The first error found ends the
// reading; --help and --version need no file.
CommandLine read_command_line(std::span<const char* const> words);

// The file names among the words, in order: every word that is neither an
// option nor an option's value, and every word after "--".
class FileNames {
 public:
  explicit FileNames(std::span<const char* const> words) : words_(words) {}
  // The next file name, or nullptr after the last.
  const char* next();

 private:
  std::span<const char* const> words_;
  std::size_t at_ = 0;
  bool options_ended_ = false;
};

}  // namespace vxpack::vxinfo
