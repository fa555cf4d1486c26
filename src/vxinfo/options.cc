/*
 * Reads the command line in separate passes over the same words: read_command_line() gathers the
 * options and only counts the file names, and FileNames::next() walks the words again to hand out
 * one name per call. Both passes draw items from a Scanner, so a word taken as an option's value
 * is not mistaken for a file name in either. Items point into the caller's words and copy none of
 * them, so the words must stay in place while items are used.
 */
#include "vxinfo/options.h"

namespace vxpack::vxinfo {

namespace {

enum class OptionId { quiet, extract, force, directory, help, version };

struct OptionSpec {
  char short_name;  // 0 for none
  std::string_view long_name;
  OptionId id;
  // Decides whether a following word belongs to the option: "-C out a.85g" holds one file name,
  // "-x out a.85g" two.
  bool takes_value;
};

constexpr OptionSpec kOptions[] = {
    {'q', "quiet", OptionId::quiet, false}, {'x', "extract", OptionId::extract, false},
    {'f', "force", OptionId::force, false}, {'C', "directory", OptionId::directory, true},
    {'h', "help", OptionId::help, false},   {0, "version", OptionId::version, false},
};

const OptionSpec* find_short(char name) {
  for (const OptionSpec& spec : kOptions) {
    if (spec.short_name != 0 && spec.short_name == name) return &spec;
  }
  return nullptr;
}

const OptionSpec* find_long(std::string_view name) {
  for (const OptionSpec& spec : kOptions) {
    if (spec.long_name == name) return &spec;
  }
  return nullptr;
}

// The words one item at a time: an option with its value, or a file name.
// Shared by the reading and by FileNames, so that both split alike.
class Scanner {
 public:
  // A scan can resume only between words: the rest of a letter cluster is not among the arguments.
  explicit Scanner(std::span<const char* const> words, std::size_t at = 0,
                   bool options_ended = false)
      : words_(words), at_(at), options_ended_(options_ended) {}

  enum class Kind { option, file_name, error, end };
  // `kind` tells which fields count: option and value, file_name, or error and word. An untouched
  // Item means the end.
  struct Item {
    Kind kind = Kind::end;
    const OptionSpec* option = nullptr;
    std::string_view value;
    const char* file_name = nullptr;
    CommandLineError error = CommandLineError::none;
    std::string_view word;
  };

  static Item option(const OptionSpec* spec, std::string_view value = {}) {
    Item item;
    item.kind = Kind::option;
    item.option = spec;
    item.value = value;
    return item;
  }
  static Item file_name(const char* name) {
    Item item;
    item.kind = Kind::file_name;
    item.file_name = name;
    return item;
  }

  Item next() {
    if (!cluster_.empty()) return next_in_cluster();
    while (at_ < words_.size()) {
      const char* const raw = words_[at_++];
      const std::string_view word(raw);
      // "-" alone is a file name, as everywhere.
      if (options_ended_ || word.size() < 2 || word[0] != '-') {
        return file_name(raw);
      }
      // Only the first "--" is dropped; a second one meets the test above and is a file name.
      if (word == "--") {
        options_ended_ = true;
        continue;
      }
      // Tested before the cluster, or "--quiet" would be read as the letters '-', 'q', 'u' and so
      // on.
      if (word.starts_with("--")) return long_option(word);
      cluster_ = word.substr(1);
      return next_in_cluster();
    }
    return {};
  }

  std::size_t position() const { return at_; }
  bool options_ended() const { return options_ended_; }

 private:
  Item long_option(std::string_view word) {
    const std::string_view body = word.substr(2);
    const std::size_t equals = body.find('=');
    // The option as typed, without its value: "--force=1" has its '=' at 5 in `body`, so the first
    // 7 characters, "--force", are reported.
    const std::string_view written =
        word.substr(0, equals == std::string_view::npos ? word.size() : 2 + equals);
    const OptionSpec* spec = find_long(body.substr(0, equals));
    if (spec == nullptr) return error(CommandLineError::unknown_option, written);
    if (equals != std::string_view::npos) {
      if (!spec->takes_value) return error(CommandLineError::unexpected_value, written);
      return option(spec, body.substr(equals + 1));
    }
    if (!spec->takes_value) return option(spec);
    if (at_ == words_.size()) return error(CommandLineError::missing_value, written);
    // The next word is the value whatever it looks like, even "--" or "-x".
    return option(spec, words_[at_++]);
  }

  // Needs a cluster that is not empty. "-xCout" gives extract, then directory with "out"; in "-Cx"
  // the x is the value, not an option.
  Item next_in_cluster() {
    const std::string_view letter = cluster_.substr(0, 1);
    cluster_.remove_prefix(1);
    const OptionSpec* spec = find_short(letter[0]);
    if (spec == nullptr) return error(CommandLineError::unknown_option, letter);
    if (!spec->takes_value) return option(spec);
    // "-CDIR" or "-C DIR".
    if (!cluster_.empty()) {
      const std::string_view value = cluster_;
      cluster_ = {};
      return option(spec, value);
    }
    if (at_ == words_.size()) return error(CommandLineError::missing_value, letter);
    return option(spec, words_[at_++]);
  }

  Item error(CommandLineError kind, std::string_view word) {
    // Nothing is read after an error: the next item is the end.
    at_ = words_.size();
    cluster_ = {};
    Item item;
    item.kind = Kind::error;
    item.error = kind;
    item.word = word;
    return item;
  }

  std::span<const char* const> words_;
  std::size_t at_;
  bool options_ended_;
  std::string_view cluster_;
};

}  // namespace

CommandLine read_command_line(std::span<const char* const> words) {
  CommandLine line;
  Options& options = line.options;
  bool directory_given = false;
  Scanner scanner(words);
  for (auto item = scanner.next(); item.kind != Scanner::Kind::end; item = scanner.next()) {
    if (item.kind == Scanner::Kind::error) {
      line.error = item.error;
      line.word = item.word;
      return line;
    }
    if (item.kind == Scanner::Kind::file_name) {
      ++options.file_count;
      continue;
    }
    switch (item.option->id) {
      case OptionId::quiet:
        options.quiet = true;
        break;
      case OptionId::extract:
        options.extract = true;
        break;
      case OptionId::force:
        options.force = true;
        break;
      case OptionId::directory:
        // An empty name (an unset variable, say) would mean "here" unseen.
        if (item.value.empty()) {
          line.error = CommandLineError::missing_value;
          line.word = "--directory";
          return line;
        }
        // Given more than once, the last directory counts.
        options.directory = item.value;
        directory_given = true;
        break;
      case OptionId::help:
        options.help = true;
        break;
      case OptionId::version:
        options.version = true;
        break;
    }
  }
  // Help and version need neither a file nor --extract, but an error found in the loop has already
  // returned before them.
  if (options.help || options.version) return line;
  if ((directory_given || options.force) && !options.extract) {
    line.error = CommandLineError::needs_extract;
  } else if (options.file_count == 0) {
    line.error = CommandLineError::no_file;
  }
  return line;
}

// Each call scans on from the place saved by the last. With "-x a.85g -f b.85g" the first call
// stops at 2, and the second passes over "-f" and stops at 4.
const char* FileNames::next() {
  Scanner scanner(words_, at_, options_ended_);
  for (auto item = scanner.next(); item.kind != Scanner::Kind::end; item = scanner.next()) {
    if (item.kind == Scanner::Kind::file_name) {
      at_ = scanner.position();
      options_ended_ = scanner.options_ended();
      return item.file_name;
    }
    if (item.kind == Scanner::Kind::error) break;
  }
  // Later calls then find no words left and return nullptr again.
  at_ = words_.size();
  return nullptr;
}

}  // namespace vxpack::vxinfo
