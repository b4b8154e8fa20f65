// Device lists from libpulse and PortAudio, and the ALSA name a choice opens.
#include "platform/linux/AudioDevices.h"

#include <portaudio.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

#include "platform/Warning.h"
#include "platform/linux/PortAudioSystem.h"

namespace platform {

namespace {

constexpr const char* kPulse = "pulse:";
constexpr const char* kAlsa = "alsa:";

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

struct PulseQuery {
    bool input = false;
    bool done = false;
    std::vector<AudioDeviceEntry> entries;
};

template <typename Info>
void AddEntry(PulseQuery* q, const Info* info, int eol) {
    if (eol) {
        q->done = true;
        return;
    }
    if (!info || !info->name) return;
    const char* card = info->proplist ? pa_proplist_gets(info->proplist, "alsa.card") : nullptr;
    q->entries.push_back(
        {std::string(kPulse) + info->name, info->description ? info->description : info->name, card ? card : ""});
}

void OnSource(pa_context*, const pa_source_info* info, int eol, void* q) {
    AddEntry(static_cast<PulseQuery*>(q), info, eol);
}
void OnSink(pa_context*, const pa_sink_info* info, int eol, void* q) {
    AddEntry(static_cast<PulseQuery*>(q), info, eol);
}

// Runs the main loop until `ready` holds or two seconds have passed: a server
// that hangs must not hang the program's start.
template <typename F>
bool RunUntil(pa_mainloop* loop, F ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!ready()) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (pa_mainloop_prepare(loop, int(left.count())) < 0 || pa_mainloop_poll(loop) < 0 ||
            pa_mainloop_dispatch(loop) < 0)
            return false;
    }
    return true;
}

// The part of a PortAudio ALSA device name that ALSA opens: "hw:1,0" out of
// "USB Audio CODEC: - (hw:1,0)"; plugin devices ("pulse", "dmix") go by their name.
std::string AlsaName(const std::string& paName) {
    const size_t open = paName.rfind("(hw:");
    if (open != std::string::npos && paName.back() == ')') return paName.substr(open + 1, paName.size() - open - 2);
    return paName;
}

// "hw:1,0", "plughw:CARD=Device,DEV=0": the name says the card. Names without
// one ("default", "pulse", "dmix") are not tied to a card.
std::string CardOfAlsaName(const std::string& name) { return name.find(':') != std::string::npos ? name : ""; }

// A name handed to ALSA inside a device string must not be able to change the
// string's meaning; the sound server's names keep to these characters.
bool PlainName(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("._-+", c))) return false;
    return true;
}

}  // namespace

std::optional<std::vector<AudioDeviceEntry>> ListPulseDevices(bool input) {
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return std::nullopt;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Tamblin");
    std::optional<std::vector<AudioDeviceEntry>> result;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
        bool connected = RunUntil(loop, [&] {
            state = pa_context_get_state(context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (connected && state == PA_CONTEXT_READY) {
            PulseQuery query;
            query.input = input;
            pa_operation* op = input ? pa_context_get_source_info_list(context, &OnSource, &query)
                                     : pa_context_get_sink_info_list(context, &OnSink, &query);
            if (op) {
                if (RunUntil(loop, [&] { return query.done || pa_operation_get_state(op) != PA_OPERATION_RUNNING; }) &&
                    query.done)
                    result = std::move(query.entries);
                pa_operation_unref(op);
            }
        }
        pa_context_disconnect(context);
    }
    if (context) pa_context_unref(context);
    pa_mainloop_free(loop);
    return result;
}

std::vector<AudioDeviceEntry> ListAlsaDevices(bool input) {
    std::vector<AudioDeviceEntry> list;
    pa::PortAudioUse use;
    if (!use.Acquire()) return list;
    const PaHostApiIndex alsa = Pa_HostApiTypeIdToHostApiIndex(paALSA);
    for (PaDeviceIndex i = 0, n = Pa_GetDeviceCount(); i < n; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info || info->hostApi != alsa || (input ? info->maxInputChannels : info->maxOutputChannels) < 1) continue;
        const std::string name = AlsaName(info->name);
        list.push_back({std::string(kAlsa) + name, info->name, CardOfAlsaName(name)});
    }
    return list;
}

std::vector<AudioDeviceEntry> ListAudioDevices(bool input) {
    std::vector<AudioDeviceEntry> list{{"default", "Default", ""}};
    if (auto pulse = ListPulseDevices(input)) list.insert(list.end(), pulse->begin(), pulse->end());
    auto alsa = ListAlsaDevices(input);
    list.insert(list.end(), alsa.begin(), alsa.end());
    return list;
}

ResolvedDevice ResolveAudioDevice(const std::string& value, bool input) {
    if (value.empty() || value == "default") return {};
    if (StartsWith(value, kPulse)) {
        const std::string name = value.substr(std::strlen(kPulse));
        auto list = ListPulseDevices(input);
        if (list && PlainName(name))
            for (const AudioDeviceEntry& e : *list)
                if (e.value == value) return {true, "pulse:" + name};
    } else if (StartsWith(value, kAlsa)) {
        for (const AudioDeviceEntry& e : ListAlsaDevices(input))
            if (e.value == value) return {true, value.substr(std::strlen(kAlsa))};
    }
    return {false, ""};
}

std::string SoundCardOf(const std::string& value) {
    if (StartsWith(value, kAlsa)) return CardOfAlsaName(value.substr(std::strlen(kAlsa)));
    if (!StartsWith(value, kPulse)) return "";
    for (bool input : {false, true})
        if (auto list = ListPulseDevices(input))
            for (const AudioDeviceEntry& e : *list)
                if (e.value == value) return e.card;
    return "";
}

bool DeviceChooser::Choose(const std::string& value, bool input, bool strict, std::string& alsaName) {
    ResolvedDevice d = ResolveAudioDevice(value, input);
    if (d.found) {
        alsaName = d.alsaName;
        return true;
    }
    if (strict) return false;
    if (std::find(warned_.begin(), warned_.end(), value) == warned_.end()) {
        warned_.push_back(value);
        ShowWarning("Orvell Tamblin Program", "Audio device not found: " + value + "; using Default");
    }
    alsaName.clear();
    return true;
}

std::string DeviceListText() {
    std::string text;
    for (bool input : {true, false}) {
        text += input ? "Input devices ([audio] input):\n" : "\nOutput devices ([audio] output):\n";
        for (const AudioDeviceEntry& e : ListAudioDevices(input)) text += "  " + e.value + "\n      " + e.description + "\n";
    }
    return text;
}

}  // namespace platform
