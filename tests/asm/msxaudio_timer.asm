; A 16 KB MSX-AUDIO timer cartridge; it reports on the printer port (91h) as three lines of two
; hex digits each, then idles:
;  "T1 xx": VDP frames counted while timer 1 (preset 0: 256 steps of 80 us) overflows 12 times
;           by polling its flag (about 12 * 20.6 ms / 16.7 ms = 14.8 at 60 Hz);
;  "T2 xx": the same for timer 2 (preset 0: 256 steps of 320 us, about 59.2 frames);
;  "IR xx": interrupts taken in mode 2 from timer 1 (unmasked, end-of-sample and buffer-ready
;           masked) while 30 frames pass (about 24.3), the VDP's own interrupt switched off.
        org 4000h
        db "AB"
        dw start
        ds 12, 0

irq_count equ 0C200h
vector    equ 0C0FFh            ; I = 0C0h; the bus gives 0FFh

start:
        di
        ld a,40h                ; VDP R1: display on, no frame interrupt
        out (99h),a
        ld a,81h
        out (99h),a

        ld d,02h                ; timer 1 preset 0
        ld e,0
        call write_reg
        ld d,03h                ; timer 2 preset 0
        call write_reg

        ld e,19h                ; timer 1 started, EOS and BUF_RDY masked
        ld b,40h                ; its flag
        call count_frames
        ld hl,text_t1
        call report
        ld e,1Ah                ; timer 2 started, EOS and BUF_RDY masked
        ld b,20h
        call count_frames
        ld hl,text_t2
        call report

        ; Interrupt mode 2 through a vector in RAM.
        ld hl,isr
        ld (vector),hl
        xor a
        ld (irq_count),a
        ld a,0C0h
        ld i,a
        im 2
        ld d,04h
        ld e,80h                ; clear the flags
        call write_reg
        ld e,19h                ; timer 1 started, unmasked
        call write_reg
        in a,(99h)              ; drop a stale frame flag
        ld c,30
        ei
irq_frames:
        call wait_frame
        dec c
        jr nz,irq_frames
        di
        ld e,18h                ; timers stopped
        call write_reg
        ld a,(irq_count)
        ld c,a
        ld hl,text_ir
        call report
idle:   jr idle

isr:
        push af
        ld a,(irq_count)
        inc a
        ld (irq_count),a
        ld a,04h
        out (0C0h),a
        ld a,80h                ; IRQ reset: the line goes up again
        out (0C1h),a
        pop af
        ei
        reti

; Register 4 = E (a start), then B = the flag to poll: C = frames seen during 12 overflows.
count_frames:
        ld d,04h
        push de
        ld e,80h
        call write_reg
        pop de
        call write_reg
        in a,(99h)              ; drop a stale frame flag
        ld c,0
        ld l,12
cf_wait:
        in a,(99h)              ; a frame flag seen: count it
        and 80h
        jr z,cf_flag
        inc c
cf_flag:
        in a,(0C0h)
        and b
        jr z,cf_wait
        push de
        ld e,80h                ; clear the flag, the timer runs on
        call write_reg
        pop de
        dec l
        jr nz,cf_wait
        ld e,18h                ; stop both
        call write_reg
        ret

wait_frame:
        in a,(99h)
        and 80h
        jr z,wait_frame
        ret

; Register D = E.
write_reg:
        ld a,d
        out (0C0h),a
        ld a,e
        out (0C1h),a
        ret

; The three-letter text at HL, then C as two hex digits and a line feed.
report:
        ld b,3
rp_text:
        ld a,(hl)
        out (91h),a
        inc hl
        djnz rp_text
        ld a,c
        rrca
        rrca
        rrca
        rrca
        call hex_digit
        ld a,c
        call hex_digit
        ld a,0Ah
        out (91h),a
        ret

        include "printer.inc"

text_t1: db "T1 "
text_t2: db "T2 "
text_ir: db "IR "

        ds 8000h - $, 0FFh
