/*
 * Writes TI-85 variable and backup files through libtifiles and reads them back, turning the
 * library's C structures into plain strings and numbers for the callers. Functions that call the
 * library hold a Library object for its set-up, and the two readers add a QuietLibrary so that a
 * refused file shows only as an empty result. The writers throw instead when the library reports
 * an error. Backups are read in a forked child that sends its findings through a pipe, while
 * variables are read in the calling process.
 */
#include "libtifiles_writer.h"

#include <glib.h>
// The library's headers use C's `restrict`, which C++ spells __restrict.
#define restrict __restrict
#include <tifiles.h>
#undef restrict

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <utility>

namespace vxpack::testing {

namespace {

// The library's set-up for the scope of one call.
class Library {
 public:
  Library() { tifiles_library_init(); }
  ~Library() { tifiles_library_exit(); }
  // Not copyable, so that each set-up is matched by one tear-down.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
};

// While in scope, the library's complaints about a file it refuses go
// nowhere: the caller is told by the result.
class QuietLibrary {
 public:
  QuietLibrary() {
    for (std::size_t i = 0; i < 2; ++i) {
      // The id is kept because GLib removes a handler by domain and id together.
      handlers_[i] = g_log_set_handler(kDomains[i], kLevels, &QuietLibrary::drop, nullptr);
    }
  }
  ~QuietLibrary() {
    for (std::size_t i = 0; i < 2; ++i) g_log_remove_handler(kDomains[i], handlers_[i]);
  }
  QuietLibrary(const QuietLibrary&) = delete;
  QuietLibrary& operator=(const QuietLibrary&) = delete;

 private:
  static constexpr const char* kDomains[] = {"tifiles", "ticonv"};
  // GLib passes fatal and recursive messages only to handlers registered with those two flags, so
  // the level mask alone would let them through.
  static constexpr auto kLevels =
      static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
  static void drop(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}
  guint handlers_[2] = {};
};

// The copy is allocated with GLib because the content that receives it is freed by the library.
// The extra byte keeps the request above zero: g_malloc0(0) returns null, so an empty section
// would otherwise have no buffer.
std::uint8_t* copy_of(std::string_view bytes) {
  auto* copy = static_cast<std::uint8_t*>(g_malloc0(bytes.size() + 1));
  std::memcpy(copy, bytes.data(), bytes.size());
  return copy;
}

}  // namespace

void write_link_file_with_libtifiles(const std::filesystem::path& path,
                                     const std::vector<LibraryVariable>& variables,
                                     std::string_view comment) {
  Library library;
  FileContent* content = tifiles_content_create_regular(CALC_TI85);
  content->num_entries = static_cast<unsigned>(variables.size());
  content->entries = tifiles_ve_create_array(content->num_entries);
  for (std::size_t i = 0; i < variables.size(); ++i) {
    const LibraryVariable& variable = variables[i];
    VarEntry* entry = tifiles_ve_create_alloc_data(variable.data.size());
    std::strncpy(entry->name, variable.name.c_str(), sizeof entry->name - 1);
    entry->type = variable.type;
    entry->size = static_cast<std::uint32_t>(variable.data.size());
    std::memcpy(entry->data, variable.data.data(), variable.data.size());
    content->entries[i] = entry;
  }
  // The count leaves the last byte of the field alone, so a longer comment is cut to fit.
  std::strncpy(content->comment, std::string(comment).c_str(), sizeof content->comment - 1);
  const int error = tifiles_file_write_regular(path.c_str(), content, nullptr);
  // Freed before the error is looked at, so that the throw leaks nothing; the entries attached
  // above go with it.
  tifiles_content_delete_regular(content);
  if (error != 0) throw std::runtime_error("libtifiles cannot write " + path.string());
}

// Uses only constants from the library's header and calls nothing in it, hence no Library here.
std::vector<LibraryFlashDevice> flash_devices_of_libtifiles() {
  return {{DEVICE_TYPE_83P, "TI-83 Plus"},
          {DEVICE_TYPE_73, "TI-73"},
          {DEVICE_TYPE_89, "TI-89"},
          {DEVICE_TYPE_92P, "TI-92 Plus"}};
}

void write_backup_with_libtifiles(const std::filesystem::path& path, const LibraryBackup& backup) {
  Library library;
  BackupContent* content = tifiles_content_create_backup(CALC_TI85);
  content->type = 0x1D;
  content->mem_address = backup.memory_address;
  // The length fields take 16 bits, so a section may hold at most 65535 bytes.
  content->data_length1 = static_cast<std::uint16_t>(backup.sections[0].size());
  content->data_part1 = copy_of(backup.sections[0]);
  content->data_length2 = static_cast<std::uint16_t>(backup.sections[1].size());
  content->data_part2 = copy_of(backup.sections[1]);
  content->data_length3 = static_cast<std::uint16_t>(backup.sections[2].size());
  content->data_part3 = copy_of(backup.sections[2]);
  std::strncpy(content->comment, "backup", sizeof content->comment - 1);
  const int error = tifiles_file_write_backup(path.c_str(), content);
  tifiles_content_delete_backup(content);
  if (error != 0) throw std::runtime_error("libtifiles cannot write " + path.string());
}

std::optional<LibraryBackup> read_backup_with_libtifiles(const std::filesystem::path& path) {
  // After a refused file libtifiles frees the sections it read and leaves
  // the content pointing at them: the reading runs in a child of its own,
  // which ends without freeing anything and hands over what it read.
  int channel[2];
  if (pipe(channel) != 0) throw std::runtime_error("no pipe for libtifiles' reading");
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    std::string read;
    {
      Library library;
      QuietLibrary quiet;
      BackupContent* content = tifiles_content_create_backup(CALC_TI85);
      if (tifiles_file_read_backup(path.c_str(), content) == 0) {
        // The address goes low byte first: 0x1234 is sent as 0x34, 0x12, and the parent puts it
        // together in the same order.
        read += static_cast<char>(content->mem_address & 0xFF);
        read += static_cast<char>(content->mem_address >> 8);
        // The pairs widen each length to 32 bits, so every length takes four bytes in the pipe.
        const std::pair<const std::uint8_t*, std::uint32_t> parts[] = {
            {content->data_part1, content->data_length1},
            {content->data_part2, content->data_length2},
            {content->data_part3, content->data_length3}};
        for (const auto& [data, length] : parts) {
          read.append(reinterpret_cast<const char*>(&length), sizeof length);
          if (data != nullptr) read.append(reinterpret_cast<const char*>(data), length);
        }
      }
    }
    // One write may take only part of the bytes, so the loop goes on from where it stopped. A
    // refused file leaves nothing to send, and the child still exits with 0.
    for (std::size_t at = 0; at < read.size();) {
      const ssize_t put = write(channel[1], read.data() + at, read.size() - at);
      if (put <= 0) _exit(1);
      at += static_cast<std::size_t>(put);
    }
    // _exit skips the exit handlers and stream buffers inherited from the parent, whose pending
    // output would otherwise appear twice.
    _exit(0);
  }
  // The parent's copy of the writing end must be closed, or the read loop below would never see
  // the end of the data.
  close(channel[1]);
  std::string read;
  char piece[4096];
  // Drained before waitpid: a child with more to send than the pipe holds would block in write
  // while the parent waited for it.
  for (ssize_t got; (got = ::read(channel[0], piece, sizeof piece)) > 0;) read.append(piece, got);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal, a failed write and a refused file all come back as nullopt.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || read.empty()) return std::nullopt;
  LibraryBackup backup;
  backup.memory_address = static_cast<std::uint16_t>(static_cast<std::uint8_t>(read[0]) |
                                                     static_cast<std::uint8_t>(read[1]) << 8);
  // Sections of 3, 0 and 2 bytes have their lengths at 2, 9 and 13 and end at 19.
  std::size_t at = 2;
  for (std::string& section : backup.sections) {
    std::uint32_t length = 0;
    std::memcpy(&length, read.data() + at, sizeof length);
    at += sizeof length;
    section = read.substr(at, length);
    at += length;
  }
  return backup;
}

std::optional<std::vector<LibraryVariable>> read_variables_with_libtifiles(
    const std::filesystem::path& path) {
  Library library;
  QuietLibrary quiet;
  FileContent* content = tifiles_content_create_regular(CALC_TI85);
  // Stays empty for a refused file, whereas a file read without entries gives an empty vector.
  std::optional<std::vector<LibraryVariable>> read;
  if (tifiles_file_read_regular(path.c_str(), content) == 0) {
    read.emplace();
    for (unsigned i = 0; i < content->num_entries; ++i) {
      const VarEntry* entry = content->entries[i];
      read->push_back({entry->name, entry->type,
                       std::string(reinterpret_cast<const char*>(entry->data), entry->size)});
    }
  }
  tifiles_content_delete_regular(content);
  return read;
}

std::string libtifiles_type_name(std::uint8_t type) {
  Library library;
  const char* name = tifiles_vartype2string(CALC_TI85, type);
  return name != nullptr ? name : "";
}

}  // namespace vxpack::testing
