; A 64 KB ASCII16 cartridge (four 16 KB banks, bank 0 at 4000h at the start) that the mapper
; guess takes for a Konami SCC one: besides its two ASCII16 register stores (6000h, 7000h) its
; code stores twice to 5000h, which the ASCII16 mapper ignores, so KONAMI5 scores 4 against
; ASCII16's 3. With its slot in page 2 as well, it selects bank 3 at 8000h with 3 stored to 7000h
; and reports on the printer port (91h) what 8000h then shows, then idles. Each 8 KB block from
; the third on holds its name at 10h:
;   ASCII/16kB:  "8000h: block 6" (bank 3 is blocks 6 and 7);
;   KONAMI5/8kB: "8000h: block 2" (its 7000h register switches 6000h; 8000h keeps block 2).
; The file starts at 0000h for the assembler (64 KB fill its whole address space), so every
; absolute address in bank 0 adds BASE, where the bank runs.
BASE    equ 4000h

        org 0000h
        db "AB"
        dw start + BASE
        ds 12, 0

start:
        di
        include "page2_slot.inc"
        xor a
        ld (6000h),a            ; bank 0 at 4000h, as it is
        ld (5000h),a            ; nothing on ASCII16
        ld (5000h),a
        ld a,3
        ld (7000h),a            ; bank 3 at 8000h
        ld hl,text + BASE
        call report + BASE
        ld hl,8010h
        call report + BASE
        ld a,0Ah
        out (91h),a
idle:   jr idle

; Prints the zero-ended text at HL on the printer port.
report:
        ld a,(hl)
        or a
        ret z
        out (91h),a
        inc hl
        jr report

text:   db "8000h: ", 0

        ds 4010h - $, 0FFh
        db "block 2", 0
        ds 6010h - $, 0FFh
        db "block 3", 0
        ds 8010h - $, 0FFh
        db "block 4", 0
        ds 0A010h - $, 0FFh
        db "block 5", 0
        ds 0C010h - $, 0FFh
        db "block 6", 0
        ds 0E010h - $, 0FFh
        db "block 7", 0
        ds 10000h - $, 0FFh
