// What a user meets besides the program: the README, the man pages and
// the build presets; and what a maintainer meets first, HACKING.md's map.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/subprocess.h"

namespace vxpack::testing {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kSource = VXPACK_SOURCE_DIR;
const std::filesystem::path kManPage = kSource / "doc" / "vxpack.1";
const std::filesystem::path kManPages[] = {kManPage, kSource / "doc" / "vxinfo.1"};
const std::filesystem::path kReadme = kSource / "README.md";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A sample in the README: an indented "$ COMMAND" line and the lines under
// it, as indented, up to the first line that is not.
struct Sample {
  std::string command;
  std::vector<std::string> output;
};

std::vector<Sample> readme_samples() {
  std::vector<Sample> samples;
  const std::vector<std::string> lines = lines_of(read_file(kReadme));
  for (std::size_t at = 0; at < lines.size(); ++at) {
    const std::size_t indent = lines[at].find("$ ");
    if (indent == std::string::npos || indent < 4 || lines[at].find_first_not_of(' ') != indent) {
      continue;
    }
    Sample sample{lines[at].substr(indent + 2), {}};
    while (at + 1 < lines.size() && lines[at + 1].size() > indent &&
           lines[at + 1].find_first_not_of(' ') >= indent &&
           lines[at + 1].compare(indent, 2, "$ ") != 0) {
      sample.output.push_back(lines[++at].substr(indent));
    }
    samples.push_back(std::move(sample));
  }
  return samples;
}

// The README is read before anything else: what vxpack is, what it shows,
// and how to install it come first, and the whole stays a short read.
TEST(Readme, OpensWithWhatVxpackDoesItsOutputAndHowToInstallIt) {
  const std::vector<std::string> lines = lines_of(read_file(kReadme));
  EXPECT_LE(lines.size(), 250u) << "the rest belongs in the manual pages or HACKING.md";
  const std::vector<std::string> opening(lines.begin(),
                                         lines.begin() + std::min<std::size_t>(60, lines.size()));
  const auto line_of = [&](const std::string& text) {
    return std::find_if(opening.begin(), opening.end(),
                        [&](const std::string& line) { return line.find(text) != line.npos; });
  };
  const auto example = line_of("$ vxpack hello");
  ASSERT_NE(example, opening.end()) << "the first 60 lines show no `vxpack hello`";
  EXPECT_NE(line_of("## Install"), opening.end());
  EXPECT_NE(line_of("cmake --install"), opening.end());
  EXPECT_NE(line_of("dpkg -i"), opening.end());
  EXPECT_NE(line_of("win64.zip"), opening.end());
}

// The sample's command run in `dir`, standard output and standard error on
// one pipe as on a terminal, so that the report stands between the lines
// where it is written: its lines, a line end of CR LF taken as one.
std::vector<std::string> output_of(const std::string& command, const TempDir& dir) {
  std::vector<std::string> words;
  std::istringstream in(command);
  for (std::string word; in >> word;) words.push_back(word);
  const std::string program = words.front() == "vxinfo" ? vxinfo_binary() : vxpack_binary();
  words.front() = program;
  words.insert(words.begin(), {"-c", "exec \"$@\" 2>&1", "sh"});
  const RunResult result = run("/bin/sh", words, {.directory = dir.path()});
  std::vector<std::string> lines = lines_of(result.standard_output);
  for (std::string& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return lines;
}

// Each sample the README shows for these commands is what the program
// prints for them, line for line.
TEST(Readme, SamplesAreWhatTheProgramsPrint) {
  const std::string hello = read_file(kSource / "examples" / "hello.obj");
  const auto object = [](std::string name, std::string bytes) {
    return [=](const TempDir& dir) { write_file(dir / name, bytes); };
  };
  struct Case {
    std::string command;
    int occurrence;  // of that command among the README's samples, from 0
    std::function<void(const TempDir&)> arrange;
  };
  const Case cases[] = {
      {"vxpack hello", 0, object("hello.obj", hello)},
      {"vxinfo hello.85g", 0,
       [&](const TempDir& dir) {
         write_file(dir / "hello.obj", hello);
         ASSERT_EQ(run_vxpack({"hello"}, {.directory = dir.path()}).exit_status, 0);
       }},
      {"vxpack hello.obj", 0, object("hello.obj", hello)},
      {"vxpack greetings", 0, object("greetings.obj", hello)},
      {"vxpack hello", 1, object("hello.asm", "        org 0\n")},
      // The example without its title: its code first.
      {"vxpack hello", 2, object("hello.obj", hello.substr(hello.find('\0') + 1))},
      {"vxpack hello VX", 0, object("hello.obj", hello)},
  };
  const std::vector<Sample> samples = readme_samples();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " (sample " + std::to_string(c.occurrence) + ")");
    int seen = 0;
    const auto sample = std::find_if(samples.begin(), samples.end(), [&](const Sample& s) {
      return s.command == c.command && seen++ == c.occurrence;
    });
    ASSERT_NE(sample, samples.end()) << "the README has no such sample";
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(c.arrange(dir));
    EXPECT_EQ(output_of(c.command, dir), sample->output);
  }
}

TEST(ManPage, MandocFindsNothingToWarnAbout) {
  ASSERT_STRNE(VXPACK_MANDOC, "") << "mandoc is not installed (scripts/test installs it)";
  for (const auto& page : kManPages) {
    SCOPED_TRACE(page.filename().string());
    const RunResult lint = run(VXPACK_MANDOC, {"-Tlint", "-W", "warning", page.string()});
    EXPECT_EQ(lint.exit_status, 0);
    EXPECT_EQ(lint.standard_output + lint.standard_error, "");
  }
}

TEST(ManPage, ManFormatsItWithoutWarnings) {
  if (std::string(VXPACK_MAN).empty()) GTEST_SKIP() << "man or groff is not installed";
  for (const auto& page : kManPages) {
    SCOPED_TRACE(page.filename().string());
    const RunResult formatted =
        run(VXPACK_MAN, {"--warnings", "-l", page.string()},
            {.environment = {"MANWIDTH=80", "MANPAGER=cat", "PAGER=cat", "LC_ALL=C.UTF-8"}});
    EXPECT_EQ(formatted.exit_status, 0);
    EXPECT_EQ(formatted.standard_error, "");
    EXPECT_NE(formatted.standard_output.find("SYNOPSIS"), std::string::npos);
  }
}

// The maintainers' map and the test folders' own stories.
std::vector<std::filesystem::path> maintainer_documents() {
  std::vector<std::filesystem::path> documents = {kSource / "HACKING.md"};
  for (const auto& folder : std::filesystem::directory_iterator(kSource / "tests")) {
    if (std::filesystem::exists(folder.path() / "README.md")) {
      documents.push_back(folder.path() / "README.md");
    }
  }
  return documents;
}

// What a document names in backquotes, and the targets of its links.
std::vector<std::string> named_in(const std::string& text) {
  std::vector<std::string> names;
  for (std::size_t at = text.find('`'); at != std::string::npos;) {
    const std::size_t end = text.find('`', at + 1);
    if (end == std::string::npos) break;
    names.push_back(text.substr(at + 1, end - at - 1));
    at = text.find('`', end + 1);
  }
  for (std::size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
    const std::size_t end = text.find(')', at);
    if (end != std::string::npos) names.push_back(text.substr(at + 2, end - at - 2));
  }
  return names;
}

// Whether a name stands for a file or folder of this tree: a path with a
// slash, or a file name with one of the tree's own suffixes. Commands,
// system paths, build directories and names with placeholders are not.
bool names_a_tree_path(const std::string& name) {
  if (name.empty() || name.find_first_of(" $*?<>=|,()") != name.npos) return false;
  if (name[0] == '/' || name[0] == '~' || name[0] == '-' || name[0] == '_') return false;
  if (name.rfind("build", 0) == 0 || name.find("://") != name.npos) return false;
  for (const char* placeholder : {"NAME", "SYSTEM", "OTHER", "BUILD", "TARGET", "DIR", "PID"}) {
    if (name.find(placeholder) != name.npos) return false;
  }
  if (name.find('/') != name.npos) return true;
  if (name[0] == '.') return false;
  for (const char* suffix : {".cc", ".h", ".md", ".py", ".js", ".cmake", ".sh", ".bash", ".json",
                             ".txt", ".1", ".css", ".html", ".dict"}) {
    const std::string_view tail(suffix);
    if (name.size() > tail.size() &&
        name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
      return true;
    }
  }
  return false;
}

// The file names of the tree, build directories and git's own left out.
std::vector<std::string> file_names_in_tree() {
  std::vector<std::string> names;
  for (auto entry = std::filesystem::recursive_directory_iterator(kSource);
       entry != std::filesystem::recursive_directory_iterator(); ++entry) {
    const std::string name = entry->path().filename().string();
    if (entry.depth() == 0 && (name.rfind("build", 0) == 0 || name == ".git")) {
      entry.disable_recursion_pending();
      continue;
    }
    names.push_back(name);
  }
  return names;
}

// Every file or folder the map names is there: a path from the tree's
// root, from src/, src/runtime/, tests/ or the document's own folder, and
// a bare file name somewhere in the tree. A file moved or renamed without
// its map fails here.
TEST(Hacking, EveryFileItNamesIsInTheTree) {
  const std::vector<std::string> tree_names = file_names_in_tree();
  for (const std::filesystem::path& document : maintainer_documents()) {
    SCOPED_TRACE(document.lexically_relative(kSource).string());
    const std::filesystem::path bases[] = {kSource, kSource / "src", kSource / "src" / "runtime",
                                           kSource / "tests", document.parent_path()};
    int checked = 0;
    for (const std::string& name : named_in(read_file(document))) {
      if (!names_a_tree_path(name)) continue;
      ++checked;
      if (name.find('/') == name.npos) {
        EXPECT_NE(std::find(tree_names.begin(), tree_names.end(), name), tree_names.end())
            << name << " is nowhere in the tree";
        continue;
      }
      EXPECT_TRUE(
          std::any_of(std::begin(bases), std::end(bases),
                      [&](const auto& base) { return std::filesystem::exists(base / name); }))
          << name << " is not in the tree";
    }
    EXPECT_GT(checked, 0) << "no path found to check";
  }
}

// A preset that names a missing configure preset, or a file CMake cannot
// parse, fails here rather than on a user's first `cmake --preset`.
TEST(Presets, CMakeReadsTheOrdinarySanitizerAndReleaseBuilds) {
  for (const std::string kind : {"configure", "build", "test"}) {
    SCOPED_TRACE(kind + " presets");
    const RunResult listed = run(VXPACK_CMAKE, {"--list-presets=" + kind}, {.directory = kSource});
    ASSERT_EQ(listed.exit_status, 0) << listed.standard_error;
    for (const std::string name : {"default", "sanitize", "release"}) {
      EXPECT_NE(listed.standard_output.find('"' + name + '"'), std::string::npos)
          << name << " missing from:\n"
          << listed.standard_output;
    }
  }
}

}  // namespace
}  // namespace vxpack::testing
