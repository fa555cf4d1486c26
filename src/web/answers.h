// How the module answers the page's questions (main.cc): through calls the
// page gives it (browser.js), as it gives the platform's.
#pragma once

#include <cstddef>

extern "C" {

// A text answer: its bytes, which need not be UTF-8.
void vxpack_browser_answer(const char* text, std::size_t length);

// One shell program of a link file: its variable's name (bytes from the
// file), the keywords that give its flag byte, and where vxinfo --extract
// writes its object (empty where its name cannot be a file name).
void vxpack_browser_shell_program(const unsigned char* name, std::size_t name_length,
                                  const char* keywords, std::size_t keywords_length,
                                  const char* object_path);
}
