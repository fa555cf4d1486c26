/*
 * Builds a link file or a backup in libtifiles' own structures and has the library write it to
 * disk; also looks up the library's name for a variable type. Both writers keep one order: set up
 * the library, create and fill the content, write, delete the content, and only then throw if the
 * write failed. The content owns the buffers hung on it, so deleting it frees them.
 */
#include "libtifiles_writer.h"

#include <glib.h>
// The library's headers use C's `restrict`, which C++ spells __restrict.
#define restrict __restrict
#include <tifiles.h>
#undef restrict

#include <cstring>
#include <stdexcept>

namespace vxpack::testing {

namespace {

// The library's set-up for the scope of one call.
class Library {
 public:
  Library() { tifiles_library_init(); }
  ~Library() { tifiles_library_exit(); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
};

// Deleting the content releases this block through GLib, so it must come from GLib's allocator.
// The spare byte keeps the pointer non-null for empty input, as g_malloc0(0) returns null.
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
    // The field's last byte is left alone: it stays the zero it was allocated as and ends the
    // name.
    std::strncpy(entry->name, variable.name.c_str(), sizeof entry->name - 1);
    entry->type = variable.type;
    entry->size = static_cast<std::uint32_t>(variable.data.size());
    std::memcpy(entry->data, variable.data.data(), variable.data.size());
    content->entries[i] = entry;
  }
  std::strncpy(content->comment, std::string(comment).c_str(), sizeof content->comment - 1);
  const int error = tifiles_file_write_regular(path.c_str(), content, nullptr);
  tifiles_content_delete_regular(content);
  if (error != 0) throw std::runtime_error("libtifiles cannot write " + path.string());
}

void write_backup_with_libtifiles(const std::filesystem::path& path) {
  Library library;
  BackupContent* content = tifiles_content_create_backup(CALC_TI85);
  content->type = 0x1D;
  content->mem_address = 0x1234;
  content->data_length1 = 3;
  content->data_part1 = copy_of("abc");
  content->data_length2 = 2;
  content->data_part2 = copy_of("de");
  content->data_length3 = 4;
  content->data_part3 = copy_of("fghi");
  std::strncpy(content->comment, "backup", sizeof content->comment - 1);
  const int error = tifiles_file_write_backup(path.c_str(), content);
  tifiles_content_delete_backup(content);
  if (error != 0) throw std::runtime_error("libtifiles cannot write " + path.string());
}

std::string libtifiles_type_name(std::uint8_t type) {
  Library library;
  const char* name = tifiles_vartype2string(CALC_TI85, type);
  // The result is copied into a string before the library is shut down; null has to be caught
  // because std::string cannot be built from it.
  return name != nullptr ? name : "";
}

}  // namespace vxpack::testing
