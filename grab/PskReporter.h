#pragma once
// PSK Reporter's reception reports: IPFIX messages (RFC 7011) over UDP with
// PSK Reporter's own information elements, enterprise number 30351, as its
// developer page (pskreporter.info/pskdev.html) lays them out; WSJT-X's
// Network/PSKReporter.cpp builds the same sets. Builds the bytes only; sending
// is the Spotter's.
#include <cstdint>
#include <string>
#include <vector>

namespace app {

inline constexpr uint32_t kPskReporterEnterprise = 30351;
// The template ids of the developer page's example: receiver, sender.
inline constexpr uint16_t kReceiverTemplateId = 0x9992;
inline constexpr uint16_t kSenderTemplateId = 0x9993;
inline constexpr uint16_t kVariableLength = 0xFFFF;
inline constexpr const char* kPskReporterHost = "report.pskreporter.info";
inline constexpr int kPskReporterPort = 4739;
inline constexpr int kPskReporterTestPort = 14739;  // logged by PSK Reporter, not kept

// PSK Reporter's elements (enterprise 30351) and the IANA one it uses.
enum class PskElement : uint16_t {
    senderCallsign = 1,
    receiverCallsign = 2,
    senderLocator = 3,
    receiverLocator = 4,
    frequency = 5,
    sNR = 6,
    iMD = 7,
    decodingSoftware = 8,
    antennaInformation = 9,
    mode = 10,
    informationSource = 11,
    flowStartSeconds = 150,  // IANA's, no enterprise number
};

// One field of a template: a string of variable length, or a big-endian
// unsigned number of `length` bytes.
struct IpfixField {
    PskElement element;
    uint16_t length = kVariableLength;
};

// The values of one record, in its template's order: text for the strings,
// numbers for the others.
struct IpfixValue {
    std::string text;
    uint64_t number = 0;
};

struct PskTemplates {
    std::vector<IpfixField> receiver;  // an options template, its first field the scope
    std::vector<IpfixField> sender;
};

// The layout this program sends: receiver callsign, locator, software and,
// when given, the antenna; sender callsign, frequency (4 bytes), mode,
// information source (1 byte) and flow start seconds (4 bytes).
PskTemplates TamblinTemplates(bool withAntenna);

struct PskMessage {
    uint32_t exportTime = 0;      // seconds since 1970
    uint32_t sequence = 0;        // the data records sent before this message (RFC 7011)
    uint32_t observationDomain = 0;  // chosen at random once a run
    bool withTemplates = false;
    std::vector<IpfixValue> receiver;               // one record
    std::vector<std::vector<IpfixValue>> senders;   // none or more records
};

// The whole datagram: the message header, the template sets when asked, the
// receiver's data set and the senders' data set (left out when empty), each
// set padded with zeros to a multiple of four bytes. A string longer than 254
// bytes is cut there.
std::vector<uint8_t> EncodePskMessage(const PskTemplates& templates, const PskMessage& message);

// The size one sender record adds to a datagram, before padding.
size_t SenderRecordSize(const PskTemplates& templates, const std::vector<IpfixValue>& record);

// The values of the records this program sends.
std::vector<IpfixValue> ReceiverValues(const std::string& callsign, const std::string& locator,
                                       const std::string& software, const std::string& antenna);
// informationSource 1: read off the air automatically.
std::vector<IpfixValue> SenderValues(const std::string& callsign, uint32_t hz, const std::string& mode,
                                     uint32_t startSeconds);

}  // namespace app
