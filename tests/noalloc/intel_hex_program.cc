// Decodes the Intel HEX file named by its argument as a run does, in
// blocks of 2048 bytes into a decoder in static storage, and writes the
// outcome on standard output: the image's size, or the fault's message.
// Exit status 0 for a sound text, 1 for a refused one, 2 when the file
// cannot be read.

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <string_view>

#include "intelhex/intel_hex.h"

namespace {

void write_text(std::string_view text) { (void)!::write(1, text.data(), text.size()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 2;
  static vxpack::intelhex::Decoder decoder(vxpack::intelhex::kMaxImageSize);
  std::uint8_t block[2048];
  for (;;) {
    const ssize_t count = ::read(fd, block, sizeof block);
    if (count < 0) return 2;
    if (count == 0) break;
    decoder.feed({block, static_cast<std::size_t>(count)});
  }
  ::close(fd);
  if (!decoder.finish()) {
    write_text(decoder.message());
    return 1;
  }
  char digits[16];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), decoder.image().size()).ptr;
  write_text({digits, static_cast<std::size_t>(end - digits)});
  write_text(" bytes");
  return 0;
}
