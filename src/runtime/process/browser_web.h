// What a page in the browser offers the program in place of a system: its
// files, held in memory, and the text of the two standard streams. The page
// gives them to each instance of the program's module (src/web/browser.js
// links these calls to it); the browser forms of the platform's jobs are
// made of them.
#pragma once

#include <cstddef>

extern "C" {

// A path is zero-terminated and its bytes are the file's name; the page
// knows no directories. A handle is 1 or more.

// What a call that fails answers, for the caller to turn into errno.
inline constexpr int kBrowserNoSuchFile = -1;
inline constexpr int kBrowserFileExists = -2;
inline constexpr int kBrowserBadHandle = -3;

// Opens the file at `path` for reading: a handle, or kBrowserNoSuchFile.
int vxpack_browser_open(const char* path);
// Makes an empty file at `path`, open for reading and writing, where none
// is: a handle, or kBrowserFileExists.
int vxpack_browser_create(const char* path);
// Whether a file stands at `path`: 1 or 0.
int vxpack_browser_exists(const char* path);
// Opens the page's standard input for reading: a handle. The page gives a
// run none, so it reads as empty, as the null device does.
int vxpack_browser_open_standard_input();

// Reads up to `length` bytes at the handle's position into `into` and moves
// on: the number read (0 at the end), or kBrowserBadHandle.
int vxpack_browser_read(int handle, unsigned char* into, std::size_t length);
// Writes `length` bytes at the handle's position, lengthening the file where
// needed: the number written, or kBrowserBadHandle.
int vxpack_browser_write(int handle, const unsigned char* from, std::size_t length);
// Byte counts are doubles: exact far beyond any file's size, and whole in
// the page's numbers. Each answers 0, or kBrowserBadHandle.
int vxpack_browser_seek(int handle, double offset);
int vxpack_browser_truncate(int handle, double length);
// The file's size in bytes, or kBrowserBadHandle.
double vxpack_browser_size(int handle);
int vxpack_browser_close(int handle);

// Moves the file at `from` to `to`: where a file stands at `to`, it is
// replaced if `replace` is 1, else kBrowserFileExists. 0, or
// kBrowserNoSuchFile when nothing is at `from`.
int vxpack_browser_rename(const char* from, const char* to, int replace);
// Removes the file at `path`, if there is one.
void vxpack_browser_remove(const char* path);

// Text written to standard output (stream 1) or standard error (2).
void vxpack_browser_write_stream(int stream, const char* text, std::size_t length);
}
