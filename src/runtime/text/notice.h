// The lines under the name and version that both programs' --version
// print: who holds the copyright, and the licence.
#pragma once

#define VXPACK_NOTICE_LINES                                                       \
  "Copyright (c) 2026-2027 the vxpack authors.\n"                                 \
  "Free software under the MIT License: use, copy, change and share it freely.\n" \
  "It comes with no warranty.\n"
