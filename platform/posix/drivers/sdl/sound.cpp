// The SDL driver's sound: one audio device, opened at the first tone, and the beep played on it.
#include <chrono>
#include <thread>
#include <vector>

#include "common/diag.h"
#include "drivers/sdl/sdl_internal.h"
#include "drivers/sdl/tone.h"

namespace posix::sdl {
namespace {

bool open_audio() {
    Desktop& d = desk();
    if (d.audio_tried) {
        return d.audio != 0;
    }
    d.audio_tried = true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        say(std::string("no sound: ") + SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512; // a small buffer: the beep starts right after its shape appears
    SDL_AudioSpec have{};
    d.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!d.audio) {
        say(std::string("no sound device: ") + SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    d.audio_rate = have.freq;
    SDL_PauseAudioDevice(d.audio, 0);
    return true;
}

} // namespace

void tone(DWORD frequency, DWORD duration_ms) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(duration_ms);
    Desktop& d = desk();
    if (open_audio()) {
        std::vector<int16_t> samples = synthesize_tone(frequency, duration_ms, d.audio_rate);
        if (!samples.empty() &&
            SDL_QueueAudio(d.audio, samples.data(),
                           static_cast<Uint32>(samples.size() * sizeof(int16_t))) == 0) {
            // Until the device has taken it all, with a margin in case it stalls.
            const Clock::time_point limit = end + std::chrono::milliseconds(250);
            while (SDL_GetQueuedAudioSize(d.audio) > 0 && Clock::now() < limit) {
                SDL_Delay(1);
            }
        }
    }
    // The call lasts the tone's length even without a sound device.
    std::this_thread::sleep_until(end);
}

void close_audio() {
    Desktop& d = desk();
    if (d.audio) {
        SDL_CloseAudioDevice(d.audio);
        d.audio = 0;
    }
}

} // namespace posix::sdl
