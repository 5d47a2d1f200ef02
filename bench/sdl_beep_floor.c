// A bare SDL client that beeps on each key press, for sound_bench to time beside the toy: a
// full-screen window holding the keyboard, the audio device opened at start with SDL's own
// choice of backend (as a plain SDL program gets it) and the toy's format (48 kHz, 16-bit
// mono, 512-frame buffer), and on each key press the toy's 40 ms tone at 1 kHz (sine, 1.5 ms
// raised-cosine fades) queued at once. Escape ends it.
#include <SDL.h>
#include <math.h>
#include <stdio.h>

enum { kRate = 48000, kToneMs = 40 };

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) {
        fprintf(stderr, "sdl_beep_floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("beep floor", 0, 0, 640, 480,
                                          SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_SHOWN);
    SDL_AudioSpec want = {0}, have;
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(NULL, 0, &want, &have, 0);
    if (!window || !device) {
        fprintf(stderr, "sdl_beep_floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_PauseAudioDevice(device, 0);
    SDL_SetWindowKeyboardGrab(window, SDL_TRUE);
    static Sint16 tone[kRate * kToneMs / 1000];
    const int count = (int)(sizeof tone / sizeof tone[0]);
    const int fade = kRate * 15 / 10000;
    for (int i = 0; i < count; ++i) {
        const int edge = i < count - 1 - i ? i : count - 1 - i;
        const double gain = edge < fade ? 0.5 - 0.5 * cos(M_PI * edge / fade) : 1.0;
        tone[i] = (Sint16)lround(12000 * gain * sin(2 * M_PI * 1000.0 * i / kRate));
    }
    printf("%s\n", SDL_GetCurrentAudioDriver());
    fflush(stdout);
    SDL_Event e;
    while (SDL_WaitEvent(&e)) {
        if (e.type == SDL_KEYDOWN && !e.key.repeat) {
            if (e.key.keysym.sym == SDLK_ESCAPE) {
                break;
            }
            SDL_QueueAudio(device, tone, sizeof tone);
        } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            SDL_SetWindowKeyboardGrab(window, SDL_TRUE);
        } else if (e.type == SDL_QUIT) {
            break;
        }
    }
    SDL_CloseAudioDevice(device);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
