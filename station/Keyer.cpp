#include "station/Keyer.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Hid.h"
#include "platform/RigControl.h"
#include "platform/Serial.h"

namespace station {
namespace {

class NoKeyer : public Keyer {
public:
    bool Open(std::string&) override { return true; }
    bool Key(bool) override { return true; }
    std::string Device() const override { return {}; }
    std::string TakeFailure() override { return {}; }
    void Close() override {}
    void ReleaseFromSignal() noexcept override {}
};

class SerialKeyer : public Keyer {
public:
    SerialKeyer(platform::SerialPort* port, std::string name, platform::PttLines lines)
        : port_(port), name_(std::move(name)), lines_(lines) {}
    bool Open(std::string& error) override {
        if (!port_) return false;
        port_->SelectLines(lines_);
        if (!port_->Open(name_)) return false;
        // Keying it would change nothing, and the operator would not know.
        if (!port_->HasModemLines()) {
            error = port_->Device() + " has no DTR/RTS lines";
            port_->Close();
            return false;
        }
        return true;
    }
    bool Key(bool on) override { return port_->SetLines(on); }
    std::string Device() const override { return port_->Device(); }
    // A release the lines read back did not confirm: told as "PTT release not
    // confirmed"; Tx OFF and the exit send it again.
    std::string TakeFailure() override { return port_->TakeReleaseFailure(); }
    bool ReleaseUnconfirmed() override { return port_->ReleaseUnconfirmed(); }
    void Close() override { port_->Close(); }
    void ReleaseFromSignal() noexcept override { port_->ReleaseFromSignal(); }

private:
    platform::SerialPort* port_;
    std::string name_;
    platform::PttLines lines_;
};

// Keeps one warning per transmission, whatever the device reports.
class OncePerTransmission {
public:
    void NewTransmission() { warned_ = false; }
    std::string Filter(std::string failure) {
        if (failure.empty() || warned_) return {};
        warned_ = true;
        return failure;
    }

private:
    bool warned_ = false;
};

class RigctldKeyer : public Keyer {
public:
    RigctldKeyer(platform::RigPtt* rig, std::string address, int timeoutMs, int guardLimit)
        : rig_(rig), address_(std::move(address)), timeoutMs_(timeoutMs), guardLimit_(guardLimit) {}
    bool Open(std::string& error) override {
        std::string why = "not available";
        if (rig_) {
            rig_->SetTimeout(timeoutMs_);
            rig_->SetGuardLimit(guardLimit_);
            if (rig_->Open(address_, why)) {
                AskWhetherKeyed();
                return true;
            }
        }
        error = "rigctld at " + why;
        return false;
    }
    bool Key(bool on) override {
        if (on) {
            found_->keyUp = true;  // an answer after this may be our own keying
            once_.NewTransmission();
            rig_->SetPtt(true);
            keyed_ = true;
            return true;
        }
        // A release already sent is sent again only once it is known to have
        // gone unanswered while the rig may still be keyed (Tx OFF, then exit).
        const bool retry = uncertain_ && rig_->PossiblyKeyed();
        if (!keyed_ && !retry) return true;
        rig_->SetPtt(false);
        keyed_ = false;
        uncertain_ = false;
        return true;
    }
    std::string Device() const override { return "rigctld at " + address_; }
    std::string TakeFailure() override {
        std::string f = rig_->TakeFailure();
        if (f.empty()) return {};
        uncertain_ = true;
        // Out of a transmission only a release that may not have arrived counts,
        // and it is told every time.
        if (!keyed_) return rig_->PossiblyKeyed() ? "rigctld at " + f : std::string();
        return once_.Filter("rigctld at " + f);
    }
    bool ReleaseUnconfirmed() override { return !keyed_ && rig_->PossiblyKeyed(); }
    void IgnoreFoundKeyed() override {
        found_->keyUp = true;
        found_->keyed = false;
    }
    std::string TakeFoundKeyed() override {
        if (!found_->keyed.exchange(false)) return {};
        return "the radio on rigctld at " + address_ + " is transmitting; Tx ON, then Tx OFF releases it";
    }
    bool GuardEnded() override { return rig_->GuardEnded(); }
    void AwaitRelease() override {
        keyed_ = false;
        (void)rig_->AwaitRelease();
    }
    bool RestartGuard(std::string& error) override {
        std::string why;
        if (rig_->RestartGuard(why)) return true;
        error = "rigctld at " + why;
        return false;
    }
    void Close() override { rig_->Close(); }
    bool CloseInBackground() override { return rig_->CloseInBackground(); }
    void ReleaseFromSignal() noexcept override { rig_->ReleaseFromSignal(); }

private:
    // What the rig's PTT was at open, answered on the connection's thread.
    struct Found {
        std::atomic<bool> keyUp{false};  // this keyer keyed before the answer came
        std::atomic<bool> keyed{false};  // keyed by someone else: to be told
    };

    // A rig left keyed (another program sharing rigctld, this one before a
    // crash) would transmit while the window shows receive: asked once, told
    // when keyed. Nothing is sent: the rig may be another program's to key.
    void AskWhetherKeyed() {
        auto found = found_;
        (void)rig_->Ask("+t", [found](const std::vector<std::string>& lines) {
            for (const std::string& line : lines)
                if (line == "PTT: 1" && !found->keyUp) found->keyed = true;
        });
    }

    platform::RigPtt* rig_;
    std::string address_;
    int timeoutMs_;
    std::shared_ptr<Found> found_ = std::make_shared<Found>();
    int guardLimit_;
    bool keyed_ = false;
    bool uncertain_ = false;
    OncePerTransmission once_;
};

class Cm108Keyer : public Keyer {
public:
    Cm108Keyer(platform::HidDevice* hid, const PttSettings& s, int guardLimit)
        : hid_(hid), device_(s.cm108Device), sound_(s.soundDevice), on_(Cm108Report(s.cm108Gpio, true)),
          off_(Cm108Report(s.cm108Gpio, false)), guardLimit_(guardLimit) {}
    bool Open(std::string& error) override {
        std::string why = "not available";
        // Released at once: this also makes the pin an output.
        if (hid_ && hid_->Open(device_, sound_, why)) {
            if (!hid_->Write(off_.data(), off_.size())) {
                why = hid_->Node() + ": the report could not be written";
            } else if (hid_->Guard(off_.data(), off_.size(), guardLimit_, why)) {
                return true;
            }
            hid_->Close();
        }
        error = "CM108 GPIO: " + why;
        return false;
    }
    bool Key(bool on) override { return hid_->Write(on ? on_.data() : off_.data(), on_.size()); }
    std::string Device() const override { return "CM108 GPIO at " + hid_->Node(); }
    std::string TakeFailure() override { return {}; }
    bool GuardEnded() override { return hid_->GuardEnded(); }
    bool RestartGuard(std::string& error) override {
        std::string why;
        if (hid_->RestartGuard(why)) return true;
        error = "CM108 GPIO: " + why;
        return false;
    }
    void Close() override { hid_->Close(); }
    void ReleaseFromSignal() noexcept override { hid_->WriteFromSignal(off_.data(), off_.size()); }

private:
    platform::HidDevice* hid_;
    std::string device_, sound_;
    std::array<unsigned char, 5> on_, off_;
    int guardLimit_;
};

}  // namespace

std::unique_ptr<Keyer> MakeKeyer(const PttSettings& settings, const std::string& portName,
                                 const KeyingDevices& devices, int guardLimitSeconds) {
    switch (settings.method) {
    case PttMethod::Serial:
        return std::make_unique<SerialKeyer>(devices.serial, portName, settings.lines);
    case PttMethod::Rigctld:
        return std::make_unique<RigctldKeyer>(devices.rig, settings.rigctld, settings.rigctldTimeoutMs,
                                              guardLimitSeconds);
    case PttMethod::Cm108:
        return std::make_unique<Cm108Keyer>(devices.hid, settings, guardLimitSeconds);
    case PttMethod::None:
        break;
    }
    return std::make_unique<NoKeyer>();
}

std::array<unsigned char, 5> Cm108Report(int gpio, bool on) {
    const unsigned char mask = (gpio >= 1 && gpio <= 8) ? static_cast<unsigned char>(1u << (gpio - 1)) : 0;
    // HID_OR0 = 0 writes the GPIOs; HID_OR1 holds their levels, HID_OR2 the
    // pins driven as outputs.
    return {0x00, 0x00, static_cast<unsigned char>(on ? mask : 0), mask, 0x00};
}

}  // namespace station
