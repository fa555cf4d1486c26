// Fuzzes the link file reader and vxinfo's report with arbitrary bytes:
// every part the reader hands out (entries, a backup's sections) must lie
// in the input and follow each other, the counts must agree, padding after
// the checksum must be what padding is, and wherever the input is a file
// vxpack could write, as the tests' independent group file reader says,
// alone or padded to a block of 128 bytes, the reading must be sound and
// give the same name, flag byte, title, object and check byte; and where
// the reader finds such a file sound, so must the independent reader.
//
// Input: a first byte of repairs, then the file. Bit 0 of the first byte
// sets the data-section length to fit the file, bit 1 the file checksum,
// so that mutations of a sound file often stay one; bits 3 to 7 are a
// count of bytes at the file's end left out of those repairs, which then
// follow the checksum.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "groupfile/groupfile.h"
#include "groupfile/link_file_reader.h"
#include "runtime/console/output_buffer.h"
#include "runtime/process/command_line.h"
#include "support/group_file.h"
#include "vxinfo/report.h"

namespace {

using namespace vxpack;
using fuzz::expect;
using groupfile::FaultKind;

class DiscardingSink final : public runtime::TextSink {
 public:
  bool write_out(std::string_view text) override {
    written += text.size();
    return true;
  }
  std::size_t written = 0;
};

std::vector<std::uint8_t> repaired(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  const std::uint8_t repairs = data[0];
  std::vector<std::uint8_t> file(data + 1, data + size);
  const std::size_t after = std::min<std::size_t>(repairs >> 3, file.size());
  if (file.size() - after < groupfile::kFileHeaderLength + groupfile::kFileChecksumLength) {
    return file;
  }
  const std::size_t end = file.size() - after - groupfile::kFileChecksumLength;
  if (repairs & 1) {
    const std::size_t length = end - groupfile::kFileHeaderLength;
    file[53] = static_cast<std::uint8_t>(length);
    file[54] = static_cast<std::uint8_t>(length >> 8);
  }
  if (repairs & 2) {
    unsigned sum = 0;
    for (std::size_t i = groupfile::kFileHeaderLength; i < end; ++i) sum += file[i];
    file[end] = static_cast<std::uint8_t>(sum);
    file[end + 1] = static_cast<std::uint8_t>(sum >> 8);
  }
  return file;
}

bool only_name_length_faults(const groupfile::VariableEntry& entry) {
  return std::all_of(entry.faults.begin(), entry.faults.end(), [](const groupfile::Fault& fault) {
    return fault.kind == FaultKind::name_length;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> file = repaired(data, size);
  const groupfile::Bytes bytes(file);
  const groupfile::LinkFileReading reading = groupfile::read_link_file(bytes);

  DiscardingSink sink;
  runtime::OutputBuffer out(sink);
  vxinfo::write_file_heading(out, "fuzz.85g", reading);

  // A text-mode transfer undone: what is left is shorter by the carriage
  // returns taken out, and its checksum holds.
  if (const auto transfer = groupfile::find_text_mode_transfer(bytes, reading)) {
    expect(!reading.sound() && transfer->count > 0, "a transfer is found in damaged files only");
    std::vector<std::uint8_t> copy = file;
    const groupfile::Bytes restored = groupfile::undo_text_mode_transfer(copy);
    expect(restored.size() + transfer->count == bytes.size(), "one byte less per carriage return");
    const groupfile::LinkFileReading again =
        groupfile::read_restored_link_file(restored, *transfer);
    expect(again.has_checksum && again.stored_checksum == again.computed_checksum,
           "the file without the carriage returns has its checksum");
    expect(again.faults.has(FaultKind::text_mode_transfer), "the transfer is named");
    vxinfo::write_file_heading(out, "fuzz.85g", again);
  }

  // The frame: the data section, the checksum and what follows it.
  expect(reading.data_section_end <= bytes.size(), "data section within the file");
  if (reading.has_checksum) {
    expect(reading.data_section_end + groupfile::kFileChecksumLength <= bytes.size(),
           "checksum within the file");
  } else if (reading.data_section_end != 0) {
    expect(reading.data_section_end + groupfile::kFileChecksumLength > bytes.size(),
           "a file without its checksum ends before it");
  }
  if (reading.padding) {
    const auto& padding = *reading.padding;
    expect(reading.has_checksum && padding.offset == reading.data_section_end + 2,
           "padding follows the checksum");
    expect(padding.offset + padding.length == bytes.size(), "padding to the file's end");
    expect(bytes.size() % 128 == 0 || (padding.length == 1 && bytes.back() == 0x1A),
           "padding to a block's end, or a lone 0x1A");
    for (std::size_t i = padding.offset; i < bytes.size(); ++i) {
      expect(bytes[i] == 0x1A || bytes[i] == 0x00, "padding of 0x1A and zero bytes");
    }
    expect(reading.closing_faults.empty(), "padding is no fault");
  }
  for (const auto& fault : reading.closing_faults) {
    expect(fault.offset <= bytes.size(), "closing fault offset within the file");
    if (fault.kind == FaultKind::bytes_after_checksum) {
      expect(fault.offset + fault.found == bytes.size(), "the bytes after the checksum counted");
    }
  }
  std::size_t faults = reading.faults.size() + reading.closing_faults.size();

  // A backup's sections, each after the one before.
  if (reading.backup) {
    const groupfile::Backup& backup = *reading.backup;
    expect(reading.kind == groupfile::LinkFileKind::ti85_backup, "a backup is read as one");
    expect(backup.section_count <= 3, "three sections at most");
    std::size_t next_section = groupfile::kFileHeaderLength + 11;
    for (std::size_t i = 0; i < backup.section_count; ++i) {
      const groupfile::BackupSection& section = backup.sections[i];
      expect(section.length_word_offset == next_section, "sections follow each other");
      expect(section.data.empty() || section.data.data() == bytes.data() + section.data_offset,
             "section data where it says");
      expect(section.data_offset + section.data.size() <= reading.data_section_end,
             "section within the data section");
      expect(section.data.size() <= section.length, "no more section than its length");
      next_section = section.data_offset + section.length;
    }
    for (const auto& fault : backup.faults)
      expect(fault.offset <= bytes.size(), "backup fault offset within the file");
    faults += backup.faults.size();
    vxinfo::write_backup(out, backup);
  }

  std::vector<groupfile::VariableEntry> entries;
  std::size_t next_offset = groupfile::kFileHeaderLength;
  const vxinfo::ListingColumns columns = vxinfo::listing_columns(bytes, reading);
  for (groupfile::EntryCursor cursor(bytes); auto entry = cursor.next();) {
    expect(!reading.backup, "a backup has no entries");
    expect(entries.empty() || entries.back().cut() == nullptr, "only the last entry is cut");
    expect(entry->number == entries.size() + 1, "entries counted");
    expect(entry->offset == next_offset, "entries follow each other");
    expect(entry->name_offset + entry->name.size() <= bytes.size(), "name within the file");
    expect(entry->name.empty() || entry->name.data() == bytes.data() + entry->name_offset,
           "name where it says");
    expect(
        entry->data.empty() || entry->data_offset + entry->data.size() <= reading.data_section_end,
        "data within the data section");
    if (entry->shell_program) {
      const auto& program = *entry->shell_program;
      expect(
          program.object.empty() || program.object.data() == bytes.data() + program.object_offset,
          "object where it says");
      expect(program.check_byte_offset < reading.data_section_end,
             "check byte within the data section");
      expect(program.title().size() <= program.object.size(), "title within the object");
    }
    for (const auto& fault : entry->faults)
      expect(fault.offset <= bytes.size(), "fault offset within the file");
    if (const groupfile::Fault* cut = entry->cut()) {
      expect(cut->offset == reading.data_section_end,
             "an entry is cut where the data section ends");
    }
    faults += entry->faults.size();
    next_offset = entry->data_offset + entry->data.size();
    vxinfo::write_variable(out, *entry, columns);
    if (entry->shell_program && entry->cut() == nullptr) {
      for (const auto shell : {runtime::CommandShell::posix, runtime::CommandShell::windows}) {
        vxinfo::write_extracted(out, "out/x.obj", *entry->shell_program, entry->name, shell);
      }
    }
    entries.push_back(*entry);
    expect(entries.size() <= bytes.size() / 8 + 1, "no more entries than bytes allow");
  }
  vxinfo::write_file_closing(out, reading);
  // The cursor given the reading's frame hands out the same entries.
  std::size_t same = 0;
  for (groupfile::EntryCursor cursor(bytes, reading); auto entry = cursor.next(); ++same) {
    expect(same < entries.size() && entry->offset == entries[same].offset &&
               entry->data.size() == entries[same].data.size() &&
               entry->faults.size() == entries[same].faults.size(),
           "both cursors agree");
  }
  expect(same == entries.size(), "both cursors hand out as many entries");
  expect(entries.size() == reading.variable_count, "variable count");
  expect(faults == reading.fault_count, "fault count");
  for (const auto& fault : reading.faults)
    expect(fault.offset <= bytes.size(), "frame fault offset within the file");
  out.flush();
  expect(sink.written > 0, "a report for every file");

  // Against the independent reader, where the file is one vxpack could
  // write, alone or padded as a transfer of the time padded it: 0x1A or
  // zero bytes to the end of a block of 128 bytes (or of several), or one
  // 0x1A. The file's own end is where its data-section length says.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  vxpack::testing::GroupFileReading independent = vxpack::testing::read_group_file(text);
  constexpr std::size_t kLengthAt = 53, kHeaderLength = 55, kChecksumLength = 2;
  if (!independent.problems.empty() && text.size() > kHeaderLength) {
    const std::size_t own_end =
        kHeaderLength + (bytes[kLengthAt] | bytes[kLengthAt + 1] << 8) + kChecksumLength;
    const std::string_view after = own_end < text.size() ? text.substr(own_end) : "";
    const bool padding_bytes =
        !after.empty() && after.find_first_not_of(std::string_view("\x1A\0", 2)) == after.npos;
    if (padding_bytes && (text.size() % 128 == 0 || after == "\x1A") &&
        vxpack::testing::read_group_file(text.substr(0, own_end)).problems.empty()) {
      independent = vxpack::testing::read_group_file(text.substr(0, own_end));
      expect(reading.padding.has_value(), "a vxpack file padded shows its padding");
    }
  }
  if (independent.problems.empty()) {
    expect(reading.kind == groupfile::LinkFileKind::ti85, "a vxpack file is a TI-85 file");
    expect(reading.faults.empty() && reading.closing_faults.empty(),
           "a vxpack file has a sound frame");
    expect(entries.size() == 1, "a vxpack file holds one variable");
    const auto& entry = entries.front();
    expect(only_name_length_faults(entry), "a vxpack file's variable is sound");
    expect(entry.shell_program.has_value(), "a vxpack file holds a shell program");
    const auto& program = *entry.shell_program;
    const auto& fields = independent.fields;
    expect(std::string_view(reinterpret_cast<const char*>(entry.name.data()), entry.name.size()) ==
               fields.name,
           "name");
    expect(program.flag_byte == fields.flag_byte, "flag byte");
    expect(program.title_length == fields.title_length, "title length");
    expect(std::string_view(reinterpret_cast<const char*>(program.object.data()),
                            program.object.size()) == fields.object,
           "object");
    expect(program.check_byte == fields.check_byte, "check byte");
    expect(reading.stored_checksum == fields.file_checksum, "file checksum");
  } else if (reading.kind == groupfile::LinkFileKind::ti85 && reading.faults.empty() &&
             reading.closing_faults.empty() && entries.size() == 1 && entries.front().is_string() &&
             entries.front().shell_program && only_name_length_faults(entries.front()) &&
             text.substr(0, vxpack::testing::kGroupFileStart.size()) ==
                 vxpack::testing::kGroupFileStart) {
    expect(false, "the reader finds sound what the independent reader does not");
  }
  return 0;
}
