// Fuzzes the link file reader and vxinfo's report with arbitrary bytes:
// every part the reader hands out must lie in the input, the counts must
// agree, and wherever the input is a file vxpack could write, as the
// tests' independent group file reader says, the reading must be sound and
// give the same name, flag byte, title, object and check byte; and where
// the reader finds such a file sound, so must the independent reader.
//
// Input: a first byte of repairs, then the file. Bit 0 of the first byte
// sets the data-section length to fit the file, bit 1 the file checksum,
// so that mutations of a sound file often stay one.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "groupfile/groupfile.h"
#include "groupfile/link_file_reader.h"
#include "runtime/output_buffer.h"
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
  if (file.size() < groupfile::kFileHeaderLength + groupfile::kFileChecksumLength) return file;
  const std::size_t end = file.size() - groupfile::kFileChecksumLength;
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

  std::vector<groupfile::VariableEntry> entries;
  std::size_t faults = reading.faults.size();
  std::size_t next_offset = groupfile::kFileHeaderLength;
  for (groupfile::EntryCursor cursor(bytes); auto entry = cursor.next();) {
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
    faults += entry->faults.size();
    next_offset = entry->data_offset + entry->data.size();
    vxinfo::write_variable(out, *entry);
    entries.push_back(*entry);
    expect(entries.size() <= bytes.size() / 8 + 1, "no more entries than bytes allow");
  }
  expect(entries.size() == reading.variable_count, "variable count");
  expect(faults == reading.fault_count, "fault count");
  for (const auto& fault : reading.faults)
    expect(fault.offset <= bytes.size(), "frame fault offset within the file");
  out.flush();
  expect(sink.written > 0, "a report for every file");

  // Against the independent reader, where the file is one vxpack could write.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const vxpack::testing::GroupFileReading independent = vxpack::testing::read_group_file(text);
  if (independent.problems.empty()) {
    expect(reading.kind == groupfile::LinkFileKind::ti85, "a vxpack file is a TI-85 file");
    expect(reading.faults.empty(), "a vxpack file has a sound frame");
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
             entries.size() == 1 && entries.front().is_string() && entries.front().shell_program &&
             only_name_length_faults(entries.front()) &&
             text.substr(0, vxpack::testing::kGroupFileStart.size()) ==
                 vxpack::testing::kGroupFileStart) {
    expect(false, "the reader finds sound what the independent reader does not");
  }
  return 0;
}
