// Writes the cases of the browser tests into a directory: for Pack, each
// case's object in a directory of its own as a run would find it, with the
// name and the keywords to give; for Check, link files of every kind. And
// manifest.json, which lists them. The browser test (browser_test.py) runs
// the page and the command line on each and compares what they give.
//   vxpack_web_cases DIRECTORY
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "libtifiles_writer.h"
#include "support/failure_cases.h"
#include "support/files.h"
#include "support/intel_hex_reference.h"
#include "support/objects.h"
#include "support/worked_examples.h"
#include "vxinfo/link_file_maker.h"
#include "vxinfo/run_cases.h"

namespace {

namespace fs = std::filesystem;
using namespace vxpack::testing;

// The page's four keywords, as its checkboxes name them.
const std::vector<std::string> kKeywords = {"vx", "lib", "start", "end"};

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      const char* digits = "0123456789abcdef";
      out += "\\u00";
      out += digits[byte >> 4];
      out += digits[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string json_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + json_string(texts[i]);
  return out + "]";
}

// The keywords of subset `number` (0 to 15) of the four.
std::vector<std::string> keyword_subset(unsigned number) {
  std::vector<std::string> chosen;
  for (std::size_t i = 0; i < kKeywords.size(); ++i) {
    if ((number >> i & 1) != 0) chosen.push_back(kKeywords[i]);
  }
  return chosen;
}

// Words that the page's checkboxes can give: the four keywords, each once.
bool checkable(const std::vector<std::string>& words) {
  std::set<std::string> seen;
  for (const std::string& word : words) {
    const bool keyword = std::find(kKeywords.begin(), kKeywords.end(), word) != kKeywords.end();
    if (!keyword || !seen.insert(word).second) return false;
  }
  return true;
}

class Manifest {
 public:
  explicit Manifest(fs::path root) : root_(std::move(root)) {}

  // A Pack case: `object` written at NAME.obj under its own directory.
  // `compared` lines of the page's text are held to the command line's
  // (0 for all); `command_line_name`, where the page's name cannot be a
  // command-line word, is what the command line is given instead;
  // `known_format`, what the page's warning says the object is ("a PNG
  // image"), where it warns.
  void pack(const std::string& label, const std::string& name,
            const std::vector<std::string>& keywords, const std::string& object,
            std::size_t compared = 0, const std::string& command_line_name = "",
            const std::string& known_format = "") {
    const std::string base = command_line_name.empty() ? name : command_line_name;
    const fs::path directory = fs::path("pack") / std::to_string(packs_.size());
    fs::create_directories((root_ / directory / (base + ".obj")).parent_path());
    write_file(root_ / directory / (base + ".obj"), object);
    pack_directory(label, name, keywords, directory, base + ".obj", compared, base, known_format);
  }

  void pack_directory(const std::string& label, const std::string& name,
                      const std::vector<std::string>& keywords, const fs::path& directory,
                      const std::string& object, std::size_t compared,
                      const std::string& command_line_name, const std::string& known_format = "") {
    packs_.push_back("{\"label\": " + json_string(label) + ", \"name\": " + json_string(name) +
                     ", \"command_line_name\": " + json_string(command_line_name) +
                     ", \"keywords\": " + json_list(keywords) + ", \"directory\": " +
                     json_string(directory.string()) + ", \"object\": " + json_string(object) +
                     ", \"compared_lines\": " + std::to_string(compared) +
                     ", \"known_format\": " + json_string(known_format) + "}");
  }

  fs::path next_pack_directory() const { return fs::path("pack") / std::to_string(packs_.size()); }
  const fs::path& root() const { return root_; }

  // A Check case: a link file of these bytes, under `file_name`.
  void check(const std::string& label, const std::string& file_name, const std::string& bytes,
             bool carried = false) {
    const fs::path file = fs::path("check") / std::to_string(checks_.size()) / file_name;
    fs::create_directories((root_ / file).parent_path());
    write_file(root_ / file, bytes);
    checks_.push_back("{\"label\": " + json_string(label) +
                      ", \"file\": " + json_string(file.string()) +
                      ", \"carried\": " + (carried ? "true" : "false") + "}");
  }

  void write() const {
    std::ofstream out(root_ / "manifest.json");
    out << "{\n\"pack\": [\n";
    for (std::size_t i = 0; i < packs_.size(); ++i) out << (i ? ",\n" : "") << packs_[i];
    out << "\n],\n\"check\": [\n";
    for (std::size_t i = 0; i < checks_.size(); ++i) out << (i ? ",\n" : "") << checks_[i];
    out << "\n]\n}\n";
  }

 private:
  fs::path root_;
  std::vector<std::string> packs_;
  std::vector<std::string> checks_;
};

std::string hex_text(const std::string& object, const EncodingStyle& style = {}) {
  return encode({reinterpret_cast<const std::uint8_t*>(object.data()), object.size()}, 0, style);
}

void add_packs(Manifest& manifest) {
  for (const WorkedExample& example : worked_examples()) {
    if (!checkable(example.keywords)) continue;
    manifest.pack("worked example " + example.label, example.name, example.keywords,
                  example.object);
    manifest.pack("worked example " + example.label + " as Intel HEX", example.name,
                  example.keywords, intel_hex_of(example.object));
  }

  // Objects of 1 byte to the largest a name allows, names of 1 and 8 bytes
  // (and one of letters that are more than a byte each), raw and as Intel
  // HEX in several styles, every set of the four keywords in turn.
  struct Size {
    std::string label;
    std::size_t bytes;
  };
  const std::vector<std::string> names = {"p", "eightnam", "caf\xC3\xA9"};
  unsigned keywords = 0;
  for (const std::string& name : names) {
    const std::size_t largest = 65521 - name.size();
    const std::vector<Size> sizes = {{"1 byte", 1},        {"300 bytes", 300},
                                     {"a block", 2048},    {"a block and a byte", 2049},
                                     {"5000 bytes", 5000}, {"the largest", largest}};
    for (const Size& size : sizes) {
      const std::string object = object_of_size(size.bytes, "Web");
      const std::string label = size.label + " named " + name;
      manifest.pack(label + " raw", name, keyword_subset(keywords++ % 16), object);
      manifest.pack(label + " as Intel HEX", name, keyword_subset(keywords++ % 16),
                    intel_hex_of(object));
    }
  }
  const std::string object = object_of_size(3000, "Styles");
  manifest.pack("Intel HEX with CR LF, small letters, records of 32 bytes", "styles",
                keyword_subset(keywords++ % 16),
                hex_text(object, {.record_length = 32, .crlf = true, .lower_case = true}));
  manifest.pack("Intel HEX written backwards with segment addresses", "styles",
                keyword_subset(keywords++ % 16),
                hex_text(object, {.backwards = true, .segment_addresses = true}));
  // Every set of the keywords once more, on one object.
  for (unsigned subset = 0; subset < 16; ++subset) {
    manifest.pack("keyword set " + std::to_string(subset), "keys", keyword_subset(subset),
                  make_object("Keys", 40));
  }

  // The refusals: every case of the failure table whose input is one object
  // file and that the run refuses, or stops at, for what the object holds.
  for (const FailureCase& failure : failure_cases()) {
    if (failure.posix_only || failure.unprivileged || failure.file_size_limit >= 0) continue;
    if (failure.exit_status != 65 && failure.exit_status != 100) continue;
    const fs::path directory = manifest.next_pack_directory();
    TempDir arranged;
    failure.arrange(arranged.path());
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(arranged.path())) {
      if (entry.is_regular_file()) {
        files.push_back(entry.path().lexically_relative(arranged.path()).string());
      }
    }
    if (files.size() != 1 || files[0] != failure.base_name + ".obj") continue;
    fs::create_directories(manifest.root() / directory);
    fs::copy(arranged.path(), manifest.root() / directory, fs::copy_options::recursive);
    manifest.pack_directory("refusal " + failure.label, failure.base_name, {}, directory, files[0],
                            0, failure.base_name);
  }
  // A variable's name of 0 bytes: a base name that ends in '/'. (An empty
  // field the page refuses itself: no command line gives vxpack an empty
  // word.)
  manifest.pack("refusal: nothing after the directory part", "sub/", {}, make_object("PROG", 10));
  manifest.pack("refusal: a name of 9 bytes with keywords", "ninebytes", {"vx", "end"},
                make_object("PROG", 10));
  // A directory part: the variable is the last component, and so is the
  // file the page offers, which no download puts in a directory.
  manifest.pack("a name with a directory part", "out/hello", {"vx"}, make_object("Hello", 30));
  manifest.pack("a name whose directory part holds markup", "<b>x</b>", {},
                make_object("Markup", 30));

  // Objects that are other kinds of file: packed as they are, with the
  // command line's note and the page's warning.
  const std::string png =
      from_hex("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52") + std::string(40, '\x11');
  manifest.pack("a PNG image as the object", "photo", {}, png, 0, "", "a PNG image");
  manifest.pack("a PNG image as the image of an Intel HEX text", "photo", {"vx"}, intel_hex_of(png),
                0, "", "a PNG image");
  manifest.pack("a link file as the object", "sound", {}, worked_examples()[0].file, 0, "",
                "a TI-85 link file");
  manifest.pack("a title that starts as a signature's letters", "title", {},
                make_object("**TI85", 40));
}

void add_checks(Manifest& manifest) {
  std::set<std::string> seen;
  for (const RunCase& run : run_cases()) {
    for (const auto& [name, bytes] : run.files) {
      if (name.find(".obj") != std::string::npos || !seen.insert(name).second) continue;
      manifest.check("from vxinfo's run cases: " + name, name, bytes, name == "sound.85g");
    }
  }
  for (const WorkedExample& example : worked_examples()) {
    manifest.check("worked example " + example.label, example.name + ".85g", example.file, true);
  }
  const std::string sound = worked_examples()[0].file;
  // Extractions that meet a file already there: the link file itself, and
  // the first of two programs of one name.
  manifest.check("a link file named as its program's object", "demo.obj", sound);
  const std::string twin = shell_program_data(make_object("Twin", 30), 0xFD);
  const std::string other = shell_program_data(make_object("Other", 40), 0x66);
  manifest.check("two programs of one name", "twins.85g",
                 make_link_file({{"twin", 0x0C, twin}, {"twin", 0x0C, other}}).bytes);
  // vxinfo writes only the second, sound one: its object is its own.
  std::string damaged_twin = twin;
  damaged_twin.back() = static_cast<char>(damaged_twin.back() ^ 1);
  manifest.check("a damaged program, then a sound one of its name", "damaged-twin.85g",
                 make_link_file({{"twin", 0x0C, damaged_twin}, {"twin", 0x0C, other}}).bytes);
  // The link file is the second program's object: that one is kept, not
  // taken for an object of the run.
  manifest.check("a link file named as its second program's object", "prog.obj",
                 make_link_file({{"a", 0x0C, twin}, {"prog", 0x0C, other}}).bytes);
  std::vector<MadeVariable> same_name;
  for (int i = 0; i < 99; ++i) {
    same_name.push_back({"a", 0x0C, shell_program_data(make_object("A", 10 + i), 0xFD)});
  }
  manifest.check("99 programs of one name", "same-name.85g", make_link_file(same_name).bytes);
  manifest.check("cut short at 60 bytes", "cut.85g", sound.substr(0, 60));
  manifest.check("empty", "empty.85g", "");
  manifest.check("checksum changed", "checksum.85g",
                 sound.substr(0, sound.size() - 1) + static_cast<char>(sound.back() ^ 1));
  manifest.check("padded with 0x1A to 128 bytes", "padded.85g",
                 sound + std::string(128 - sound.size(), '\x1A'));
  manifest.check("bytes after the file checksum", "trailing.85g", sound + "trailing");
  for (const std::string signature : {"**TI82**", "**TI83F*", "**TI89**", "**TIFL**", "**TI99**"}) {
    manifest.check("another calculator's: " + signature, "other.8xg", signature + sound.substr(8));
  }
  manifest.check("larger than any link file", "large.85g", sound + std::string(70000, '\0'));
  manifest.check("no variable", "none.85g", make_link_file({}).bytes);
  manifest.check("a shell program beside a string", "beside.85g",
                 make_link_file({{"prog", 0x0C, shell_program_data(make_object("Prog", 20), 0xFD)},
                                 {"Str1", 0x0C, length_word_data("HI")}})
                     .bytes,
                 true);
  // Shell programs of every kind in one file, for the programs' list.
  std::vector<MadeVariable> programs;
  const std::vector<std::uint8_t> flags = {0xFD, 0x66, 0xDD, 0xBD, 0x7D, 0x1D, 0x3D};
  for (std::size_t i = 0; i < flags.size(); ++i) {
    programs.push_back(
        {"prog" + std::to_string(i), 0x0C,
         shell_program_data(make_object("P" + std::to_string(i), 50 + i), flags[i])});
  }
  programs.push_back({"Str1", 0x0C, length_word_data("HELLO WORLD")});
  // Names a command must quote, or cannot carry.
  for (const std::string name : {"a b", "it's", "$HOME", "`id`"}) {
    programs.push_back({name, 0x0C, shell_program_data(make_object("Q", 20), 0xDD)});
  }
  manifest.check("shell programs of every flag byte", "programs.85g",
                 make_link_file(programs).bytes, true);

  // Files that nothing of this project wrote.
  TempDir written;
  std::vector<LibraryVariable> several = {
      {"x", 0x00, std::string("\x00\xFC\x00\x31\x41\x59\x26\x53\x58\x97", 10)},
      {"L1", 0x04, std::string("\x02\x00", 2) + std::string(20, '\x11')},
      {"Str1", 0x0C, length_word_data("HELLO WORLD")},
      {"prgm", 0x12, length_word_data("\x01\x02\x03")},
      {"shell", 0x0C, shell_program_data(make_object("Shell", 200), 0x5D)},
      {"library", 0x0C, shell_program_data(make_object("Lib", 90), 0x66)},
  };
  write_link_file_with_libtifiles(written / "several.85g", several, "written by libtifiles");
  manifest.check("several variables written by libtifiles", "several.85g",
                 read_file(written / "several.85g"), true);
  write_backup_with_libtifiles(written / "backup.85b");
  manifest.check("a backup written by libtifiles", "backup.85b", read_file(written / "backup.85b"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: vxpack_web_cases DIRECTORY\n";
    return 64;
  }
  const fs::path root = fs::absolute(argv[1]);
  fs::remove_all(root);
  fs::create_directories(root);
  Manifest manifest(root);
  add_packs(manifest);
  add_checks(manifest);
  manifest.write();
  return 0;
}
