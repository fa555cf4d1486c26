/*
 * Builds the table of worked group files on the first call and returns the same one from then on.
 */
#include "support/worked_examples.h"

#include "support/group_file.h"
#include "support/objects.h"

namespace vxpack::testing {

const std::vector<WorkedExample>& worked_examples() {
  static const std::vector<WorkedExample> examples = [] {
    const std::string start(kGroupFileStart);
    // In the first file the data bytes before the string content add up to 0x01D9; with FD, 02,
    // the content 48 69 00 C9 and 7C the sum is 0x04CE, which stands at the end as CE 04.
    return std::vector<WorkedExample>{
        {"demo",
         "demo",
         from_hex("48 69 00 C9"),
         {},
         0xFD,
         0x01D9,
         start + from_hex("16 00  08 00  0A 00  0C  04  64 65 6D 6F  0A 00  08 00"
                          "  00  FD  02  48 69 00 C9  7C  CE 04")},
        {"demo as a library",
         "demo",
         from_hex("48 69 00 C9"),
         {"lib"},
         0x66,
         0x01D9,
         start + from_hex("16 00  08 00  0A 00  0C  04  64 65 6D 6F  0A 00  08 00"
                          "  00  66  02  48 69 00 C9  7C  37 04")},
        {"single zero byte",
         "demo",
         from_hex("00"),
         {},
         0xFD,
         0x01D0,
         start + from_hex("13 00  08 00  07 00  0C  04  64 65 6D 6F  07 00  05 00"
                          "  00  FD  00  00  00  CD 02")},
    };
  }();
  return examples;
}

}  // namespace vxpack::testing
