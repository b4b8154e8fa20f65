#include "grab/PskReporter.h"

#include <algorithm>

namespace app {
namespace {

constexpr uint16_t kTemplateSet = 2;
constexpr uint16_t kOptionsTemplateSet = 3;
constexpr size_t kMaxString = 254;  // one length byte; 255 would announce a longer form

void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
}

void Set16(std::vector<uint8_t>& b, size_t at, size_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

bool Enterprise(PskElement e) { return e != PskElement::flowStartSeconds; }

void PutFieldSpecifier(std::vector<uint8_t>& b, const IpfixField& f) {
    const auto id = static_cast<uint16_t>(f.element);
    if (Enterprise(f.element)) {
        Put16(b, 0x8000u | id);
        Put16(b, f.length);
        Put32(b, kPskReporterEnterprise);
    } else {
        Put16(b, id);
        Put16(b, f.length);
    }
}

// Starts a set; returns where its length goes.
size_t BeginSet(std::vector<uint8_t>& b, uint16_t id) {
    const size_t at = b.size();
    Put16(b, id);
    Put16(b, 0);
    return at;
}

void EndSet(std::vector<uint8_t>& b, size_t at) {
    while ((b.size() - at) % 4 != 0) b.push_back(0);
    Set16(b, at + 2, b.size() - at);
}

void PutRecord(std::vector<uint8_t>& b, const std::vector<IpfixField>& fields, const std::vector<IpfixValue>& values) {
    for (size_t i = 0; i < fields.size(); ++i) {
        const IpfixValue v = i < values.size() ? values[i] : IpfixValue{};
        if (fields[i].length == kVariableLength) {
            const size_t n = std::min(v.text.size(), kMaxString);
            b.push_back(static_cast<uint8_t>(n));
            b.insert(b.end(), v.text.begin(), v.text.begin() + static_cast<std::ptrdiff_t>(n));
        } else {
            for (int byte = fields[i].length - 1; byte >= 0; --byte)
                b.push_back(byte < 8 ? static_cast<uint8_t>(v.number >> (8 * byte)) : 0);
        }
    }
}

}  // namespace

PskTemplates TamblinTemplates(bool withAntenna) {
    PskTemplates t;
    t.receiver = {{PskElement::receiverCallsign}, {PskElement::receiverLocator}, {PskElement::decodingSoftware}};
    if (withAntenna) t.receiver.push_back({PskElement::antennaInformation});
    t.sender = {{PskElement::senderCallsign},
                {PskElement::frequency, 4},
                {PskElement::mode},
                {PskElement::informationSource, 1},
                {PskElement::flowStartSeconds, 4}};
    return t;
}

std::vector<uint8_t> EncodePskMessage(const PskTemplates& t, const PskMessage& m) {
    std::vector<uint8_t> b;
    Put16(b, 10);  // IPFIX
    Put16(b, 0);   // length, below
    Put32(b, m.exportTime);
    Put32(b, m.sequence);
    Put32(b, m.observationDomain);
    if (m.withTemplates) {
        size_t at = BeginSet(b, kOptionsTemplateSet);
        Put16(b, kReceiverTemplateId);
        Put16(b, static_cast<uint32_t>(t.receiver.size()));
        Put16(b, 1);  // scope: the receiver's callsign
        for (const IpfixField& f : t.receiver) PutFieldSpecifier(b, f);
        EndSet(b, at);
        at = BeginSet(b, kTemplateSet);
        Put16(b, kSenderTemplateId);
        Put16(b, static_cast<uint32_t>(t.sender.size()));
        for (const IpfixField& f : t.sender) PutFieldSpecifier(b, f);
        EndSet(b, at);
    }
    size_t at = BeginSet(b, kReceiverTemplateId);
    PutRecord(b, t.receiver, m.receiver);
    EndSet(b, at);
    if (!m.senders.empty()) {
        at = BeginSet(b, kSenderTemplateId);
        for (const auto& record : m.senders) PutRecord(b, t.sender, record);
        EndSet(b, at);
    }
    Set16(b, 2, b.size());
    return b;
}

size_t SenderRecordSize(const PskTemplates& t, const std::vector<IpfixValue>& record) {
    std::vector<uint8_t> b;
    PutRecord(b, t.sender, record);
    return b.size();
}

std::vector<IpfixValue> ReceiverValues(const std::string& callsign, const std::string& locator,
                                       const std::string& software, const std::string& antenna) {
    std::vector<IpfixValue> v{{callsign}, {locator}, {software}};
    if (!antenna.empty()) v.push_back({antenna});
    return v;
}

std::vector<IpfixValue> SenderValues(const std::string& callsign, uint32_t hz, const std::string& mode,
                                     uint32_t startSeconds) {
    return {{callsign}, {{}, hz}, {mode}, {{}, 1}, {{}, startSeconds}};
}

}  // namespace app
