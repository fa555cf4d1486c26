/*
 * Starts Windows programs for tests, captures what they print, and reads or drives the console the
 * test runs in. run builds a Child, whose constructor makes two pipes and the process; finish then
 * waits for the end and joins the threads that drain the pipes. A child with ConsoleUse::shared
 * uses the same console that TestConsole opens, so a test calls reset before the start and looks
 * at rows and cursor afterwards. TestConsole counts columns and rows from 1 within the window,
 * while the Windows calls count from 0 within the buffer.
 */
#include "windows/windows_harness.h"

#include <stdexcept>
#include <thread>

namespace vxpack::windows_testing {

namespace {

// Call this before any other Windows call that may set the last error, or the number reported is
// that later call's.
std::string last_error_text(const char* what) {
  return std::string(what) + " failed with Windows error " + std::to_string(GetLastError());
}

std::string directory_of_this_program() {
  char path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string text(path, length);
  return text.substr(0, text.find_last_of("\\/"));
}

// The handle must be inheritable, or its value in STARTUPINFOA would mean nothing inside the
// child.
HANDLE open_inherited(const char* name, DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                     nullptr);
}

}  // namespace

std::string program_path(const std::string& name) {
  return directory_of_this_program() + "\\" + name;
}

const std::string& vxpack_exe() {
  static const std::string path = program_path("vxpack.exe");
  return path;
}

const std::string& vxinfo_exe() {
  static const std::string path = program_path("vxinfo.exe");
  return path;
}

// The quotes matter because CreateProcessA gets no separate program name: it takes the first word
// of this line, and the path may hold blanks.
std::string program_command(const std::string& program, const std::string& arguments) {
  return "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
}

// An empty word still gives a pair of quotes, so it stays an argument of its own.
std::string quoted_words(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    // Backslashes are plain but before a quote, where each pair is one
    // backslash and an odd one makes the quote a plain character.
    line += '"';
    std::size_t backslashes = 0;
    for (const char c : word) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // The word a\"b has one backslash pending at its quote, so 2 * 1 + 1 = 3 are written before
      // it; in a\b the single one is written unchanged.
      line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
      line += c;
      backslashes = 0;
    }
    line.append(2 * backslashes, '\\');
    line += '"';
  }
  return line;
}

// One captured output stream: a pipe whose far end the child writes to,
// drained by a thread so that a full pipe never stops the child.
struct Child::Capture {
  HANDLE child_end = INVALID_HANDLE_VALUE;
  HANDLE our_end = INVALID_HANDLE_VALUE;
  // Written by the reader thread without a lock, so it may be read only after the join.
  std::string text;
  std::thread reader;

  Capture() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&our_end, &child_end, &inherit, 0)) {
      throw std::runtime_error(last_error_text("CreatePipe"));
    }
    // Only the writing end is for the child; our end must not be inherited with it.
    SetHandleInformation(our_end, HANDLE_FLAG_INHERIT, 0);
  }
  // Call this only after CreateProcessA, which needs child_end open to pass it on. Our copy must
  // then go, since ReadFile sees the end of the pipe only when the last writing handle is closed.
  void start_reading() {
    CloseHandle(child_end);
    child_end = INVALID_HANDLE_VALUE;
    reader = std::thread([this] {
      char chunk[4096];
      DWORD got = 0;
      while (ReadFile(our_end, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        text.append(chunk, got);
      }
    });
  }
  // The join comes first because the thread still uses our_end. It returns only when no process
  // holds the writing end, so the child must have ended by then.
  ~Capture() {
    if (reader.joinable()) reader.join();
    if (child_end != INVALID_HANDLE_VALUE) CloseHandle(child_end);
    if (our_end != INVALID_HANDLE_VALUE) CloseHandle(our_end);
  }
};

Child::Child(const std::string& command_line, const RunOptions& options)
    : timeout_(options.timeout) {
  output_ = new Capture;
  error_ = new Capture;
  const HANDLE input = open_inherited("NUL", GENERIC_READ);
  // Sending both streams to the console includes standard error, so one console handle serves for
  // either choice.
  const bool error_on_console =
      options.streams_on_console || options.standard_error == ErrorStream::console;
  const HANDLE console_output = error_on_console
                                    ? open_inherited("CONOUT$", GENERIC_READ | GENERIC_WRITE)
                                    : INVALID_HANDLE_VALUE;
  // With no reading end left, the child's writes fail. The reader thread's first ReadFile fails as
  // well, and the captured output stays empty.
  if (options.output_unread) {
    CloseHandle(output_->our_end);
    output_->our_end = INVALID_HANDLE_VALUE;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = options.streams_on_console ? console_output : output_->child_end;
  startup.hStdError = error_on_console ? console_output : error_->child_end;
  // CreateProcessA takes a buffer it may write to, so it gets a copy and command_line stays whole
  // for the error message.
  std::string writable = command_line;
  const DWORD flags = options.console == ConsoleUse::none ? DETACHED_PROCESS : 0;
  // Wine, under load, now and then fails a start with an internal error
  // that a second try does not meet.
  BOOL started = FALSE;
  // At most five tries with 200 ms between them, so 800 ms of sleep in the worst case; an error
  // other than the internal one ends the loop at once.
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) Sleep(200);
    started = CreateProcessA(nullptr, writable.data(), nullptr, nullptr, TRUE, flags, nullptr,
                             options.directory.empty() ? nullptr : options.directory.c_str(),
                             &startup, &process_);
    if (!started && GetLastError() != ERROR_INTERNAL_ERROR) break;
  }
  // Taken now, because the CloseHandle calls below may change the last error.
  const std::string failure = started ? "" : last_error_text("CreateProcess");
  CloseHandle(input);
  if (console_output != INVALID_HANDLE_VALUE) CloseHandle(console_output);
  output_->start_reading();
  error_->start_reading();
  if (!started) {
    // The destructor does not run for an object whose constructor throws, so the captures are
    // freed here.
    delete output_;
    delete error_;
    throw std::runtime_error(failure + " for: " + command_line);
  }
}

// The process must be gone before the captures are deleted, as their destructors wait for the
// pipes to end. TerminateProcess only asks for the end, hence the wait after it.
Child::~Child() {
  if (running()) {
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, INFINITE);
  }
  delete output_;
  delete error_;
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

bool Child::running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

namespace {

// Returning TRUE marks the event as handled and keeps the default handler from ending the test;
// other events still go on to that handler.
BOOL WINAPI ignore_console_control(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

}  // namespace

// The handler is installed once, at the first call, and stays for the rest of the test process. If
// that failed, nothing is sent, since the signal would end the test too.
bool Child::send_break() const {
  // The signal goes to every process on the console: the test lets it
  // pass. (Wine delivers no CTRL_BREAK_EVENT, nor one to a process group
  // of its own; the program treats both signals alike.)
  static const bool ignored = SetConsoleCtrlHandler(ignore_console_control, TRUE) != 0;
  return ignored && GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
}

// Call it once: a second join of the same thread throws. After a timeout the exit code is the 1
// given to TerminateProcess, so check timed_out first.
RunResult Child::finish() {
  RunResult result;
  const DWORD waited = WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeout_.count()));
  if (waited != WAIT_OBJECT_0) {
    result.timed_out = true;
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, INFINITE);
  }
  GetExitCodeProcess(process_.hProcess, &result.exit_code);
  // The pipes end once the child and anything it started are gone.
  output_->reader.join();
  error_->reader.join();
  result.standard_output = output_->text;
  result.standard_error = error_->text;
  return result;
}

RunResult run(const std::string& command_line, const RunOptions& options) {
  Child child(command_line, options);
  return child.finish();
}

// The condition is tried before the clock is read and once more after the deadline, so a success
// during the last 20 ms sleep still counts.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    Sleep(20);
  }
}

namespace {

// CONOUT$ and CONIN$ name the console itself, even when the test's own standard streams are
// redirected.
HANDLE open_console_handle(const char* name) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

CONSOLE_SCREEN_BUFFER_INFO buffer_info(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output, &info)) {
    throw std::runtime_error(last_error_text("GetConsoleScreenBufferInfo"));
  }
  return info;
}

}  // namespace

bool TestConsole::available() {
  const HANDLE output = open_console_handle("CONOUT$");
  if (output == INVALID_HANDLE_VALUE) return false;
  DWORD mode;
  // GetConsoleMode succeeds only on a console handle, which confirms what the open alone suggests.
  const bool console = GetConsoleMode(output, &mode) != 0;
  CloseHandle(output);
  return console;
}

TestConsole::TestConsole()
    : output_(open_console_handle("CONOUT$")), input_(open_console_handle("CONIN$")) {
  if (output_ == INVALID_HANDLE_VALUE || input_ == INVALID_HANDLE_VALUE) {
    throw std::runtime_error(last_error_text("opening the console"));
  }
  // reset and the destructor put these modes back, so a mode left behind by one child does not
  // reach the next test.
  GetConsoleMode(input_, &saved_input_mode_);
  GetConsoleMode(output_, &saved_output_mode_);
}

TestConsole::~TestConsole() {
  SetConsoleMode(input_, saved_input_mode_);
  SetConsoleMode(output_, saved_output_mode_);
  CloseHandle(input_);
  CloseHandle(output_);
}

void TestConsole::reset(int columns, int rows, WORD attributes, char fill) {
  const SHORT width = static_cast<SHORT>(columns), height = static_cast<SHORT>(rows);
  // The window must always fit in the buffer: shrink it first, then size
  // the buffer, then open the window to the whole buffer.
  SMALL_RECT corner{0, 0, 0, 0};
  SetConsoleWindowInfo(output_, TRUE, &corner);
  if (!SetConsoleScreenBufferSize(output_, COORD{width, height})) {
    throw std::runtime_error(last_error_text("SetConsoleScreenBufferSize"));
  }
  // The corners are inclusive: 160 x 25 gives right 159 and bottom 24.
  SMALL_RECT window{0, 0, static_cast<SHORT>(width - 1), static_cast<SHORT>(height - 1)};
  if (!SetConsoleWindowInfo(output_, TRUE, &window)) {
    throw std::runtime_error(last_error_text("SetConsoleWindowInfo"));
  }
  DWORD done = 0;
  const DWORD cells = static_cast<DWORD>(columns) * static_cast<DWORD>(rows);
  FillConsoleOutputCharacterA(output_, fill, cells, COORD{0, 0}, &done);
  FillConsoleOutputAttribute(output_, attributes, cells, COORD{0, 0}, &done);
  SetConsoleTextAttribute(output_, attributes);
  SetConsoleCursorPosition(output_, COORD{0, 0});
  SetConsoleMode(input_, saved_input_mode_);
  SetConsoleMode(output_, saved_output_mode_);
  // Drops keys left over from earlier, which the next child would otherwise read.
  FlushConsoleInputBuffer(input_);
}

std::string TestConsole::row(int row) const {
  const CONSOLE_SCREEN_BUFFER_INFO info = buffer_info(output_);
  const SHORT width = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
  std::string text(static_cast<std::size_t>(width), ' ');
  DWORD got = 0;
  ReadConsoleOutputCharacterA(
      output_, text.data(), static_cast<DWORD>(width),
      COORD{info.srWindow.Left, static_cast<SHORT>(info.srWindow.Top + row - 1)}, &got);
  // A failed read leaves got at 0 and gives an empty row. In a blank row find_last_not_of returns
  // npos, and npos + 1 wraps to 0, so everything is erased.
  text.resize(got);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::vector<std::string> TestConsole::rows() const {
  const CONSOLE_SCREEN_BUFFER_INFO info = buffer_info(output_);
  std::vector<std::string> all;
  // Top 0 and Bottom 24 make 25 rows; buffer rows outside the window are left out.
  for (int row = 1; row <= info.srWindow.Bottom - info.srWindow.Top + 1; ++row) {
    all.push_back(this->row(row));
  }
  return all;
}

WORD TestConsole::attributes_at(int column, int row) const {
  const CONSOLE_SCREEN_BUFFER_INFO info = buffer_info(output_);
  WORD attributes = 0;
  DWORD got = 0;
  ReadConsoleOutputAttribute(output_, &attributes, 1,
                             COORD{static_cast<SHORT>(info.srWindow.Left + column - 1),
                                   static_cast<SHORT>(info.srWindow.Top + row - 1)},
                             &got);
  return attributes;
}

// With the window at the buffer's origin, buffer position (0, 4) comes back as (1, 5).
std::pair<int, int> TestConsole::cursor() const {
  const CONSOLE_SCREEN_BUFFER_INFO info = buffer_info(output_);
  return {info.dwCursorPosition.X - info.srWindow.Left + 1,
          info.dwCursorPosition.Y - info.srWindow.Top + 1};
}

// Asks the console each time, so a change made by a child shows; 0 if the call fails.
DWORD TestConsole::input_mode() const {
  DWORD mode = 0;
  GetConsoleMode(input_, &mode);
  return mode;
}

DWORD TestConsole::output_mode() const {
  DWORD mode = 0;
  GetConsoleMode(output_, &mode);
  return mode;
}

std::vector<TestConsole::KeyEvent> TestConsole::press(WORD virtual_key, char character,
                                                      DWORD control_keys) {
  return {{true, virtual_key, character, control_keys},
          {false, virtual_key, character, control_keys}};
}

void TestConsole::put_keys(const std::vector<KeyEvent>& keys) {
  std::vector<INPUT_RECORD> events;
  for (const KeyEvent& key : keys) {
    INPUT_RECORD event{};
    event.EventType = KEY_EVENT;
    event.Event.KeyEvent.bKeyDown = key.down;
    event.Event.KeyEvent.wRepeatCount = 1;
    event.Event.KeyEvent.wVirtualKeyCode = key.virtual_key;
    // The scan code is derived from the virtual key, as callers give only the latter.
    event.Event.KeyEvent.wVirtualScanCode =
        static_cast<WORD>(MapVirtualKeyA(key.virtual_key, MAPVK_VK_TO_VSC));
    event.Event.KeyEvent.uChar.AsciiChar = key.character;
    event.Event.KeyEvent.dwControlKeyState = key.control_keys;
    events.push_back(event);
  }
  // All in one write: the program may change the input mode as soon as it
  // has its press, and the console treats each event by the mode in force
  // when it comes.
  DWORD written = 0;
  // A partial write counts as a failure, since a key could be left down without its release.
  if (!WriteConsoleInputA(input_, events.data(), static_cast<DWORD>(events.size()), &written) ||
      written != events.size()) {
    throw std::runtime_error(last_error_text("WriteConsoleInput"));
  }
}

std::vector<INPUT_RECORD> TestConsole::pending_input() const {
  DWORD count = 0;
  GetNumberOfConsoleInputEvents(input_, &count);
  std::vector<INPUT_RECORD> events(count);
  DWORD got = 0;
  if (count > 0) PeekConsoleInputA(input_, events.data(), count, &got);
  // Fewer events than counted may remain if a child took some in between.
  events.resize(got);
  return events;
}

BuildProgramsOnPath::BuildProgramsOnPath() {
  char path[32768];
  const DWORD length = GetEnvironmentVariableA("PATH", path, sizeof path);
  // A length of 0 means there is no value, and one not below the buffer size means it did not fit;
  // old_path_ then stays empty.
  if (length > 0 && length < sizeof path) old_path_ = path;
  const std::string directory = std::filesystem::path(vxpack_exe()).parent_path().string();
  // Children get this PATH because Child passes no environment of its own. The build's directory
  // stands first, so its programs win over others of the same name.
  SetEnvironmentVariableA("PATH", (directory + ";" + old_path_).c_str());
}

BuildProgramsOnPath::~BuildProgramsOnPath() { SetEnvironmentVariableA("PATH", old_path_.c_str()); }

}  // namespace vxpack::windows_testing
