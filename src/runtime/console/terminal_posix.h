// The controlling terminal, while the console uses it: the one place that
// touches its mode. Its lifetime is the run's: taken once at start, when
// standard error is that terminal, and given back however the process ends.
//
// Runs on one terminal take turns: each holds a lock on the terminal's own
// device (through standard error, so runs on different terminals never wait
// for each other) from its first change to the terminal to its last, so no
// run saves another's passing mode as the one to give back, and each
// screen is whole. While it runs, the terminal does not echo (neither typed
// keys nor the terminal's own "^C" mix with the text); at the key wait it
// is raw, set from the mode found then and put back as soon as the key is
// read. Every change is made only while the process's group is the
// terminal's foreground group: a run in the background leaves the terminal
// to the program in front. A stop (Ctrl-Z) gives the mode back first; a
// continue in front takes it up again, from whatever mode the shell left.
#pragma once

#include <optional>

namespace vxpack::runtime {

class Terminal {
 public:
  // When standard error is this process's controlling terminal: opens it,
  // waits while another run holds it (a break or an end signal ends the
  // wait, and the program, at once), and takes it until the process ends.
  // nullopt when standard error is anything else: then the terminal, if
  // there is one, is never touched.
  static std::optional<Terminal> take();

  // The terminal, open for reading and writing.
  int fd() const { return fd_; }
  // Its size when it was taken, in columns and rows.
  int columns() const { return columns_; }
  int rows() const { return rows_; }

  // Raw mode for the key wait: keys come one by one, without echo, Ctrl-C
  // and Ctrl-Z among them. key_wait_ends() puts the mode back.
  void key_wait_begins();
  void key_wait_ends();
  // Drops keys typed and not yet read, where the terminal is ours to do so.
  void drop_typed_keys();
  // Whether the process's group is the terminal's foreground group.
  bool in_foreground() const;

 private:
  explicit Terminal(int fd);

  int fd_;
  int columns_ = 80;
  int rows_ = 25;
};

}  // namespace vxpack::runtime
