/*
 * Produces the spoken calls at a counter and the voice recordings. A call's texts and voice
 * parameters name its cache file in CallStationFile. CallWorker plays that file when it is already
 * there; otherwise it asks the speech server for it, and if the server gives nothing it falls back
 * to a local voice that writes a separate .local.wav file. Whichever sound came is handed to the
 * hub's player. Call settings are kept as JSON in CallStation.ini, whose name is appended to
 * appDir as plain text, and RecordWorker stores server-made recordings under RecordFile.
 */
#include "terminal/core/Announcements.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/core/LocalVoice.h"
#include "terminal/core/SpeechClient.h"

namespace kova {
namespace {

constexpr const char* kCallSettingsFile = "CallStation.ini";
constexpr const char* kCacheFolder = "CallStationFile";
constexpr const char* kRecordFolder = "RecordFile";
// Well below the 255 bytes a file name may have, leaving room for the
// temporary suffix of a download.
constexpr size_t kMaxNameBytes = 200;
constexpr const char* kServerEnding = ".mp3";
constexpr const char* kLocalEnding = ".local.wav";
// A call waits this long for the speech server before the local voice speaks.
constexpr std::chrono::seconds kServerPatience{3};

bool IsUnsafeNameByte(unsigned char c) {
    // '_' is escaped because CallFileName uses it as the field separator, and '%' because it
    // starts every escape, so the escaped fields join without ambiguity.
    return c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '_' || c == '%';
}

std::string SafeNamePart(const std::string& text) {
    static constexpr std::array<char, 17> kHex = {"0123456789ABCDEF"};
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Each unsafe byte becomes % and two upper-case hex digits, so "a_b" becomes "a%5Fb";
        // bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
        if (IsUnsafeNameByte(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

uint64_t Fnv1a(const std::string& text) {
    // 64-bit FNV-1a, used in this file only to tell over-long call file names apart.
    uint64_t h = 14695981039346656037ULL;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    return h;
}

bool IsReadyFile(const std::filesystem::path& file) {
    std::error_code ec;
    // A missing, empty or unreadable file is not ready, so an empty file left behind is requested
    // again.
    return std::filesystem::is_regular_file(file, ec) && std::filesystem::file_size(file, ec) > 0 &&
           !ec;
}

// quick: a local voice stands by, so the server gets one short try and the
// customer hears something within seconds.
SpeechClient ClientOf(const CKOVAData& hub, std::string& token, bool quick = false) {
    const ServerAddresses servers = hub.GetServers();
    token = servers.speechToken;
    HttpSettings http = hub.Http();
    if (quick) {
        // One connect attempt, with both timeouts capped at kServerPatience: a 10 s connect
        // timeout becomes 3 s, while a 1 s one stays 1 s.
        http.connectAttempts = 1;
        http.connectTimeout =
            std::min<std::chrono::milliseconds>(http.connectTimeout, kServerPatience);
        http.stallTimeout = std::min<std::chrono::milliseconds>(http.stallTimeout, kServerPatience);
    }
    // The token goes back through the out parameter; the client gets the transform server's
    // address and the adjusted settings.
    return {servers.transform, http};
}

}  // namespace

CallSettings DefaultCallSettings() {
    CallSettings s;
    s.front = "请";
    s.behind = "号取餐了";
    s.playCount = 2;
    s.voice = 0;
    s.speed = 5;
    s.volume = 15;
    s.pit = 5;
    return s;
}

CallSettings LoadCallSettings(const std::string& appDir) {
    KOVA_SCOPE_LOG("CDlgCallStation::LoadCallSettings");
    const std::filesystem::path path = appDir + kCallSettingsFile;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        CallSettings defaults = DefaultCallSettings();
        SaveCallSettings(appDir, defaults);
        return defaults;
    }
    CallSettings s;
    Json::Value doc;
    if (const auto text = ReadWholeFile(path); text && ParseJson(*text, doc) && doc.isObject()) {
        GetString(doc, "front", s.front);
        GetString(doc, "behind", s.behind);
        GetInt(doc, "PlayCount", s.playCount);
        GetInt(doc, "Voice", s.voice);
        GetInt(doc, "Speed", s.speed);
        GetInt(doc, "Volume", s.volume);
        GetInt(doc, "Pit", s.pit);
    } else {
        LOG(ERROR) << "CDlgCallStation::LoadCallSettings " << kCallSettingsFile << " unreadable";
    }
    return s;
}

bool SaveCallSettings(const std::string& appDir, const CallSettings& settings) {
    KOVA_SCOPE_LOG("CDlgCallStation::SaveCallSettings");
    Json::Value doc(Json::objectValue);
    doc["front"] = settings.front;
    doc["behind"] = settings.behind;
    doc["PlayCount"] = settings.playCount;
    doc["Voice"] = settings.voice;
    doc["Speed"] = settings.speed;
    doc["Volume"] = settings.volume;
    doc["Pit"] = settings.pit;
    if (!WriteJsonFile(appDir + kCallSettingsFile, doc)) {
        LOG(ERROR) << "CDlgCallStation::SaveCallSettings write " << kCallSettingsFile << " error";
        return false;
    }
    return true;
}

std::string SpokenNumber(const std::string& typed) {
    static constexpr std::array<const char*, 10> kNumerals = {"零", "一", "二", "三", "四",
                                                              "五", "六", "七", "八", "九"};
    std::string out;
    for (const char c : typed) {
        if (c >= '0' && c <= '9') {
            // Each digit is spoken on its own, never as a whole number, so "105" gives three
            // numerals; other bytes are copied as they are.
            out += kNumerals[static_cast<size_t>(c - '0')];
        } else {
            out += c;
        }
    }
    return out;
}

std::string AnnouncementSentence(const CallRequest& call) {
    const std::string once = call.front + SpokenNumber(call.number) + call.behind;
    std::string sentence;
    // The sentence is repeated call.repetitions times with nothing in between; a count of 0 or
    // less gives an empty sentence.
    for (int i = 0; i < call.repetitions; ++i) {
        sentence += once;
    }
    return sentence;
}

namespace {

std::string CallFileName(const CallRequest& call, const std::string& ending) {
    std::string stem = SafeNamePart(call.front) + "_" + SafeNamePart(call.number) + "_" +
                       SafeNamePart(call.behind);
    // Every parameter that changes the sound is part of the name, so a changed speed or voice
    // never reuses an old file; the voice is given as SpeechVoiceNumber maps it.
    for (const int n : {call.repetitions, SpeechVoiceNumber(call.voiceIndex), call.speed, call.pit,
                        call.volume}) {
        stem += "_" + std::to_string(n);
    }
    // A stem that is too long keeps its head and gets "~" plus 16 hex digits of the hash of the
    // whole uncut stem; for ".mp3" the head is cut to 200 - 4 - 17 = 179 bytes, for ".local.wav"
    // to 173.
    if (stem.size() + ending.size() > kMaxNameBytes) {
        static constexpr std::array<char, 17> kHex = {"0123456789abcdef"};
        std::string digest = "~";
        const uint64_t h = Fnv1a(stem);
        for (int shift = 60; shift >= 0; shift -= 4) {
            digest += kHex[(h >> shift) & 0xF];
        }
        stem = CutUtf8(stem, kMaxNameBytes - ending.size() - digest.size()) + digest;
    }
    return stem + ending;
}

// 1 to 9999 as said in Mandarin: 十二, 一百零五, 两千.
std::string ChineseNumber(int n) {
    static constexpr std::array<const char*, 10> kDigits = {"零", "一", "二", "三", "四",
                                                            "五", "六", "七", "八", "九"};
    static constexpr std::array<const char*, 4> kUnits = {"千", "百", "十", ""};
    const std::array<int, 4> digits = {n / 1000, n / 100 % 10, n / 10 % 10, n % 10};
    std::string out;
    bool zeroPending = false;
    // The number 105 traced: digits 0,1,0,5 give 一百, then a pending zero, then 零五, so 一百零五; 2000
    // gives 两千, and its zeros are never spoken.
    for (size_t i = 0; i < digits.size(); ++i) {
        const int d = digits[i];
        if (d == 0) {
            // Leading zeros stay silent because out is still empty; any other zero is spoken only
            // if a non-zero digit follows.
            zeroPending = !out.empty();
            continue;
        }
        if (zeroPending) {
            out += kDigits[0];
            zeroPending = false;
        }
        if (d == 1 && i == 2 && out.empty()) {
            out += kUnits[i];  // 十二, not 一十二
        } else {
            // 两 replaces 二 only before 千 and 百, so 200 is 两百 but 20 stays 二十.
            out += (d == 2 && i < 2) ? "两" : kDigits[static_cast<size_t>(d)];
            out += kUnits[i];
        }
    }
    return out;
}

// A run of digits as a person reads it: a number where it is one (no
// leading zero, at most four digits), else digit by digit.
std::string SpokenDigits(const std::string& run, VoiceLanguage language) {
    // run always holds at least one digit here. Runs such as "0012" or "12345" are read digit by
    // digit.
    const bool asNumber = run.size() <= 4 && run.front() != '0';
    if (language == VoiceLanguage::English) {
        if (asNumber) {
            return run;  // eSpeak says "12" as twelve
        }
        std::string out;
        for (const char c : run) {
            // In English, single digits are separated by spaces, so "0012" becomes "0 0 1 2".
            out += std::string(out.empty() ? "" : " ") + c;
        }
        return out;
    }
    // In Mandarin, a run that is not read as a number gets one numeral per digit from
    // SpokenNumber.
    return asNumber ? ChineseNumber(std::stoi(run)) : SpokenNumber(run);
}

std::string LocalNumber(const std::string& typed, VoiceLanguage language) {
    std::string out;
    for (size_t i = 0; i < typed.size();) {
        std::string part;
        if (typed[i] >= '0' && typed[i] <= '9') {
            // A run ends at the first non-digit or at the end, so "12A3" splits into 12, A and 3.
            const size_t end = typed.find_first_not_of("0123456789", i);
            part = SpokenDigits(typed.substr(i, end - i), language);
            i = end == std::string::npos ? typed.size() : end;
        } else {
            part = typed.substr(i, 1);
            ++i;
        }
        // Parts are joined by single spaces, so in English "12A" becomes "12 A".
        out += (out.empty() ? "" : " ") + part;
    }
    return out;
}

}  // namespace

std::string AnnouncementFileName(const CallRequest& call) {
    return CallFileName(call, kServerEnding);
}

std::string LocalAnnouncementFileName(const CallRequest& call) {
    return CallFileName(call, kLocalEnding);
}

std::string LocalSentence(const CallRequest& call) {
    // The language is judged on the whole text, not just the number, so a Mandarin front text
    // makes the digits read in Mandarin.
    const VoiceLanguage language = LanguageOf(call.front + call.number + call.behind);
    const std::string once =
        call.front + " " + LocalNumber(call.number, language) + " " + call.behind;
    // The pause goes only between repetitions, so 2 repetitions give once, pause, once.
    const char* pause = language == VoiceLanguage::Mandarin ? "。" : ". ";
    std::string sentence;
    for (int i = 0; i < call.repetitions; ++i) {
        sentence += (i == 0 ? "" : pause) + once;
    }
    return sentence;
}

CallResult CallWorker(CKOVAData& hub, const CallRequest& call, ILocalVoice& voice) {
    KOVA_SCOPE_LOG("CDlgCallStation::CallWorker");
    const std::filesystem::path folder = hub.AppDir() + kCacheFolder;
    std::error_code ec;
    // A failure to create the folder is ignored here; it shows up later as a failed download or a
    // missing local file.
    std::filesystem::create_directories(folder, ec);
    const std::string name = AnnouncementFileName(call);
    const std::filesystem::path file = folder / name;
    const std::string localName = LocalAnnouncementFileName(call);
    const std::filesystem::path localFile = folder / localName;
    const bool localVoiceOn = hub.Settings()->localSpeech;
    // A non-empty server file from an earlier call is played without asking the server again.
    bool ready = IsReadyFile(file);
    if (!ready) {
        std::string token;
        // The short, single-attempt client is used only when the local voice can take over.
        const SpeechClient client = ClientOf(hub, token, localVoiceOn);
        const std::string address = client.RequestFileAddress(AnnouncementSpeechBody(
            token, AnnouncementSentence(call), call.voiceIndex, call.speed, call.pit, call.volume));
        // An empty address means the server gave no file.
        ready = !address.empty() && client.DownloadFile(address, file);
    }
    if (ready) {
        // The server's voice came: it replaces what the local one said.
        std::filesystem::remove(localFile, ec);
        // Errors from the removal above are ignored; the server file is played either way.
        hub.PlayAnnouncementFile(name, file.string());
        return CallResult::ServerVoice;
    }
    const auto speakLocally = [&] {
        const std::string sentence = LocalSentence(call);
        // The language is judged again on the finished sentence, and the voice writes to the
        // .local.wav path.
        return voice.Speak(sentence, LanguageOf(sentence), localFile);
    };
    // With the local voice switched off, the local file is never used; a ready local file from
    // before is reused, and only otherwise is the voice asked to speak.
    if (localVoiceOn && (IsReadyFile(localFile) || speakLocally())) {
        LOG(WARNING) << "CDlgCallStation::CallWorker the speech server gave no file (see above); "
                        "the local voice speaks "
                     << localName;
        hub.PlayAnnouncementFile(localName, localFile.string());
        return CallResult::LocalVoice;
    }
    LOG(ERROR) << "CDlgCallStation::CallWorker no announcement for " << name;
    return CallResult::Failed;
}

std::string RecordFileName(int64_t epochSeconds) {
    const std::tm local = LocalTime(epochSeconds);
    char name[32];
    // The name is 14 digits plus ".mp3", 18 characters; strftime returns 0 only if the name would
    // not fit the 32 bytes.
    if (std::strftime(name, sizeof name, "%Y%m%d%H%M%S.mp3", &local) == 0) {
        return {};
    }
    return name;
}

std::string RecordWorker(CKOVAData& hub, const RecordRequest& request) {
    KOVA_SCOPE_LOG("CDlgRecord::RecordWorker");
    const std::filesystem::path folder = hub.AppDir() + kRecordFolder;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::string token;
    // Recordings have no local fallback, so the full connect attempts and timeouts apply.
    const SpeechClient client = ClientOf(hub, token);
    const std::string address = client.RequestFileAddress(RecordingSpeechBody(
        token, request.text, request.voiceIndex, request.speed, request.pit, request.volume));
    if (address.empty()) {
        return {};
    }
    // The time is read after the server has answered, so the name shows when the file came rather
    // than when it was asked for.
    const std::filesystem::path file = folder / RecordFileName(hub.Clock().NowSeconds());
    // A failed download gives "", which is also what the caller gets when there is no address.
    if (!client.DownloadFile(address, file)) {
        return {};
    }
    return file.string();
}

}  // namespace kova
