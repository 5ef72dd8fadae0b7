; A 48 KB Konami-SCC cartridge (mapped: eight 8 KB blocks, 6 and 7 repeating 2 and 3) that
; reads the SCC back the way players detect it. It reports on the printer port (91h), one line
; per group: a name, then the bytes read at the listed addresses in hex, then idles:
;  "W"  9800h 9801h            the two waveform bytes written (55h, AAh)
;  "M"  9900h 9901h 9F00h 9F01h the same bytes through the window's mirrors
;  "X"  9802h                  the byte written at 9F02h, a mirror of 9802h (33h)
;  "C"  9860h 98A0h 98C0h      channel 4's byte and channel 5's two read windows (5Ah)
;  "R"  9880h 988Ah 988Fh 9890h 98E0h  frequency, level, enable, their mirror and the
;                               deformation register (all read FFh)
;  "P"  8000h                  the ROM below the window: block 3Fh & 7 = 7, a copy of block 3 (B3h)
;  "O"  8000h 9800h 9801h      window closed by block 2: the ROM again (B2h C2h C2h)
;  "N"  9800h 9F01h            window opened again (55h AAh)
        org 4000h
        db "AB"
        dw start
        ds 12, 0

start:
        di
        include "page2_slot.inc"

        ; The Konami SCC mapper's banks as at power-on (these stores also make the image
        ; guessed as that mapper).
        xor a
        ld (5000h),a
        inc a
        ld (7000h),a
        ld a,3
        ld (0B000h),a
        ld a,2
        ld (9000h),a

        ; Bank 3Fh in 9000h opens the SCC at 9800h.
        ld a,3Fh
        ld (9000h),a
        ld a,55h
        ld (9800h),a
        ld a,0AAh
        ld (9801h),a
        ld a,33h
        ld (9F02h),a
        ld a,5Ah
        ld (9860h),a

        ld hl,open_lines
        call print_lines

        ld a,2                  ; block 2: the ROM again
        ld (9000h),a
        ld hl,closed_lines
        call print_lines

        ld a,3Fh
        ld (9000h),a
        ld hl,reopened_lines
        call print_lines

idle:   jr idle

; HL: entries of a zero-terminated name, a count and that many addresses; a zero byte ends the
; table. Prints each entry as a line.
print_lines:
        ld a,(hl)
        or a
        ret z
pl_name:
        ld a,(hl)
        inc hl
        or a
        jr z,pl_count
        out (91h),a
        jr pl_name
pl_count:
        ld b,(hl)
        inc hl
pl_addr:
        ld e,(hl)
        inc hl
        ld d,(hl)
        inc hl
        ld a,' '
        out (91h),a
        ld a,(de)
        call hex
        djnz pl_addr
        ld a,0Ah
        out (91h),a
        jr print_lines

; A as two hex digits.
hex:    push af
        rrca
        rrca
        rrca
        rrca
        call nibble
        pop af
nibble: and 0Fh
        add a,90h
        daa
        adc a,40h
        daa
        out (91h),a
        ret

open_lines:
        db "W", 0, 2
        dw 9800h, 9801h
        db "M", 0, 4
        dw 9900h, 9901h, 9F00h, 9F01h
        db "X", 0, 1
        dw 9802h
        db "C", 0, 3
        dw 9860h, 98A0h, 98C0h
        db "R", 0, 5
        dw 9880h, 988Ah, 988Fh, 9890h, 98E0h
        db "P", 0, 1
        dw 8000h
        db 0
closed_lines:
        db "O", 0, 3
        dw 8000h, 9800h, 9801h
        db 0
reopened_lines:
        db "N", 0, 2
        dw 9800h, 9F01h
        db 0

        ds 8000h - $, 0FFh      ; block 2
        db 0B2h
        ds 9800h - $, 0FFh
        db 0C2h, 0C2h
        ds 0A000h - $, 0FFh     ; block 3
        db 0B3h
        ds 0FFFFh - $, 0FFh     ; up to the end of block 5
        db 0FFh
