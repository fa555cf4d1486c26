; hello: a small ZShell program for the TI-85.
; It clears the screen, prints two lines and waits for a key, then returns
; to the shell.
;
;   z80asm -o hello.obj hello.asm     assemble (Debian package z80asm)
;   vxpack hello                      pack hello.obj into hello.85g
;
; The object file starts with the program's title, ended by a zero byte: the
; shell lists the program under it and starts the code right after it.
;
; The shell loads a program wherever it finds room, so the code holds no
; absolute address of its own: jumps are relative, and the one address it
; needs (the text) is the load address, which the shell keeps in
; PROGRAM_ADDR, plus the text's offset in this file.
;
; The addresses and routine numbers below are the ones this example assumes
; for ZShell 4 on the TI-85. Check them against your shell's documentation
; before you run the program on a calculator.

ROM_CALL_GATE:  equ 0x8C09      ; call it with the routine's number in the byte after the call
PROGRAM_ADDR:   equ 0x8C3C      ; word: where the shell loaded this program
CURSOR_ROW:     equ 0x800C      ; byte: text row, 0 to 7
CURSOR_COL:     equ 0x800D      ; byte: text column, 0 to 20
GET_KEY:        equ 0x5371      ; ROM: A := scan code of a pressed key, 0 when none

PUT_STRING:     equ 0x38        ; routine: print the zero-terminated text at HL
CLEAR_LCD:      equ 0x3A        ; routine: blank the screen

rom_call: macro routine
        call ROM_CALL_GATE
        defb routine
        endm

; Prints the text at `offset` bytes into this program. A macro rather than a
; subroutine: a call to a label would be an absolute address.
print_text: macro offset
        ld hl, (PROGRAM_ADDR)
        ld de, offset
        add hl, de
        rom_call PUT_STRING
        endm

        org 0

title:
        defm "Hello", 0

start:
        rom_call CLEAR_LCD

        ld hl, 0x0302           ; L: row 2, H: column 3
        ld (CURSOR_ROW), hl     ; sets CURSOR_ROW and CURSOR_COL at once
        print_text greeting

        ld hl, 0x0404           ; row 4, column 4
        ld (CURSOR_ROW), hl
        print_text prompt

wait_for_key:
        call GET_KEY
        or a
        jr z, wait_for_key
        ret                     ; back to the shell

greeting:
        defm "Packed by vxpack", 0
prompt:
        defm "Press a key", 0
