// PortAudio initialisation and the streams both sound devices use.
#include <alsa/asoundlib.h>
#include <pa_linux_alsa.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/Wake.h"
#include "platform/linux/PortAudioSystem.h"

namespace platform::pa {

namespace {

std::mutex gUseLock;
int gUsers = 0;

void DropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// Runs f with stderr pointed at /dev/null. While PortAudio probes its back ends,
// JACK prints its "cannot connect" lines straight to stderr, and there is no hook
// to silence it without linking JACK ourselves.
template <typename F>
auto WithStderrSilenced(F f) {
    std::fflush(stderr);
    int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && devnull >= 0) dup2(devnull, STDERR_FILENO);
    auto result = f();
    std::fflush(stderr);
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    if (devnull >= 0) close(devnull);
    return result;
}

}  // namespace

unsigned long PeriodFrames(bool input, int rate) {
    // A whole 4096-sample buffer (at 11025 Hz, as long in time at any other
    // rate) for capture, which holds eight of them; a quarter of one for
    // playback, whose two buffers must never be taken in one gulp by a host
    // that catches up with two periods at once.
    const long long samples = input ? 4096 : 1024;
    return static_cast<unsigned long>((samples * rate + 11025 / 2) / 11025);
}

bool PortAudioUse::Acquire() {
    if (held_) return true;
    std::lock_guard<std::mutex> lock(gUseLock);
    if (gUsers == 0) {
        // A sound program must not start a JACK server as a side effect of looking.
        setenv("JACK_NO_START_SERVER", "1", 0);
        // ALSA reports every card and plugin it cannot open; the warning box
        // about the device is what the user needs, not these.
        snd_lib_error_set_handler(&DropAlsaMessage);
        if (WithStderrSilenced([] { return Pa_Initialize(); }) != paNoError) return false;
    }
    ++gUsers;
    held_ = true;
    return true;
}

void PortAudioUse::Release() {
    if (!held_) return;
    held_ = false;
    std::lock_guard<std::mutex> lock(gUseLock);
    if (--gUsers == 0) WithStderrSilenced([] { return Pa_Terminate(); });
}

namespace {

// The stream parameters of a format; `alsa` carries a device string.
bool Parameters(const StreamFormat& f, PaStreamParameters& p, PaAlsaStreamInfo& alsa) {
    p = PaStreamParameters{};
    p.channelCount = f.channels;
    p.sampleFormat = paInt16;
    // The buffers last 371 ms, so latency is of no concern here; a host buffer of
    // two periods (below) rides out scheduling hiccups that ALSA's default 35 ms
    // would turn into lost or missing samples.
    const double kMinLatency = 2.0 * PeriodFrames(f.input, f.rate) / f.rate;
    p.suggestedLatency = kMinLatency;
    if (f.alsaName.empty()) {
        p.device = f.input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
        if (p.device == paNoDevice) return false;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(p.device);
        if (!info) return false;
        p.suggestedLatency =
            std::max(kMinLatency, f.input ? info->defaultHighInputLatency : info->defaultHighOutputLatency);
    } else {
        PaAlsa_InitializeStreamInfo(&alsa);
        alsa.deviceString = f.alsaName.c_str();
        p.device = paUseHostApiSpecificDeviceSpecification;
        p.hostApiSpecificStreamInfo = &alsa;
    }
    return true;
}

bool Supported(const StreamFormat& f) {
    PaStreamParameters p;
    PaAlsaStreamInfo alsa;
    if (!Parameters(f, p, alsa)) return false;
    return WithStderrSilenced([&] {
               return Pa_IsFormatSupported(f.input ? &p : nullptr, f.input ? nullptr : &p, f.rate);
           }) == paFormatIsSupported;
}

}  // namespace

bool ChooseFormat(StreamFormat& format, int wanted, int forcedRate) {
    PortAudioUse use;
    if (!use.Acquire()) return false;
    std::vector<int> rates;
    if (forcedRate > 0) {
        rates = {forcedRate};
    } else {
        rates = {wanted};
        if (format.alsaName.empty()) {
            PaDeviceIndex d = format.input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
            if (const PaDeviceInfo* info = d != paNoDevice ? Pa_GetDeviceInfo(d) : nullptr)
                rates.push_back(static_cast<int>(info->defaultSampleRate));
        }
        rates.insert(rates.end(), {48000, 44100, 96000, 22050, 32000, 16000, 8000});
    }
    for (int channels : {1, 2})
        for (int rate : rates) {
            StreamFormat f = format;
            f.rate = rate;
            f.channels = channels;
            if (Supported(f)) {
                format = f;
                return true;
            }
        }
    return false;
}

bool Stream::Open(const StreamFormat& format, StreamClient* client) {
    if (stream_ || !use_.Acquire()) return false;
    PaStreamParameters p;
    PaAlsaStreamInfo alsa;
    if (!Parameters(format, p, alsa)) return false;
    const bool input = format.input;
    client_ = client;
    // A device that cannot be opened is reported by the caller's warning box;
    // PortAudio's own trace of the failure would only clutter stderr.
    PaError e = WithStderrSilenced([&] {
        // The program's buffers are 4096 samples (371 ms at 11025 Hz): the host
        // moves whole buffers or quarters of one, so it wakes a few times a
        // second instead of polling every few milliseconds.
        return Pa_OpenStream(&stream_, input ? &p : nullptr, input ? nullptr : &p, format.rate,
                             PeriodFrames(input, format.rate), paNoFlag, &Stream::Callback, this);
    });
    if (e != paNoError) {
        stream_ = nullptr;
        return false;
    }
    Pa_SetStreamFinishedCallback(stream_, &Stream::Finished);
    running_ = false;
    pendingFailure_ = false;
    return true;
}

void Stream::Start() {
    if (!stream_ || running_) return;
    // A stream the host ended on its own is not "stopped" for PortAudio yet.
    if (Pa_IsStreamStopped(stream_) == 0) {
        halting_ = true;
        Pa_AbortStream(stream_);
    }
    halting_ = false;
    finished_ = false;
    if (WithStderrSilenced([this] { return Pa_StartStream(stream_); }) != paNoError) {
        pendingFailure_ = true;
        return;
    }
    running_ = true;
}

void Stream::Halt() {
    if (!stream_) return;
    halting_ = true;
    // Abort, not stop: stopping waits for the pending host buffers to drain.
    if (Pa_IsStreamStopped(stream_) == 0) Pa_AbortStream(stream_);
    running_ = false;
}

void Stream::Close() {
    if (!stream_) return;
    Halt();
    Pa_CloseStream(stream_);
    stream_ = nullptr;
    pendingFailure_ = false;
}

bool Stream::TakeFailure() {
    if (pendingFailure_) {
        pendingFailure_ = false;
        return true;
    }
    if (!stream_ || !running_) return false;
    if (!finished_.load(std::memory_order_acquire) && Pa_IsStreamActive(stream_) == 1) return false;
    running_ = false;  // reported once; the next Start tries again
    return true;
}

int Stream::Callback(const void* in, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
                     PaStreamCallbackFlags, void* self) {
    static_cast<Stream*>(self)->client_->Process(static_cast<const int16_t*>(in), static_cast<int16_t*>(out),
                                                 frames);
    return paContinue;
}

void Stream::Finished(void* self) {
    auto* s = static_cast<Stream*>(self);
    if (s->halting_.load(std::memory_order_acquire)) return;
    s->finished_.store(true, std::memory_order_release);
    platform::WakeUserInterface();  // the window notices the failure without polling
}

}  // namespace platform::pa
