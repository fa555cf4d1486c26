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
#include <span>
#include <string_view>

#include "groupfile/groupfile.h"
#include "groupfile/link_file_reader.h"
#include "keywords/keywords.h"
#include "runtime/arguments.h"
#include "runtime/console.h"
#include "runtime/file_system.h"
#include "runtime/files.h"
#include "runtime/path.h"
#include "runtime/process.h"
#include "vxinfo/inspect.h"
#include "vxinfo/object_name.h"
#include "vxinfo/program.h"
#include "vxinfo/report.h"
#include "vxpack/program.h"
#include "web/answers.h"

namespace {

using namespace vxpack;

constexpr int kExitUnknownProgram = 64;

void answer(std::string_view text) { vxpack_browser_answer(text.data(), text.size()); }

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

// Whether vxpack takes `base_name`'s variable name: 1 or 0.
EMSCRIPTEN_KEEPALIVE int vxpack_web_name_fits(const char* base_name) {
  return groupfile::variable_name_fits(runtime::last_component(base_name).size()) ? 1 : 0;
}

// Answers the path vxpack opens for `base_name`: its object file.
EMSCRIPTEN_KEEPALIVE void vxpack_web_object_file(const char* base_name) {
  runtime::Path path;
  if (path.assign(base_name, groupfile::kObjectSuffix)) answer(path.c_str());
}

// Tells each shell program of the link file at `path`, in order; nothing
// for a file that cannot be read. Its object is the file vxinfo -x writes
// for it: NAME.obj, or where an earlier program that it writes took that
// name, NAME-2.obj and so on; none for a program it does not write.
EMSCRIPTEN_KEEPALIVE void vxpack_web_shell_programs(const char* path) {
  runtime::File file(runtime::system_file_system());
  file.open_for_reading(path);
  // Room for the largest link file with its padding and one byte more, as
  // vxinfo reads it.
  std::array<std::uint8_t, groupfile::kReadLength> buffer;
  std::size_t length = 0;
  while (file.pending_error() == runtime::kNoError && length < buffer.size()) {
    const std::size_t count = file.read_some(std::span(buffer).subspan(length));
    if (count == 0) break;
    length += count;
  }
  file.close();
  if (file.pending_error() != runtime::kNoError) return;

  groupfile::Bytes bytes = std::span(buffer).first(length);
  // As vxinfo reads it: without the carriage returns of a text-mode
  // transfer.
  if (groupfile::find_text_mode_transfer(bytes, groupfile::read_link_file(bytes))) {
    bytes = groupfile::undo_text_mode_transfer(std::span(buffer).first(length));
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
    if (entry->cut() == nullptr && vxinfo::extracts(reading, *entry, false)) {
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
