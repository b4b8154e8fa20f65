#pragma once
// Spots to PSK Reporter: the callsigns heard, batched into IPFIX datagrams and
// sent as PSK Reporter asks (a datagram at most every five minutes with some
// random spread, a callsign on one band again only after an hour, the
// templates in the first three datagrams and again every hour). The sending,
// name resolution included, runs on a thread of its own: nothing here ever
// makes the receiver wait, but Flush at the end of a run, bounded.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "grab/Hearing.h"
#include "platform/Datagram.h"
#include "station/Config.h"

namespace app {

inline constexpr const char* kSpotMode = "HELL";  // ADIF's mode of Hellschreiber

struct SpotterSettings {
    std::string host = "report.pskreporter.info";
    int port = 4739;
    std::string callsign;    // the receiving station
    std::string locator;
    std::string antenna;     // may be empty
    std::string software;    // "Tamblin 0.1.0"
    float minConfidence = 0.6f;  // of every character of a spotted callsign

    // PSK Reporter's pace; shorter in tests.
    std::chrono::milliseconds interval{300000};  // between datagrams
    std::chrono::milliseconds spread{30000};     // random, added to each interval
    std::chrono::milliseconds retry{60000};      // after a datagram that did not go
    std::chrono::milliseconds templatesEvery{3600000};
    int64_t repeatSeconds = 3600;                // a callsign on one band
    size_t maxWaiting = 1000;                    // spots kept while the network is down
    int refusalWaitMs = 250;                     // for a closed port's answer
};

// Why a message was or was not spotted.
enum class SpotVerdict {
    Spotted,   // queued to be sent
    Repeat,    // spotted on this band within the repeat interval: not again
    NoSender,  // no sender callsign sure enough, or the station's own
    NoDial,    // the radio frequency is not known
};

struct SpotDecision {
    SpotVerdict verdict = SpotVerdict::NoSender;
    std::string call;  // the sender, for Spotted and Repeat
};

// The amateur band of a radio frequency, for the repeat rule: "30m"; the
// whole megahertz ("10 MHz") outside the bands.
std::string BandName(double hz);

class Spotter {
public:
    // Starts the sending thread; `link` is opened there, on the first datagram.
    Spotter(SpotterSettings settings, std::unique_ptr<platform::DatagramLink> link);
    // Stops the thread without sending what waits (see Flush), waiting for it
    // a second at most; a thread still resolving a name is left to end alone.
    ~Spotter();
    Spotter(const Spotter&) = delete;
    Spotter& operator=(const Spotter&) = delete;

    // A finished message: its sender queued when it may be spotted, with the
    // message's start as the spot's time. `readerMinConfidence` also bounds
    // what counts as sure. Never waits on the network.
    SpotDecision Offer(const HeardItem& item, float readerMinConfidence);

    // Sends every spot waiting now, waiting at most `ms` for it. true when
    // nothing is left unsent.
    bool Flush(int ms);

    // Spots sent so far, and the UTC time (ms) of the last datagram; 0: none.
    int SentSpots() const;
    int64_t LastSentUtcMs() const;
    // Spots queued and not yet sent.
    size_t Waiting() const;
    // Notices for the operator since the last call, oldest first: the network
    // failing (once until a datagram goes again), spots dropped from a full
    // queue (once until it has room again), no dial (once).
    std::vector<std::string> TakeNotices();

    const SpotterSettings& Settings() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// "Tamblin 0.1.0": the decoding software named in every datagram.
std::string DecodingSoftware();

// A spotter over UDP to `server` ("HOST:PORT") for the station `callsign`,
// with the locator, antenna and confidence of `spots`. Nothing, with the
// reason in `problem`, when the callsign, the locator or the server is missing
// or not valid.
std::unique_ptr<Spotter> MakeSpotter(const station::SpotsSection& spots, const std::string& server,
                                     const std::string& callsign, std::string& problem);

}  // namespace app
