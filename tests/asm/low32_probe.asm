; A 32 KB cartridge whose header is in its second half (file offset 4000h): it runs from
; 0000h-7FFFh, its first 16 KB at 0000h and the header's 16 KB at 4000h. From 4000h it shows its
; own slot in page 0 too, calls a routine of the first half, puts the BIOS back and idles,
; reporting on the printer port (91h):
;   "0000h: first half runs" from the first half, then "4000h: second half runs".
        org 0000h
        ds 10h, 0               ; no "AB" here: the header is the second half's
low_report:
        ld hl,low_text
        call report
        ret
low_text:
        db "0000h: first half runs", 0Ah, 0

        ds 4000h - $, 0FFh
        db "AB"
        dw start
        ds 12, 0

start:
        di                      ; page 0 is about to lose the BIOS's interrupt handler
        in a,(0A8h)
        ld b,a
        and 0Ch                 ; page 1's primary slot: this cartridge's
        rrca
        rrca
        ld c,a
        ld a,b
        and 0FCh
        or c
        out (0A8h),a            ; page 0 shows the cartridge as well
        call low_report
        ld a,b
        out (0A8h),a            ; the BIOS back in page 0
        ld hl,high_text
        call report
idle:   jr idle

; Prints the zero-ended text at HL on the printer port.
report:
        ld a,(hl)
        or a
        ret z
        out (91h),a
        inc hl
        jr report

high_text:
        db "4000h: second half runs", 0Ah, 0

        ds 8000h - $, 0FFh
