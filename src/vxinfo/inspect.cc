#include "vxinfo/inspect.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "groupfile/link_file_reader.h"
#include "runtime/files/files.h"
#include "runtime/process/command_line.h"
#include "runtime/process/error_codes.h"
#include "vxinfo/object_name.h"
#include "vxinfo/report.h"

namespace vxpack::vxinfo {

namespace {

using groupfile::Bytes;
using runtime::OutputBuffer;

// An error message on standard error, after the report so far: on a
// terminal each message then stands under what it is about.
class ErrorMessage {
 public:
  explicit ErrorMessage(Streams& streams) : errors_(streams.errors) {
    streams.report.flush();
    errors_.write("vxinfo: ");
  }
  ~ErrorMessage() {
    errors_.write('\n');
    errors_.flush();
  }
  ErrorMessage(const ErrorMessage&) = delete;
  ErrorMessage& operator=(const ErrorMessage&) = delete;

  OutputBuffer& out() { return errors_; }

 private:
  OutputBuffer& errors_;
};

void write_why(OutputBuffer& out, int system_error) {
  // A write that moved nothing has no error number of its own.
  out.write(system_error != 0 ? runtime::describe_target_refusal(system_error)
                              : std::string_view("the disk took no more bytes"));
}

// "FILE: variable "NAME" not extracted: "
void begin_skip(OutputBuffer& out, const char* file_path, Bytes name) {
  write_file_name(out, file_path);
  out.write(": variable \"");
  write_escaped(out, name);
  out.write("\" not extracted: ");
}

// Whether the variable's bytes are in doubt. A name longer than the TI-85
// takes is a fault of the file, not of the program in it.
bool damaged(const groupfile::VariableEntry& entry) {
  return std::any_of(entry.faults.begin(), entry.faults.end(), [](const groupfile::Fault& fault) {
    return fault.kind != groupfile::FaultKind::name_length;
  });
}

// Makes --directory, its last component only, where it is not there yet;
// where that fails, says why once, and every program then says it cannot
// be written there.
void make_directory_once(const ExtractSettings& settings, runtime::FileSystem& file_system,
                         Streams& streams, RunRecord& record) {
  if (settings.directory.empty() || record.directory_ready) return;
  record.directory_ready = true;
  runtime::Path directory;
  if (!directory.assign(settings.directory, "")) return;
  const int error = file_system.make_directory(directory.c_str());
  if (error == 0 || error == EEXIST) return;
  ErrorMessage message(streams);
  write_file_name(message.out(), settings.directory);
  message.out().write(": cannot make the directory: ");
  write_why(message.out(), error);
}

// The path of the object of `name`: NAME.obj, or where that holds an object
// this run wrote, NAME-2.obj and so on; the copy number (1 for NAME.obj),
// or 0 where each holds one.
unsigned choose_object_path(const ExtractSettings& settings, groupfile::Bytes name,
                            runtime::FileSystem& file_system, const RunRecord& record,
                            runtime::Path& path, runtime::Path& taken) {
  for (unsigned copy = 1; copy <= kMostCopies; ++copy) {
    const CopySuffix suffix = copy_suffix(copy);
    if (!object_path(settings.directory, name, path, suffix.view())) return 0;
    if (copy == 1) taken = path;
    runtime::FileIdentity found;
    if (file_system.identify(path.c_str(), found) != 0 || !record.wrote(found)) return copy;
  }
  return 0;
}

int extract_program(const char* file_path, const groupfile::LinkFileReading& reading,
                    const groupfile::VariableEntry& entry, const ExtractSettings& settings,
                    runtime::FileSystem& file_system, Streams& streams, RunRecord& record) {
  if (const std::string_view reason = unsafe_name_reason(entry.name); !reason.empty()) {
    ErrorMessage message(streams);
    begin_skip(message.out(), file_path, entry.name);
    message.out().write("its name cannot be a file name, ");
    message.out().write(reason);
    return kExitFaulty;
  }
  if (damaged(entry) && !settings.force) {
    ErrorMessage message(streams);
    begin_skip(message.out(), file_path, entry.name);
    message.out().write("it is damaged (--force extracts it all the same)");
    return kExitFaulty;
  }
  // What follows the checksum may be the rest of a file that was not
  // meant to end there.
  if (reading.closing_faults.has(groupfile::FaultKind::bytes_after_checksum) && !settings.force) {
    ErrorMessage message(streams);
    begin_skip(message.out(), file_path, entry.name);
    message.out().write("the file has bytes after its checksum (--force extracts it all the same)");
    return kExitFaulty;
  }
  make_directory_once(settings, file_system, streams, record);
  runtime::Path path;
  if (!object_path(settings.directory, entry.name, path)) {
    ErrorMessage message(streams);
    begin_skip(message.out(), file_path, entry.name);
    message.out().write(runtime::describe_system_error(ENAMETOOLONG));
    return kExitCannotWrite;
  }
  if (record.full()) {
    ErrorMessage message(streams);
    begin_skip(message.out(), file_path, entry.name);
    message.out().write("this run has written ");
    message.out().write_decimal(RunRecord::kCapacity);
    message.out().write(" objects, the most one run keeps apart (extract the rest in another)");
    return kExitCannotWrite;
  }
  runtime::Path taken;
  const unsigned copy = choose_object_path(settings, entry.name, file_system, record, path, taken);
  if (copy == 0) {
    ErrorMessage message(streams);
    begin_skip(message.out(), file_path, entry.name);
    write_object_path(message.out(), taken.c_str(), entry.name);
    message.out().write(" and the next ");
    message.out().write_decimal(kMostCopies - 1);
    message.out().write(" names of its kind hold objects written before");
    return kExitCannotWrite;
  }

  // Complete or not at all: a new file beside the target, put in place
  // once it is whole.
  runtime::File object(file_system);
  object.create_replacement(
      path.c_str(), settings.force ? runtime::ExistingFile::replace : runtime::ExistingFile::keep);
  if (object.pending_error() == runtime::kNoError) object.write_all(entry.shell_program->object);
  if (object.pending_error() == runtime::kNoError) object.close();
  if (object.pending_error() == runtime::kNoError) object.commit_replacement();
  if (object.pending_error() != runtime::kNoError) {
    const int system_error = object.pending_system_error();
    const runtime::Undoing undoing = object.discard_replacement();
    {
      ErrorMessage message(streams);
      write_object_path(message.out(), path.c_str(), entry.name, copy_suffix(copy).view());
      if (system_error == EEXIST) {
        message.out().write(" exists, not overwritten (--force replaces it)");
      } else if (object.replacement_committed()) {
        // Only the flush of the directory after the rename failed.
        message.out().write(": written, but not known to be on the disk: ");
        write_why(message.out(), system_error);
      } else {
        message.out().write(": cannot write: ");
        write_why(message.out(), system_error);
      }
    }
    if (undoing == runtime::Undoing::complete) return kExitCannotWrite;
    ErrorMessage message(streams);
    message.out().write(runtime::undo_failure_notice());
    return runtime::status_after(undoing, kExitCannotWrite);
  }
  runtime::FileIdentity written;
  if (file_system.identify(path.c_str(), written) == 0) record.add(written);
  write_extracted(streams.report, path.c_str(), *entry.shell_program, entry.name,
                  runtime::command_shell(), copy, taken.c_str());
  return kExitSound;
}

// Reads the whole file, or the buffer's worth of a larger one; the length
// read, or nullopt after a message.
std::optional<std::size_t> read_whole(const char* path, const char* shown,
                                      const ExtractSettings& settings,
                                      runtime::FileSystem& file_system, Streams& streams,
                                      std::span<std::uint8_t> buffer) {
  // "FILE: cannot open: no such file or directory"
  const auto refuse = [&](std::string_view what, int system_error) {
    ErrorMessage message(streams);
    write_file_name(message.out(), shown);
    message.out().write(what);
    write_why(message.out(), system_error);
    return std::nullopt;
  };
  runtime::File file(file_system);
  if (path != kStandardInputName) {
    file.open_stream_for_reading(path);
  } else if (settings.input_closed) {
    return refuse(": cannot open: ", EBADF);
  } else {
    file.open_standard_input();
  }
  if (file.pending_error() != runtime::kNoError) {
    return refuse(": cannot open: ", file.pending_system_error());
  }
  std::size_t length = 0;
  while (length < buffer.size()) {
    const std::size_t count = file.read_some(buffer.subspan(length));
    length += count;
    // The size found at the open is the usual end: no read to find it.
    if (count == 0 || length == file.size()) break;
  }
  file.close();
  if (file.pending_error() != runtime::kNoError) {
    return refuse(": cannot read: ", file.pending_system_error());
  }
  return length;
}

}  // namespace

bool extracts(const groupfile::LinkFileReading& reading, const groupfile::VariableEntry& entry,
              bool force) {
  if (!unsafe_name_reason(entry.name).empty()) return false;
  return force || (!damaged(entry) &&
                   !reading.closing_faults.has(groupfile::FaultKind::bytes_after_checksum));
}

bool RunRecord::wrote(const runtime::FileIdentity& file) const {
  return std::any_of(written_.begin(), written_.begin() + static_cast<std::ptrdiff_t>(count_),
                     [&](const runtime::FileIdentity& written) { return written.same_file(file); });
}

int inspect_file(const char* path, const ExtractSettings& settings,
                 runtime::FileSystem& file_system, Streams& streams, std::span<std::uint8_t> buffer,
                 RunRecord& record) {
  // The file as the report and the messages name it.
  const char* const shown = path != kStandardInputName ? path : kStandardInputShown;
  const auto length = read_whole(path, shown, settings, file_system, streams, buffer);
  if (!length) return kExitCannotRead;
  Bytes bytes = buffer.first(*length);

  groupfile::LinkFileReading reading = groupfile::read_link_file(bytes);
  // A text-mode transfer put a carriage return before each line feed: the
  // file is read, and its programs extracted, as it was before.
  if (const auto transfer = groupfile::find_text_mode_transfer(bytes, reading)) {
    bytes = groupfile::undo_text_mode_transfer(buffer.first(*length));
    reading = groupfile::read_restored_link_file(bytes, *transfer);
  }
  write_file_heading(streams.report, shown, reading);
  int status = reading.sound() ? kExitSound : kExitFaulty;
  if (reading.backup) {
    write_backup(streams.report, *reading.backup);
    if (settings.extract) {
      ErrorMessage message(streams);
      write_file_name(message.out(), shown);
      message.out().write(": nothing extracted: a backup holds no shell program to extract");
    }
  }
  const ListingColumns columns = listing_columns(bytes, reading);
  for (groupfile::EntryCursor cursor(bytes, reading); const auto entry = cursor.next();) {
    write_variable(streams.report, *entry, columns);
    if (settings.extract && entry->shell_program && entry->cut() == nullptr) {
      status = std::max(
          status, extract_program(shown, reading, *entry, settings, file_system, streams, record));
    }
  }
  write_file_closing(streams.report, reading);
  return status;
}

}  // namespace vxpack::vxinfo
