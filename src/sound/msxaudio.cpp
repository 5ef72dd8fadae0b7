#include "sound/msxaudio.h"

// The model is still to come: no chip is created, so nothing reaches it.
MsxAudioChip* msxaudio_create(int, uint32_t, uint32_t, int) { return nullptr; }
void msxaudio_reset_state(MsxAudioChip*) {}
void msxaudio_destroy(MsxAudioChip*) {}
uint8_t msxaudio_port_write(MsxAudioChip*, int, uint8_t) { return 0; }
uint8_t msxaudio_port_read(MsxAudioChip*, int) { return 0xFF; }
int16_t msxaudio_render_sample(MsxAudioChip*) { return 0; }
