; hello: the example program of hello.asm, written for SDCC's assembler,
; whose linker writes Intel HEX. vxpack packs that as it packs the raw
; object z80asm makes of hello.asm, into the same hello.85g:
;
;   mkdir -p sdcc && cd sdcc             a directory of its own: examples/
;                                        holds the raw hello.obj
;   sdasz80 -o hello.rel ../hello.s      assemble (Debian package sdcc)
;   sdldz80 -i hello.ihx hello.rel       link to Intel HEX, code at 0x0000
;   mv hello.ihx hello.obj
;   vxpack hello                         pack hello.obj into hello.85g
;
; The code holds no address of its own, so it is the same bytes wherever
; the linker puts it (sdldz80 -b _CODE=0x9D95 ...). hello.asm says what it
; does and which of its addresses to check before running it.

	.module	hello

ROM_CALL_GATE	= 0x8C09	; call it with the routine's number in the byte after the call
PROGRAM_ADDR	= 0x8C3C	; word: where the shell loaded this program
CURSOR_ROW	= 0x800C	; byte: text row; CURSOR_COL follows it
GET_KEY		= 0x5371	; ROM: A := scan code of a pressed key, 0 when none

PUT_STRING	= 0x38		; routine: print the zero-terminated text at HL
CLEAR_LCD	= 0x3A		; routine: blank the screen

	.macro	rom_call routine
	call	ROM_CALL_GATE
	.db	routine
	.endm

	; Prints the text at `offset` bytes into this program.
	.macro	print_text offset
	ld	hl, (PROGRAM_ADDR)
	ld	de, #offset
	add	hl, de
	rom_call PUT_STRING
	.endm

	.area	_CODE

title:
	.asciz	"Hello"

start:
	rom_call CLEAR_LCD

	ld	hl, #0x0302		; L: row 2, H: column 3
	ld	(CURSOR_ROW), hl
	print_text greeting-title

	ld	hl, #0x0404		; row 4, column 4
	ld	(CURSOR_ROW), hl
	print_text prompt-title

wait_for_key:
	call	GET_KEY
	or	a
	jr	z, wait_for_key
	ret				; back to the shell

greeting:
	.asciz	"Packed by vxpack"
prompt:
	.asciz	"Press a key"
