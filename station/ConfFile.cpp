// tamblin.conf itself: reading it with SimpleIni and writing back only the
// lines of the keys that changed.
#include "station/Config.h"


// Only the 8-bit reader is used: no wide-character conversion.
#define SI_NO_CONVERSION
#include <SimpleIni.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QString>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/WholeFile.h"

#include "station/ConfProblem.h"
#include "station/Settings.h"
#include "station/StationState.h"

namespace fs = std::filesystem;

namespace station {

void Complain(const std::string& path, const std::string& what) {
    std::fprintf(stderr, "tamblin: %s: %s\n", path.c_str(), what.c_str());
}

// ---------------------------------------------------------------- tamblin.conf
//
// The file is the operator's: it is read with SimpleIni, and written back by
// changing only the lines of the keys whose values changed, so that comments,
// order, blank lines, duplicate sections and unknown keys stay as written.
// A value is the rest of its line after "=", blanks trimmed, ";" and "#"
// included; one in double quotes keeps its blanks and reads the escapes \n,
// \r, \t, backslash-backslash and backslash-quote (how line breaks are written).

namespace {

std::string Join(const std::string& section, const std::string& key) { return section + "/" + key; }

constexpr std::size_t kConfLimit = 4 * 1024 * 1024;

struct ConfText {
    bool missing = false;
    bool ok = false;
    std::string text;
    std::string reason;
};

// Never blocks (a FIFO in its place) and reads regular files only.
ConfText ReadConfText(const std::string& path) {
    ConfText r;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        r.missing = errno == ENOENT;
        r.reason = std::strerror(errno);
        return r;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        r.reason = "not a regular file";
    } else if (static_cast<std::size_t>(st.st_size) > kConfLimit) {
        r.reason = "larger than 4 MiB";
    } else {
        char buf[65536];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0) r.text.append(buf, static_cast<std::size_t>(n));
        }
        if (n < 0)
            r.reason = std::strerror(errno);
        else
            r.ok = true;
    }
    close(fd);
    return r;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

struct Trimmed {
    std::size_t begin, end;
};
Trimmed Trim(const std::string& s, std::size_t begin, std::size_t end) {
    while (begin < end && Blank(s[begin])) ++begin;
    while (end > begin && Blank(s[end - 1])) --end;
    return {begin, end};
}

// One line of the file, as this program understands it.
struct IniLine {
    enum Kind { Blank, Comment, Section, Entry, Damaged } kind = Blank;
    std::size_t begin = 0, end = 0;            // the line, without its line break
    std::size_t valueBegin = 0, valueEnd = 0;  // Entry: the value, trimmed
    std::string section;                       // the section it is in, or names (Section)
    std::string key;
    bool inDamagedSection = false;             // below a section line that cannot be read
};

// The sections named by a section line that cannot be read stand for none:
// their keys are not taken for those of the section above.
std::string QuarantineName(std::size_t line) { return "\x01line " + std::to_string(line); }

std::vector<IniLine> ScanIni(const std::string& text) {
    std::vector<IniLine> lines;
    std::string section;
    bool damagedSection = false;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t nl = text.find('\n', at);
        const std::size_t end = nl == std::string::npos ? text.size() : nl;
        IniLine l;
        l.begin = at;
        l.end = end;
        const Trimmed t = Trim(text, at, end);
        if (t.begin == t.end) {
            l.kind = IniLine::Blank;
        } else if (text[t.begin] == ';' || text[t.begin] == '#') {
            l.kind = IniLine::Comment;
        } else if (text[t.begin] == '[') {
            const std::size_t close = text.find(']', t.begin);
            const Trimmed rest = close < t.end ? Trim(text, close + 1, t.end) : Trimmed{0, 0};
            const bool restOk = rest.begin == rest.end || text[rest.begin] == ';' || text[rest.begin] == '#';
            const Trimmed name = close < t.end ? Trim(text, t.begin + 1, close) : Trimmed{0, 0};
            if (close < t.end && restOk && name.begin < name.end) {
                l.kind = IniLine::Section;
                section = text.substr(name.begin, name.end - name.begin);
                damagedSection = false;
            } else {
                l.kind = IniLine::Damaged;
                // What it was meant to name, for a section that must not be
                // taken as whole when its heading is broken.
                const Trimmed meant = Trim(text, t.begin + 1, std::min(close, t.end));
                l.key = text.substr(meant.begin, meant.end - meant.begin);
                section = QuarantineName(lines.size() + 1);
                damagedSection = true;
            }
        } else {
            const std::size_t eq = text.find('=', t.begin);
            const Trimmed key = eq < t.end ? Trim(text, t.begin, eq) : Trimmed{0, 0};
            if (eq < t.end && key.begin < key.end) {
                l.kind = IniLine::Entry;
                l.key = text.substr(key.begin, key.end - key.begin);
                const Trimmed v = Trim(text, eq + 1, t.end);
                l.valueBegin = v.begin;
                l.valueEnd = v.end;
            } else {
                l.kind = IniLine::Damaged;
            }
        }
        l.section = section;
        l.inDamagedSection = damagedSection;
        lines.push_back(l);
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
}

std::string DecodeValue(const std::string& raw) {
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return raw;
    std::string v;
    for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\\' && i + 2 < raw.size()) {
            const char n = raw[i + 1];
            const char* known = std::strchr("nrt\\\"", n);
            if (n != 0 && known) {
                c = n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n;
                ++i;
            }
        }
        v.push_back(c);
    }
    return v;
}

std::string EncodeValue(const std::string& v) {
    bool quote = !v.empty() && (Blank(v.front()) || Blank(v.back()) || v.front() == '"');
    if (!quote) quote = v.find_first_of("\n\r") != std::string::npos;
    if (!quote) return v;
    std::string out = "\"";
    for (char c : v) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            default: out.push_back(c);
        }
    }
    return out + "\"";
}

std::string LineNote(const IniLine& l, std::size_t number) {
    return "line " + std::to_string(number) +
           (l.key.empty() || l.inDamagedSection ? std::string(" cannot be read")
                                                : " cannot be read (section [" + l.key + ")");
}

struct ParsedConf {
    std::map<std::string, std::string> values;           // "section/key" -> value
    std::map<std::string, std::vector<std::string>> problems;  // section -> what is wrong there
    std::vector<std::string> damaged;                    // every line that cannot be read
};

bool StartsWithWord(const std::string& text, const std::string& word) {
    return text.compare(0, word.size(), word) == 0;
}

ParsedConf ParseConf(const std::string& text, const std::vector<std::string>& watched) {
    ParsedConf p;
    const std::vector<IniLine> lines = ScanIni(text);
    // SimpleIni reads the lines this program can read; a damaged section
    // line becomes a section of its own, so its keys belong to none we know.
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const IniLine& l = lines[i];
        if (l.kind == IniLine::Damaged) {
            if (!l.section.empty() && l.section[0] == '\x01' && l.section == QuarantineName(i + 1))
                clean += "[" + l.section + "]\n";
            else
                clean += "\n";
            const std::string note = LineNote(l, i + 1);
            p.damaged.push_back(note);
            for (const std::string& s : watched) {
                // A broken line inside the section, or a broken heading that
                // names it, leaves the whole section in doubt.
                const bool named = l.section == QuarantineName(i + 1) && StartsWithWord(l.key, s);
                if (named || l.section == s) p.problems[s].push_back(note);
            }
        } else {
            clean.append(text, l.begin, l.end - l.begin);
            clean += "\n";
        }
    }
    CSimpleIniCaseA ini(false, true, false);
    ini.SetQuotes(false);
    if (ini.LoadData(clean) < 0) {
        p.damaged.push_back("cannot be parsed");
        for (const std::string& s : watched) p.problems[s].push_back("cannot be parsed");
        return p;
    }
    CSimpleIniCaseA::TNamesDepend sections;
    ini.GetAllSections(sections);
    for (const auto& section : sections) {
        const std::string name = section.pItem;
        if (name.empty() || name[0] == '\x01') continue;
        CSimpleIniCaseA::TNamesDepend keys;
        ini.GetAllKeys(section.pItem, keys);
        for (const auto& key : keys) {
            CSimpleIniCaseA::TNamesDepend values;
            ini.GetAllValues(section.pItem, key.pItem, values);
            values.sort(CSimpleIniCaseA::Entry::LoadOrder());
            if (values.empty()) continue;
            // As in any INI reader, the last of duplicates counts; but a
            // watched section with two different values for one key is in doubt.
            const std::string last = DecodeValue(values.back().pItem);
            for (const auto& v : values) {
                if (DecodeValue(v.pItem) != last &&
                    std::find(watched.begin(), watched.end(), name) != watched.end()) {
                    p.problems[name].push_back(std::string(key.pItem) + " is given twice with different values");
                    break;
                }
            }
            p.values[Join(name, key.pItem)] = last;
        }
    }
    return p;
}

// Edits `text` so that section/key holds `value` (nothing: removed); false
// when it already does.
bool EditConfText(std::string& text, const std::string& section, const std::string& key,
                  const std::optional<std::string>& value) {
    const std::vector<IniLine> lines = ScanIni(text);
    std::vector<std::size_t> entries;
    std::optional<std::size_t> lastOfSection;  // last section or entry line of the section
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const IniLine& l = lines[i];
        if (l.section != section || l.kind == IniLine::Blank || l.kind == IniLine::Comment) continue;
        lastOfSection = i;
        if (l.kind == IniLine::Entry && l.key == key) entries.push_back(i);
    }
    if (!value) {
        if (entries.empty()) return false;
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            const IniLine& l = lines[*it];
            const std::size_t end = l.end < text.size() ? l.end + 1 : l.end;
            text.erase(l.begin, end - l.begin);
        }
        return true;
    }
    if (!entries.empty()) {
        const IniLine& l = lines[entries.back()];
        if (DecodeValue(text.substr(l.valueBegin, l.valueEnd - l.valueBegin)) == *value) return false;
        // The line's own spacing and line break stay; only the value changes.
        const std::string encoded = EncodeValue(*value);
        text.replace(l.valueBegin, l.valueEnd - l.valueBegin, encoded);
        return true;
    }
    const std::string line = key + "=" + EncodeValue(*value) + "\n";
    if (lastOfSection) {
        const IniLine& l = lines[*lastOfSection];
        if (l.end >= text.size()) {
            text += "\n" + line;
            text.pop_back();  // the file had no final line break; it gets none
        } else {
            text.insert(l.end + 1, line);
        }
        return true;
    }
    if (!text.empty() && text.back() != '\n') text += "\n";
    if (!text.empty()) text += "\n";
    text += "[" + section + "]\n" + line;
    return true;
}

}  // namespace

Conf::Conf() : path_(ConfigFilePath(kConfFile)) {}

Conf::Conf(std::string path) : path_(std::move(path)) {}

Conf Conf::Load() { return LoadFrom(ConfigFilePath(kConfFile)); }

Conf Conf::LoadFrom(const std::string& path) {
    Conf conf(path);
    const ConfText file = ReadConfText(path);
    if (file.missing) return conf;
    if (!file.ok) {
        Complain(path, file.reason == "not a regular file" ? "not a regular file, ignored"
                                                           : "cannot be read, ignored: " + file.reason);
        conf.problems_["ptt"].push_back("the file cannot be read: " + file.reason);
        return conf;
    }
    ParsedConf p = ParseConf(file.text, {"ptt"});
    for (const std::string& d : p.damaged) Complain(path, d + ", ignored");
    conf.values_ = std::move(p.values);
    conf.problems_ = std::move(p.problems);
    return conf;
}

std::vector<std::string> Conf::Problems(const std::string& section) const {
    auto it = problems_.find(section);
    return it == problems_.end() ? std::vector<std::string>{} : it->second;
}

bool Conf::Save() const {
    error_.clear();
    auto fail = [this](const std::string& why) {
        error_ = why;
        Complain(path_, why);
        return false;
    };
    try {
        MakeConfigFolder();
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    // A link to the file is kept: the file it points to is the one replaced.
    std::string target = path_;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path_, ec))) {
        fs::path resolved = fs::weakly_canonical(path_, ec);
        if (!ec) target = resolved.string();
    }
    ConfText file = ReadConfText(target);
    if (!file.ok && !file.missing) {
        return fail(file.reason == "not a regular file" ? "not a regular file, not written"
                                                        : "cannot be read, not written: " + file.reason);
    }
    // Left as the operator wrote it, for mending.
    if (!ParseConf(file.text, {}).damaged.empty())
        return fail("has lines that cannot be read; not written (mend it, then set the values again)");
    std::string text = file.text;
    bool changed = false;
    for (const auto& [joined, value] : changes_) {
        const std::size_t slash = joined.find('/');
        if (EditConfText(text, joined.substr(0, slash), joined.substr(slash + 1), value)) changed = true;
    }
    if (!changed) return true;
    std::string reason;
    if (!platform::ReplaceWholeFile(target, text, reason)) return fail("cannot be written: " + reason);
    return true;
}

std::optional<int> Conf::Int(const std::string& section, const std::string& key, int min, int max) const {
    auto it = values_.find(Join(section, key));
    if (it == values_.end()) return std::nullopt;
    bool ok = false;
    int v = QString::fromStdString(it->second).trimmed().toInt(&ok);
    if (!ok || v < min || v > max) {
        Complain(path_, "[" + section + "] " + key + "=" + it->second + " is not a number from " +
                            std::to_string(min) + " to " + std::to_string(max) + ", ignored");
        return std::nullopt;
    }
    return v;
}

std::optional<std::string> Conf::Text(const std::string& section, const std::string& key) const {
    auto it = values_.find(Join(section, key));
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void Conf::SetInt(const std::string& section, const std::string& key, int value) {
    SetText(section, key, std::to_string(value));
}

void Conf::SetText(const std::string& section, const std::string& key, const std::string& value) {
    values_[Join(section, key)] = value;
    changes_[Join(section, key)] = value;
}

void Conf::Remove(const std::string& section, const std::string& key) {
    values_.erase(Join(section, key));
    changes_[Join(section, key)] = std::nullopt;
}

}  // namespace station
