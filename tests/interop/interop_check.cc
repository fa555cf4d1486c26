/*
 * Holds a group file against two readers, libtifiles and the tests' own, and returns what they
 * find wrong as a list of texts, empty when both agree with the expected name, object and flag
 * byte. interop_check_file loads the bytes, interop_check runs libtifiles_check and then
 * read_group_file, and check_content compares what the library read. Problems pile up instead of
 * ending the check at the first; an early return comes only where the later comparisons would have
 * nothing to work on. Without an expected flag byte, the file's own is taken.
 */
#include "interop/interop_check.h"

#include <glib.h>
// The library's headers use C's `restrict`, which C++ spells __restrict.
#define restrict __restrict
#include <tifiles.h>
#undef restrict

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "support/files.h"
#include "support/group_file.h"

namespace vxpack::testing {

namespace {

constexpr std::size_t kLongestName = 8;
// The template without its 11 signature bytes, which leaves the comment field.
constexpr std::string_view kComment = kGroupFileStart.substr(11);

// The mask matters because callers pass plain chars: where char is signed, the byte 0xFD arrives
// as 0xFFFFFFFD and must still print as 0xFD.
std::string hex_byte(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
  return text;
}

// libtifiles reports through GLib's log; while a reading runs, its warnings
// and criticals are collected here instead of going to standard error.
class LibraryMessages {
 public:
  // GLib keeps `this` as the handlers' user data, so the object must stay at its address until the
  // destructor has removed them. Each handler id is stored at its domain's index, since removal
  // needs the two together.
  LibraryMessages() {
    for (std::size_t i = 0; i < std::size(kDomains); ++i) {
      handlers_[i] = g_log_set_handler(kDomains[i], kLevels, &LibraryMessages::collect, this);
    }
  }
  ~LibraryMessages() {
    for (std::size_t i = 0; i < std::size(kDomains); ++i) {
      g_log_remove_handler(kDomains[i], handlers_[i]);
    }
  }
  // A copy would remove the same handlers a second time, while GLib went on calling the first
  // object.
  LibraryMessages(const LibraryMessages&) = delete;
  LibraryMessages& operator=(const LibraryMessages&) = delete;

  const std::vector<std::string>& problems() const { return problems_; }

 private:
  static constexpr const char* kDomains[] = {"tifiles", "ticonv"};
  // GLib passes a message to a handler only if the handler was set for all of the message's flags,
  // so the fatal and recursion bits must be named beside the levels.
  static constexpr auto kLevels =
      static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);

  // Static because GLib calls it through a plain function pointer; `self` brings the object back.
  static void collect(const gchar* domain, GLogLevelFlags level, const gchar* message,
                      gpointer self) {
    // Debug and info lines tell nothing about the file.
    if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) == 0) return;
    static_cast<LibraryMessages*>(self)->problems_.push_back(std::string("libtifiles (") + domain +
                                                             ") says: " + message);
  }

  guint handlers_[std::size(kDomains)] = {};
  std::vector<std::string> problems_;
};

// The variable data a TI-85 string holding `object` carries: the string
// length, then the string content (zero, flag byte, title length, object,
// check byte).
std::string expected_variable_data(std::string_view object, std::uint8_t flag_byte,
                                   std::uint8_t title_length) {
  // The 4 are the zero, flag byte, title length and check byte. A 10-byte object has string length
  // 14, stored as 0E 00, and the result is 16 bytes long. The repeated data length in front of
  // these bytes in the file is not part of them.
  const std::size_t string_length = object.size() + 4;
  unsigned sum = title_length;
  for (char c : object) sum += static_cast<std::uint8_t>(c);
  std::string data;
  data += static_cast<char>(string_length & 0xFF);
  data += static_cast<char>(string_length >> 8 & 0xFF);
  data += '\0';
  data += static_cast<char>(flag_byte);
  data += static_cast<char>(title_length);
  data += object;
  data += static_cast<char>(sum & 0xFF);
  return data;
}

// Where the data libtifiles read first differs from the expected.
std::string first_difference(std::string_view got, std::string_view expected) {
  // The four-iterator form stops at the end of the shorter view. Lengths are therefore reported
  // only when one view is the beginning of the other; an earlier differing byte is reported
  // instead, even if the lengths differ too. Callers compare first: equal views would also end up
  // in the length message.
  const auto [g, e] = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  const auto at = static_cast<std::size_t>(g - got.begin());
  if (g == got.end() || e == expected.end()) {
    return "the variable data is " + std::to_string(got.size()) + " bytes, not " +
           std::to_string(expected.size());
  }
  return "variable data byte " + std::to_string(at) + " is " + hex_byte(*g) + ", not " +
         hex_byte(*e);
}

void check_content(const FileContent& content, std::string_view name, std::string_view object,
                   std::optional<std::uint8_t> flag_byte, std::vector<std::string>& problems) {
  if (content.model != CALC_TI85) {
    problems.push_back(std::string("libtifiles reads it as a ") +
                       tifiles_model_to_string(content.model) + " file, not a TI-85 one");
  }
  if (std::string_view(content.comment) != kComment) {
    problems.push_back(std::string("libtifiles reads the comment \"") + content.comment + "\"");
  }
  if (content.checksum != content.stored_checksum) {
    problems.push_back("libtifiles sums the file to " + std::to_string(content.checksum) +
                       ", the stored checksum is " + std::to_string(content.stored_checksum));
  }
  // Everything below reads entries[0], so this ends the check.
  if (content.num_entries != 1 || content.entries == nullptr || content.entries[0] == nullptr) {
    problems.push_back("libtifiles finds " + std::to_string(content.num_entries) +
                       " variables, not one");
    return;
  }
  const VarEntry& entry = *content.entries[0];
  if (entry.type != 0x0C) {
    problems.push_back("the variable's type is " + hex_byte(entry.type) + ", not a string (0x0C)");
  }
  if (std::string_view(entry.name) != name) {
    problems.push_back(std::string("the variable is named \"") + entry.name + "\", not \"" +
                       std::string(name) + "\"");
  }
  // 6 is the string length word (2) and the four content bytes around the object.
  if (entry.size != object.size() + 6) {
    problems.push_back("the variable data is " + std::to_string(entry.size) + " bytes long, not " +
                       std::to_string(object.size() + 6));
  }
  // A missing data pointer becomes an empty view, which then fails the comparison at the end.
  const std::string_view data(reinterpret_cast<const char*>(entry.data),
                              entry.data ? entry.size : 0);
  std::uint8_t flag = 0;
  // A flag byte taken from the file goes into the expected data as well, so the final comparison
  // cannot fail on it; the keyword test is what judges it. It is byte 3, after the length word and
  // the zero.
  if (flag_byte) {
    flag = *flag_byte;
  } else if (data.size() > 3) {
    flag = static_cast<std::uint8_t>(data[3]);
    if (!is_keyword_flag_byte(flag)) {
      problems.push_back("flag byte " + hex_byte(flag) +
                         " is none of the values the keywords give");
    }
  }
  // Negative when the object holds no zero byte. Above 255 the length does not fit its one-byte
  // field, so in neither case can expected data be built.
  const int title_length = title_length_of(object);
  if (title_length < 0 || title_length > 255) {
    problems.push_back("the expected object has no title of 0 to 255 bytes before a zero byte");
    return;
  }
  const std::string expected =
      expected_variable_data(object, flag, static_cast<std::uint8_t>(title_length));
  if (data != expected) problems.push_back(first_difference(data, expected));
}

}  // namespace

std::vector<std::string> libtifiles_check(std::string_view group_file, std::string_view name,
                                          std::string_view object,
                                          std::optional<std::uint8_t> flag_byte) {
  std::vector<std::string> problems;
  if (name.empty() || name.size() > kLongestName) {
    problems.push_back("libtifiles reads only names of 1 to 8 bytes, this one has " +
                       std::to_string(name.size()));
    return problems;
  }

  // libtifiles reads files by path, and only those with a TI extension.
  TempDir directory;
  const std::filesystem::path path = directory / "check.85g";
  write_file(path, std::string(group_file));

  tifiles_library_init();
  {
    // The inner block ends the collecting before the library is shut down. Both outcomes of the
    // reading leave through its end, so each tifiles_library_init gets its tifiles_library_exit.
    LibraryMessages messages;
    FileContent* content = tifiles_content_create_regular(CALC_TI85);
    const int error = tifiles_file_read_regular(path.c_str(), content);
    if (error != 0) {
      // A reading that fails on the file's bytes has freed `content` itself:
      // deleting it again would free it twice. (Only a name without a TI
      // extension leaves it allocated, and this one has one.)
      char* text = nullptr;
      tifiles_error_get(error, &text);
      problems.push_back("libtifiles cannot read the file: error " + std::to_string(error) +
                         (text ? std::string(", ") + text : std::string()));
      // The text belongs to the library and goes back through its own function, after the problem
      // has taken a copy.
      if (text) tifiles_error_free(text);
    } else {
      check_content(*content, name, object, flag_byte, problems);
      tifiles_content_delete_regular(content);
    }
    // Copied while `messages` still exists; warnings count as problems even when the reading
    // succeeded.
    problems.insert(problems.end(), messages.problems().begin(), messages.problems().end());
  }
  tifiles_library_exit();
  return problems;
}

std::vector<std::string> interop_check(std::string_view group_file, std::string_view name,
                                       std::string_view object,
                                       std::optional<std::uint8_t> flag_byte) {
  std::vector<std::string> problems = libtifiles_check(group_file, name, object, flag_byte);

  // libtifiles's own sum leaves out the repeated data length, and it passes
  // over bytes after the checksum: the independent reading covers those.
  const GroupFileReading reading = read_group_file(group_file);
  // The field comparisons below run even if the reading had problems, so one damaged part can show
  // up more than once.
  problems.insert(problems.end(), reading.problems.begin(), reading.problems.end());
  if (reading.fields.name != name) {
    problems.push_back("the file's name field is \"" + reading.fields.name + "\", not \"" +
                       std::string(name) + "\"");
  }
  if (reading.fields.object != object) problems.push_back("the file's object bytes differ");
  if (flag_byte && reading.fields.flag_byte != *flag_byte) {
    problems.push_back("the file's flag byte is " + hex_byte(reading.fields.flag_byte) + ", not " +
                       hex_byte(*flag_byte));
  }
  return problems;
}

std::vector<std::string> interop_check_file(const std::filesystem::path& path,
                                            std::string_view name, std::string_view object,
                                            std::optional<std::uint8_t> flag_byte) {
  // The file's bytes need to last only for this call, as the returned problems are strings of
  // their own.
  return interop_check(read_file(path), name, object, flag_byte);
}

}  // namespace vxpack::testing
