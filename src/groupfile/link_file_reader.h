// Reads any TI-85 link file back into its parts: the frame (signature,
// comment, data-section length, file checksum), every variable entry, and
// for a string that holds a shell program its flag byte, title, object and
// check byte. Every fault is kept as what was found against what the format
// requires, at its offset. Pure code: it looks only at the bytes it is
// given, allocates nothing and never reads past them.
//
//   const LinkFileReading file = read_link_file(bytes);
//   for (EntryCursor cursor(bytes, file); auto entry = cursor.next();) ...
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "groupfile/groupfile.h"

namespace vxpack::groupfile {

using Bytes = std::span<const std::uint8_t>;

enum class FaultKind : std::uint8_t {
  // The frame. `found` and `required` as the comments say.
  file_too_short,        // found: the file's length; required: the least a file holds
  file_too_large,        // found: the bytes looked at; required: the most a file holds
  signature_bytes,       // found, required: the three bytes as 0xAABBCC
  data_section_length,   // found: the field; required: the bytes between header and checksum
  file_checksum,         // found: the stored checksum; required: the data section's sum
  bytes_after_checksum,  // found: how many bytes follow the file checksum, at the first of them
  // found: the carriage returns a text-mode transfer put before line feeds,
  // at the first of them; the file is read without them.
  text_mode_transfer,
  // A part of the data section (an entry, a backup) that ends before it is
  // whole, at the offset where it ends; other: the PartField it ends in;
  // found: the bytes of that field there; required: the field's length.
  cut_short,  // the data section ends there, the file checksum after it
  file_ends,  // the file itself ends there (other may be PartField::file_checksum)
  // An entry.
  entry_header_length,  // found: the field; required: the name length + 4
  name_against_header,  // found: the name length; required: the entry-header length - 4
  name_length,          // found: the name's length; required: the longest name (8)
  data_length,          // found: the data length; required: its repeated copy (other: its offset)
  data_length_copy,     // found: the repeated copy; required: the data length (other: its offset)
  unknown_type,         // found: the type byte
  type_data_length,     // found: the data length; required: what the type holds (other: the type)
  data_too_short,  // found: the data length; required: the least the type holds (other: the type)
  length_word,  // found: a string's, program's or equation's length word; required: data length - 2
                // (other: the type)
  shell_program_type,  // found: the type byte; required: the string type
  // A shell program in a string.
  empty_object,  // found: the object's size, 0; required: 1 (the title's zero byte)
  title_length,  // found: T; required: the bytes before the object's first zero (other: 1 when it
                 // has none)
  check_byte,    // found: the stored check byte; required: (T + object sum) mod 256
  // A backup. `other` is the section's number, 1 to 3.
  backup_header_length,   // found: the field; required: 9
  backup_section_length,  // found: the header's length of the section; required: its length word's
  backup_length_word,     // found: the section's length word; required: the header's length
  bytes_after_sections,   // found: how many bytes of the data section follow the third section
};

// The field a part of the data section ends in (see FaultKind::cut_short).
enum class PartField : std::uint8_t {
  // A variable entry's, in order.
  entry_header_length,
  data_length,
  type,
  name_length,
  name,
  data_length_copy,
  data,
  // A backup's header, in order, then its sections.
  backup_header_length,
  section_1_length,
  backup_type,
  section_2_length,
  section_3_length,
  memory_address,
  section_1_length_word,
  section_1_data,
  section_2_length_word,
  section_2_data,
  section_3_length_word,
  section_3_data,
  // The frame's: the data section as its length gives it, the checksum.
  data_section,
  file_checksum,
};

struct Fault {
  FaultKind kind;
  std::size_t offset;
  std::uint32_t found;
  std::uint32_t required;
  // A third number some faults need (see FaultKind).
  std::uint32_t other = 0;
};

// A short list of faults in fixed storage. Each kind of fault is found at
// most once per list, so none is ever dropped.
template <std::size_t Capacity>
class FaultList {
 public:
  void add(const Fault& fault) {
    if (count_ < Capacity) faults_[count_++] = fault;
  }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const Fault* begin() const { return faults_.data(); }
  const Fault* end() const { return faults_.data() + count_; }
  bool has(FaultKind kind) const;

 private:
  std::array<Fault, Capacity> faults_{};
  std::size_t count_ = 0;
};

template <std::size_t Capacity>
bool FaultList<Capacity>::has(FaultKind kind) const {
  for (const Fault& fault : *this) {
    if (fault.kind == kind) return true;
  }
  return false;
}

enum class LinkFileKind {
  ti85,              // a TI-85 link file of variables
  ti85_backup,       // a TI-85 memory backup
  other_calculator,  // another calculator's link file: not read further
  not_link_file,     // no link file at all, or larger than any TI-85 link file
};

// The data of a string variable that is a shell program: the zero byte, the
// flag byte, the title length T, the object (title and all) and the check
// byte.
struct ShellProgram {
  std::uint8_t flag_byte = 0;
  std::uint8_t title_length = 0;
  Bytes object;
  std::size_t object_offset = 0;
  // Whether the object's byte T is a zero byte ending the title.
  bool title_ends_at_zero = false;
  std::uint8_t check_byte = 0;
  std::size_t check_byte_offset = 0;
  // (T + the sum of the object's bytes) mod 256.
  std::uint8_t computed_check_byte = 0;

  // The title: the object's first T bytes, or as many as it has.
  Bytes title() const {
    return object.first(title_length < object.size() ? title_length : object.size());
  }
};

struct VariableEntry {
  std::size_t number = 0;  // from 1, in the order of the file
  std::size_t offset = 0;  // of its entry-header length
  std::uint16_t header_length = 0;
  std::uint16_t data_length = 0;  // the one the entry's end follows
  std::uint8_t type = 0;
  Bytes name;
  std::size_t name_offset = 0;
  // The data as far as the data section holds it (all of it unless the
  // entry is cut short).
  Bytes data;
  std::size_t data_offset = 0;
  // A string, program or equation: its length word and the bytes after it.
  std::optional<std::uint16_t> length_word;
  // The string content when the type is a string, else empty.
  Bytes string_content;
  std::optional<ShellProgram> shell_program;
  FaultList<8> faults;

  bool is_string() const { return type == kStringType; }
  // The fault of an entry that the data section or the file ends in, if it
  // is one: such an entry holds only what comes before that fault's offset.
  const Fault* cut() const;
};

// A section of a backup: its length word, then that many bytes.
struct BackupSection {
  std::uint16_t length = 0;  // the one the section's end follows
  std::size_t length_word_offset = 0;
  // TI-85 backups made by libtifiles leave out the length word of an empty
  // third section.
  bool length_word_left_out = false;
  // The data as far as the data section holds it.
  Bytes data;
  std::size_t data_offset = 0;
};

// A TI-85 memory backup: where a variable's entry would start, a header of
// its own (its length, 9; the length of section 1; the backup type; the
// lengths of sections 2 and 3; a memory address), then the three sections.
struct Backup {
  std::uint16_t header_length = 0;
  // The lengths the header gives for the three sections.
  std::array<std::uint16_t, 3> header_section_lengths{};
  std::uint16_t memory_address = 0;
  // Whether the data section holds the header whole.
  bool header_whole = false;
  std::array<BackupSection, 3> sections{};
  // The sections the data section reaches, the last maybe cut short.
  std::size_t section_count = 0;
  FaultList<8> faults;
};

// One of the calculators whose link files start with a known signature.
struct OtherCalculator {
  std::string_view signature;  // the first 8 bytes
  // "TI-86 link file", "TI flash file"; empty for a signature not in the
  // table.
  std::string_view description;
  // Of a flash file, the calculator its byte at offset 48 names ("TI-73"),
  // or empty; `device` is that byte, where the file holds it.
  std::string_view flash_device;
  std::optional<std::uint8_t> device;
};

// What a file that is no link file is, where its first bytes tell: "gzip
// file", "PNG image"; or the signature after a UTF-8 byte-order mark.
struct ForeignFile {
  std::string_view description;
  // An archive (gzip, ZIP), which holds files to unpack.
  bool archive = false;
  // A UTF-8 byte-order mark (EF BB BF) stands before a TI signature, which
  // `description` names ("TI-85 link file").
  bool after_byte_order_mark = false;
};

// Bytes after the file checksum that transfers of the time added: 0x1A
// (the end-of-text mark) or zero bytes up to a multiple of 128 bytes, the
// XMODEM block, however many blocks that takes; or a single 0x1A, the end
// of a file to DOS and CP/M.
struct Padding {
  std::size_t offset = 0;
  std::size_t length = 0;
  bool has_end_of_text_marks = false;  // 0x1A
  bool has_zero_bytes = false;
  bool end_of_file_mark() const { return length == 1 && has_end_of_text_marks; }
};

// The most a file may hold with its padding: the largest link file padded
// to the 1024-byte block of XMODEM-1K and YMODEM, and a whole block more.
// A larger file is no link file, whatever its bytes.
inline constexpr std::size_t kTransferBlock = 128;
inline constexpr std::size_t kLargeTransferBlock = 1024;
inline constexpr std::size_t kMaxPaddedFileLength =
    (kMaxLinkFileLength + kLargeTransferBlock - 1) / kLargeTransferBlock * kLargeTransferBlock +
    kLargeTransferBlock;
// The bytes of a file a reader takes: any padded link file, and one byte
// more, so that a larger file shows as such without being read whole.
inline constexpr std::size_t kReadLength = kMaxPaddedFileLength + 1;

// The carriage returns a text-mode transfer (LF to CR LF) put before each
// line feed of a file: how many, and where the first stands.
struct TextModeTransfer {
  std::size_t first_offset = 0;
  std::size_t count = 0;
};

struct LinkFileReading {
  LinkFileKind kind = LinkFileKind::not_link_file;
  OtherCalculator other_calculator;
  // Of a file that is no link file.
  ForeignFile foreign;
  // All 42 bytes; the comment proper ends at the first zero byte.
  Bytes comment;
  std::uint16_t data_section_length = 0;
  // The data section as taken: from the end of the header to the file
  // checksum, or, in a file cut short, to where the file ends.
  std::size_t data_section_end = 0;
  // Whether the file holds its checksum whole; not in a file that ends
  // before.
  bool has_checksum = false;
  std::uint16_t stored_checksum = 0;
  std::uint16_t computed_checksum = 0;
  std::size_t variable_count = 0;
  // For a backup.
  std::optional<Backup> backup;
  std::optional<Padding> padding;
  // The faults of the frame, shown before the variables; those of its end
  // (bytes after the checksum, a file that ends before it), shown after
  // them; and the number of all faults in the file, the entries' included.
  FaultList<6> faults;
  FaultList<2> closing_faults;
  std::size_t fault_count = 0;

  bool sound() const {
    return kind != LinkFileKind::not_link_file && kind != LinkFileKind::other_calculator &&
           fault_count == 0;
  }
};

// Reads the frame of `bytes`, a whole file (or, for a larger one, its first
// kReadLength bytes), reads a backup, and counts the entries and faults.
//
// The data section ends where its length and the checksum after it agree;
// else, where the file's last two bytes are the checksum of what comes
// before them; else, in a file shorter than its data-section length calls
// for, where the file ends (the checksum cut off); else two bytes before the
// file's end. Where two of these fit, the one whose entries (or backup) end
// whole is taken. A file larger than any link file is one only as such a
// file and its padding.
LinkFileReading read_link_file(Bytes bytes);

// Whether `bytes`, read as `reading`, is a link file that went through a
// text-mode transfer: not sound, a carriage return before every line feed,
// and without those carriage returns a data-section length and a checksum
// that agree.
std::optional<TextModeTransfer> find_text_mode_transfer(Bytes bytes,
                                                        const LinkFileReading& reading);

// Takes the carriage return out of every CR LF in `bytes`, in place; the
// bytes that are left, at its start.
Bytes undo_text_mode_transfer(std::span<std::uint8_t> bytes);

// Reads `restored`, a file as undo_text_mode_transfer left it, and names
// the transfer as a fault of its frame.
LinkFileReading read_restored_link_file(Bytes restored, const TextModeTransfer& transfer);

// The entries of a TI-85 link file, in order. Give it the same bytes
// read_link_file was given (and what it found).
//
// Where two fields that must agree do not (the entry-header length and the
// name length, the data length and its repeated copy), the one taken is the
// one after which the file goes on as it should: the copy where it stands,
// a data length the type or the length word calls for, and the next entries
// following each other to the end of the data section, as many of them as
// can; the other is the fault.
class EntryCursor {
 public:
  explicit EntryCursor(Bytes bytes);
  // The same, with the frame read_link_file found in them, not looked for
  // again.
  EntryCursor(Bytes bytes, const LinkFileReading& reading);
  // The next entry, or nullopt after the last. An entry cut short by the
  // end of the data section is the last one.
  std::optional<VariableEntry> next();

 private:
  Bytes bytes_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  std::size_t count_ = 0;
  // Whether the file itself ends at end_, its checksum cut off.
  bool file_cut_ = false;
};

// The TI-85's name for a variable type ("real", "string", ...), or empty
// for a type byte the TI-85 does not have.
std::string_view type_name(std::uint8_t type);

}  // namespace vxpack::groupfile
