// The page's module. Each instance is one process: the page makes one for
// each run of vxpack or vxinfo, with the program's name as argv[0], its
// words after it and its files in the page's memory, and reads the status,
// the streams and the files written. Beside the runs, a few questions the
// page asks of the same code, so that no rule of the programs is written
// again in the page.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "groupfile/groupfile.h"
#include "groupfile/link_file_reader.h"
#include "keywords/keywords.h"
#include "runtime/console/console.h"
#include "runtime/files/file_system.h"
#include "runtime/files/files.h"
#include "runtime/process/process.h"
#include "runtime/text/arguments.h"
#include "runtime/text/path.h"
#include "vxinfo/inspect.h"
#include "vxinfo/object_name.h"
#include "vxinfo/program.h"
#include "vxinfo/report.h"
#include "vxpack/program.h"
#include "web/answers.h"
#include "web/page_words.h"

namespace {

using namespace vxpack;

constexpr int kExitUnknownProgram = 64;

void answer(std::string_view text) { vxpack_browser_answer(text.data(), text.size()); }

// Text for the page, gathered and then answered in one piece.
class AnswerSink final : public runtime::TextSink {
 public:
  bool write_out(std::string_view text) override {
    answer(text);
    return true;
  }
};

// Room for the largest link file and one byte more, as vxinfo reads it.
// Room for the largest link file with its padding and one byte more, as
// vxinfo reads it.
using FileBuffer = std::array<std::uint8_t, groupfile::kReadLength>;

// The bytes of the page's file at `path`, as far as `buffer` holds them;
// nothing for a file that cannot be read.
std::optional<groupfile::Bytes> read_page_file(const char* path, FileBuffer& buffer) {
  runtime::File file(runtime::system_file_system());
  file.open_for_reading(path);
  std::size_t length = 0;
  while (file.pending_error() == runtime::kNoError && length < buffer.size()) {
    const std::size_t count = file.read_some(std::span(buffer).subspan(length));
    if (count == 0) break;
    length += count;
  }
  file.close();
  if (file.pending_error() != runtime::kNoError) return std::nullopt;
  return std::span<const std::uint8_t>(buffer).first(length);
}

}  // namespace

// The module has no heap (-sMALLOC=none): nothing is allocated, so no
// object is ever deleted. The deleting destructors of the classes with
// virtual ones name these all the same; they trap should one ever run.
void operator delete(void*) noexcept { __builtin_trap(); }
void operator delete(void*, std::size_t) noexcept { __builtin_trap(); }

int main(int argc, char** argv) {
  if (argc < 1) return kExitUnknownProgram;
  const std::string_view program = argv[0];
  const std::span<const char* const> words(argv + 1, static_cast<std::size_t>(argc - 1));
  if (program == "vxpack") {
    // The page's fields are the words, each taken whole: an empty name is
    // a name of 0 bytes, not a missing one.
    runtime::start_process();
    const auto arguments = runtime::Arguments::of_whole_words(words);
    runtime::end_program(
        run_program(arguments, runtime::open_console(), runtime::system_file_system()));
  }
  if (program == "vxinfo") {
    runtime::start_process(runtime::Interrupt::ends_program);
    runtime::end_program(vxinfo::run_vxinfo(words, runtime::system_file_system()));
  }
  return kExitUnknownProgram;
}

extern "C" {

// The flag byte that vxpack takes from these words as arguments 2 to 4.
EMSCRIPTEN_KEEPALIVE int vxpack_web_flag_byte(const char* second, const char* third,
                                              const char* fourth) {
  return keywords::read_flag_byte({second, third, fourth});
}

// What the name field's `name` is to vxpack (a web::NameProblem: 0 when it
// takes it); answers the page's line that says why and what to type.
EMSCRIPTEN_KEEPALIVE int vxpack_web_name_problem(const char* name) {
  const web::NameProblem problem = web::name_problem(name);
  AnswerSink sink;
  runtime::OutputBuffer out(sink);
  web::write_name_reason(out, name, problem);
  out.flush();
  return static_cast<int>(problem);
}

// Answers the name a file written at `path` is offered under: its last
// component, as no download keeps a directory.
EMSCRIPTEN_KEEPALIVE void vxpack_web_download_name(const char* path) {
  answer(runtime::last_component(path));
}

// Answers what the shell makes of the flag byte of these words as vxpack's
// arguments 2 to 4: "plain ZShell 4.0 program", "library", ...
EMSCRIPTEN_KEEPALIVE void vxpack_web_flag_meaning(const char* second, const char* third,
                                                  const char* fourth) {
  AnswerSink sink;
  runtime::OutputBuffer out(sink);
  vxinfo::write_flag_meaning(out, keywords::read_flag_byte({second, third, fourth}));
  out.flush();
}

// What the object packed into the group file at `path` is, where its first
// bytes say (the note vxpack writes after "Done."): a web::ObjectKind, and
// answers "a PNG image".
EMSCRIPTEN_KEEPALIVE int vxpack_web_packed_format(const char* path) {
  FileBuffer buffer;
  const auto bytes = read_page_file(path, buffer);
  if (!bytes) return static_cast<int>(web::ObjectKind::program);
  for (groupfile::EntryCursor cursor(*bytes); const auto entry = cursor.next();) {
    if (!entry->shell_program) continue;
    // As much of it as vxpack looks at.
    const groupfile::Bytes object = entry->shell_program->object;
    const std::size_t head = std::min(object.size(), groupfile::kMaxTitleLength + 1);
    AnswerSink sink;
    runtime::OutputBuffer out(sink);
    const web::ObjectKind kind = web::write_known_format(out, object.first(head));
    out.flush();
    return static_cast<int>(kind);
  }
  return static_cast<int>(web::ObjectKind::program);
}

// The verdict on the link file at `path` (a web::Verdict), and answers its
// line; -1 for a file that cannot be read.
EMSCRIPTEN_KEEPALIVE int vxpack_web_verdict(const char* path) {
  FileBuffer buffer;
  const auto bytes = read_page_file(path, buffer);
  if (!bytes) return -1;
  AnswerSink sink;
  runtime::OutputBuffer out(sink);
  const web::Verdict verdict = web::write_verdict(out, *bytes);
  out.flush();
  return static_cast<int>(verdict);
}

// Answers the path vxpack opens for `base_name`: its object file.
EMSCRIPTEN_KEEPALIVE void vxpack_web_object_file(const char* base_name) {
  runtime::Path path;
  if (path.assign(base_name, groupfile::kObjectSuffix)) answer(path.c_str());
}

// Tells each shell program of the link file at `path`, in order; nothing
// for a file that cannot be read. Its object is the file vxinfo -x writes
// for it, or vxinfo -x -f where `force` is not 0: NAME.obj, or where an
// earlier program that it writes took that name, NAME-2.obj and so on;
// none for a program it does not write.
EMSCRIPTEN_KEEPALIVE void vxpack_web_shell_programs(const char* path, int force) {
  FileBuffer buffer;
  const auto read = read_page_file(path, buffer);
  if (!read) return;
  groupfile::Bytes bytes = *read;
  // As vxinfo reads it: without the carriage returns of a text-mode
  // transfer.
  if (groupfile::find_text_mode_transfer(bytes, groupfile::read_link_file(bytes))) {
    bytes = groupfile::undo_text_mode_transfer(std::span(buffer).first(bytes.size()));
  }
  const groupfile::LinkFileReading reading = groupfile::read_link_file(bytes);
  // The objects of the programs before that vxinfo -x writes, by their
  // name and copy number: in the page's one directory, names are exact.
  struct Taken {
    groupfile::Bytes name;
    unsigned copy;
  };
  std::array<Taken, vxinfo::RunRecord::kCapacity> taken;
  std::size_t taken_count = 0;
  const auto path_of = [](groupfile::Bytes name, unsigned copy, runtime::Path& path) {
    return vxinfo::object_path("", name, path, vxinfo::copy_suffix(copy).view());
  };
  for (groupfile::EntryCursor cursor(bytes, reading); const auto entry = cursor.next();) {
    if (!entry->shell_program) continue;
    const std::string_view keywords = keywords::keywords_for(entry->shell_program->flag_byte);
    runtime::Path object;
    if (entry->cut() == nullptr && vxinfo::extracts(reading, *entry, force != 0)) {
      for (unsigned copy = 1; copy <= vxinfo::kMostCopies; ++copy) {
        if (!path_of(entry->name, copy, object)) break;
        const bool claimed =
            std::any_of(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(taken_count),
                        [&](const Taken& earlier) {
                          runtime::Path other;
                          return path_of(earlier.name, earlier.copy, other) &&
                                 std::string_view(other.c_str()) == object.c_str();
                        });
        if (claimed) {
          object = runtime::Path();
          continue;
        }
        if (taken_count < taken.size()) taken[taken_count++] = {entry->name, copy};
        break;
      }
    }
    vxpack_browser_shell_program(entry->name.data(), entry->name.size(), keywords.data(),
                                 keywords.size(), object.c_str());
  }
}
}
