// The SDL driver's sound: one audio device, opened off the UI thread at start-up and again
// after it is lost, and the beep played on it without ever waiting on the sound server.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/diag.h"
#include "drivers/sdl/sdl_internal.h"
#include "drivers/sdl/tone.h"

namespace posix::sdl {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
// A small device period: the beep starts right after its shape appears.
constexpr int kPeriodFrames = 512;
// Silence queued when the device opens: the stream is running before the first beep, and a
// server that drops the start of a new stream drops only silence.
constexpr int kPrimeMs = 20;
// A device lost, or never had, is tried again at a beep no sooner than this after the last try.
constexpr auto kRetryEvery = std::chrono::seconds(1);
// A device that takes nothing for this long while beeps wait is given up and opened afresh.
constexpr auto kStallLimit = std::chrono::seconds(1);
// Beeps waiting beyond this on a device that does not take them are dropped, so that they
// do not all come at once when the server wakes.
constexpr int kBacklogMs = 200;
// How long the end of the program lets the last beep play, at most.
constexpr auto kDrainWait = std::chrono::milliseconds(100);
// What a server may still hold of a stream when SDL has handed it all over (PipeWire's
// PulseAudio side keeps the most), which a closing device drops.
constexpr auto kServerBuffer = std::chrono::milliseconds(80);
// How long the end of the program waits for the device to close.
constexpr auto kCloseWait = std::chrono::milliseconds(300);
// An open stream keeps the sound server, and this process, waking every period even in
// silence. After this long without a beep the device is closed; the next beep opens it again
// and plays as soon as it is open, within the beep's own time.
constexpr auto kQuietRest = std::chrono::seconds(5);

// The work of SDL's audio calls, all of which may wait on the sound server without limit,
// is done by one thread of ours at a time, never by the UI thread. The UI thread only queues
// samples on a device that is ready, which never waits on the server.
struct Sound {
    std::mutex lock;
    std::condition_variable done; // the audio thread finished a job
    std::condition_variable wake; // for the watch over the quiet: a device opened, the end
    bool busy = false;            // a job runs on the audio thread
    bool ending = false;          // the driver closes: no new job but the close
    bool driver_up = false;       // SDL's audio driver is initialised (audio thread's)
    SDL_AudioDeviceID device = 0; // open, whether ready or lost
    bool ready = false;           // the device plays what is queued
    int rate = 0;
    bool tried = false;
    Clock::time_point last_try{};
    bool resting = false;          // closed for the quiet, not lost: opened at the next beep
    bool watching = false;         // the watch over the quiet runs
    Clock::time_point last_beep{}; // or when the device was opened, if later
    bool said = false;             // the one line a run says about sound was decided
    std::string untold; // that line, for the UI thread to say: say() is not for other threads
    // What became of the bytes queued on the device: what it took is what was queued, less
    // what was dropped and what still waits. When it last took some.
    uint64_t queued = 0;
    uint64_t dropped = 0;
    uint64_t taken = 0;
    Clock::time_point took_at{};
};

// Never destroyed: a thread stuck in SDL at exit may still return to it.
Sound& sound() {
    static Sound* s = new Sound;
    return *s;
}

// ALSA's library prints its errors on standard error unless told otherwise, several lines
// for one missing device. SDL loads it at run time; so do we, only to silence it.
extern "C" void quiet_alsa_error(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    void* lib = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!lib) {
        return;
    }
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler"));
    if (set) {
        set(quiet_alsa_error);
    }
    // The library stays loaded, so the handler stays for SDL's use of it.
}

bool is_socket(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// PipeWire's socket, where its clients look for it.
bool pipewire_socket() {
    std::string name = env("PIPEWIRE_REMOTE");
    if (name.empty()) {
        name = "pipewire-0";
    }
    if (name[0] == '/') {
        return is_socket(name);
    }
    std::string dir = env("PIPEWIRE_RUNTIME_DIR");
    if (dir.empty()) {
        dir = env("XDG_RUNTIME_DIR");
    }
    return !dir.empty() && is_socket(dir + "/" + name);
}

// A PulseAudio server (or PipeWire's stand-in for it) to be had, or named by the user.
bool pulse_server() {
    if (!env("PULSE_SERVER").empty()) {
        return true;
    }
    const std::string dir = env("XDG_RUNTIME_DIR");
    return (!dir.empty() && is_socket(dir + "/pulse/native")) || is_socket("/run/pulse/native");
}

// On the audio thread: SDL's driver `name` (nullptr: the user's choice) and its default
// device. Returns the device, or 0 with the reason in *error.
SDL_AudioDeviceID open_on(const char* name, int* rate, std::string* error) {
    Sound& s = sound();
    if (SDL_AudioInit(name) != 0) {
        *error = SDL_GetError();
        return 0;
    }
    s.driver_up = true;
    // PipeWire may run for video alone, without an audio sink: then another server plays.
    if (name && std::string(name) == "pipewire" && SDL_GetNumAudioDevices(0) <= 0) {
        *error = "PipeWire has no audio output";
        SDL_AudioQuit();
        s.driver_up = false;
        return 0;
    }
    SDL_AudioSpec want{};
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = kPeriodFrames;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!device) {
        *error = SDL_GetError();
        SDL_AudioQuit();
        s.driver_up = false;
        return 0;
    }
    *rate = have.freq;
    const std::vector<int16_t> silence(static_cast<size_t>(have.freq) * kPrimeMs / 1000, 0);
    SDL_QueueAudio(device, silence.data(), static_cast<Uint32>(silence.size() * sizeof(int16_t)));
    SDL_PauseAudioDevice(device, 0);
    return device;
}

// On the audio thread: what was open is closed, SDL's driver ended.
void close_device() {
    Sound& s = sound();
    SDL_AudioDeviceID device;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        device = s.device;
        s.ready = false;
    }
    if (device) {
        SDL_CloseAudioDevice(device);
    }
    if (s.driver_up) {
        SDL_AudioQuit();
        s.driver_up = false;
    }
    std::lock_guard<std::mutex> hold(s.lock);
    s.device = 0;
}

// On the audio thread: the device opened afresh, on the server that plays here. Where
// PipeWire is the server, SDL's own backend for it; otherwise PulseAudio (or PipeWire's
// stand-in), then plain ALSA. A user's SDL_AUDIODRIVER is used as it is.
void open_device() {
    Sound& s = sound();
    close_device();
    quiet_alsa();
    std::string error; // the first backend's reason, the one of the server that is here
    int rate = 0;
    SDL_AudioDeviceID device = 0;
    auto attempt = [&](const char* name) {
        std::string why;
        device = open_on(name, &rate, &why);
        if (error.empty()) {
            error = why;
        }
    };
    if (!env("SDL_AUDIODRIVER").empty()) {
        attempt(nullptr);
    } else {
        const bool pipewire = pipewire_socket();
        if (pipewire) {
            attempt("pipewire");
        }
        for (const char* name : {"pulseaudio", "alsa"}) {
            if (!device) {
                attempt(name);
            }
        }
        if (!device && !pipewire && !pulse_server()) {
            error.clear(); // ALSA's complaint about its device is not the news
        }
    }
    std::lock_guard<std::mutex> hold(s.lock);
    s.device = device;
    s.rate = rate;
    s.ready = device != 0;
    s.queued = static_cast<uint64_t>(rate) * kPrimeMs / 1000 * sizeof(int16_t); // the silence
    s.dropped = s.taken = 0;
    s.took_at = Clock::now();
    s.resting = false;
    if (device) {
        s.last_beep = std::max(s.last_beep, s.took_at);
        s.wake.notify_all();
    }
    if (!device && !s.said) {
        // Said once a run, however often it is tried again.
        s.said = true;
        s.untold = error.empty() ? std::string("no sound server") : "no sound device: " + error;
    }
}

// Starts `job` on the audio thread, unless one runs. The caller holds the lock.
void start_job(Sound& s, std::function<void()> job) {
    s.busy = true;
    std::thread([job = std::move(job)] {
        // Signals are the UI thread's to take: a handler run here would leave the UI thread
        // going on meanwhile. The threads SDL and the sound server's library start from here
        // inherit the mask.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        job();
        Sound& s = sound();
        std::lock_guard<std::mutex> hold(s.lock);
        s.busy = false;
        s.done.notify_all();
        s.wake.notify_all();
    }).detach();
}

// Opens the device again if it is time to. The caller holds the lock.
void maybe_reopen(Sound& s, Clock::time_point now) {
    if (s.busy || s.ending || (s.tried && now - s.last_try < kRetryEvery)) {
        return;
    }
    s.tried = true;
    s.last_try = now;
    start_job(s, open_device);
}

// A thread of its own, for the program's lifetime: waits for a quiet of kQuietRest on an open
// device and has it closed. It sleeps without a deadline while no device is open, so a toy
// left alone wakes nobody.
void watch_quiet() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    Sound& s = sound();
    std::unique_lock<std::mutex> hold(s.lock);
    while (!s.ending) {
        if (!s.ready || s.busy) {
            s.wake.wait(hold);
            continue;
        }
        const Clock::time_point due = s.last_beep + kQuietRest;
        if (Clock::now() < due) {
            s.wake.wait_until(hold, due);
            continue;
        }
        s.ready = false;
        s.resting = true;
        start_job(s, close_device);
    }
    s.watching = false;
}

// On the UI thread: what the audio thread found to say. The caller holds the lock.
void tell(Sound& s) {
    if (!s.untold.empty()) {
        say(s.untold);
        s.untold.clear();
    }
}

// What the device took since it was last looked at. The caller holds the lock.
void look_at(Sound& s, SDL_AudioDeviceID device, Clock::time_point now) {
    const int64_t taken = static_cast<int64_t>(s.queued - s.dropped) -
                          static_cast<int64_t>(SDL_GetQueuedAudioSize(device));
    if (taken > static_cast<int64_t>(s.taken)) {
        s.taken = taken;
        s.took_at = now;
    }
}

} // namespace

void start_audio() {
    Sound& s = sound();
    std::lock_guard<std::mutex> hold(s.lock);
    s.ending = false;
    s.tried = false;
    maybe_reopen(s, Clock::now());
    if (!s.watching) {
        s.watching = true;
        std::thread(watch_quiet).detach();
    }
}

void tone(DWORD frequency, DWORD duration_ms) {
    flush_presents(); // the stroke's pixels are not held back for its beep
    const Clock::time_point now = Clock::now();
    const Clock::time_point end = now + std::chrono::milliseconds(duration_ms);
    Sound& s = sound();
    SDL_AudioDeviceID device = 0;
    int rate = 0;
    {
        std::unique_lock<std::mutex> hold(s.lock);
        tell(s);
        s.last_beep = now;
        if (!s.ready && s.resting && !s.ending) {
            // Closed for the quiet (or closing): opened again now, and the beep played once
            // it is open, if that is within the beep's time.
            s.done.wait_until(hold, end, [&] { return !s.busy; });
            if (!s.busy && !s.ready && !s.ending) {
                s.tried = true;
                s.last_try = now;
                start_job(s, open_device);
                s.done.wait_until(hold, end, [&] { return !s.busy; });
            }
        }
        if (s.ready) {
            look_at(s, s.device, now);
            // A server that went away leaves SDL's device stopped; one that took nothing of
            // what waits for a second is as good as gone. Either way the device is opened
            // again.
            const bool waiting = SDL_GetQueuedAudioSize(s.device) > 0;
            if (SDL_GetAudioDeviceStatus(s.device) == SDL_AUDIO_STOPPED ||
                (waiting && now - s.took_at >= kStallLimit)) {
                s.ready = false;
                s.tried = false;
            }
        }
        if (!s.ready) {
            maybe_reopen(s, now);
        }
        if (s.ready) {
            device = s.device;
            rate = s.rate;
        }
    }
    if (device) {
        const std::vector<int16_t> samples = synthesize_tone(frequency, duration_ms, rate);
        const Uint32 bytes = static_cast<Uint32>(samples.size() * sizeof(int16_t));
        if (!samples.empty() && SDL_QueueAudio(device, samples.data(), bytes) == 0) {
            {
                std::lock_guard<std::mutex> hold(s.lock);
                s.queued += bytes;
            }
            // The device plays on its own time; the beep lasts its length.
            std::this_thread::sleep_until(end);
            std::lock_guard<std::mutex> hold(s.lock);
            look_at(s, device, Clock::now());
            const Uint32 waiting = SDL_GetQueuedAudioSize(device);
            if (waiting > static_cast<uint64_t>(rate) * sizeof(int16_t) * kBacklogMs / 1000) {
                SDL_ClearQueuedAudio(device);
                s.dropped += waiting;
            }
            return;
        }
    }
    // Without a device the call still lasts the tone's length.
    std::this_thread::sleep_until(end);
}

bool close_audio() {
    Sound& s = sound();
    std::unique_lock<std::mutex> hold(s.lock);
    // The last beep is heard whole: what waits is let play, the device's own buffer too, as
    // long as the device takes it.
    if (s.ready) {
        const Clock::time_point limit = Clock::now() + kDrainWait;
        while (SDL_GetQueuedAudioSize(s.device) > 0 && Clock::now() < limit) {
            hold.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            hold.lock();
        }
        if (SDL_GetQueuedAudioSize(s.device) == 0) {
            hold.unlock();
            std::this_thread::sleep_for(kServerBuffer);
            hold.lock();
        }
    }
    s.ending = true;
    s.wake.notify_all();
    const Clock::time_point limit = Clock::now() + kCloseWait;
    // A job under way (the device opening) is let finish within the limit, then closed.
    const bool idle = s.done.wait_until(hold, limit, [&] { return !s.busy; });
    tell(s);
    if (!idle) {
        return false;
    }
    start_job(s, close_device);
    return s.done.wait_until(hold, limit, [&] { return !s.busy; });
}

} // namespace posix::sdl
