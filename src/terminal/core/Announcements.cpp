#include "terminal/core/Announcements.h"

#include <array>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/core/SpeechClient.h"

namespace kova {
namespace {

constexpr const char* kCallSettingsFile = "CallStation.ini";
constexpr const char* kCacheFolder = "CallStationFile";
constexpr const char* kRecordFolder = "RecordFile";
// Well below the 255 bytes a file name may have, leaving room for the
// temporary suffix of a download.
constexpr size_t kMaxNameBytes = 200;

bool IsUnsafeNameByte(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '_' || c == '%';
}

std::string SafeNamePart(const std::string& text) {
    static constexpr std::array<char, 17> kHex = {"0123456789ABCDEF"};
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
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
    uint64_t h = 14695981039346656037ULL;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    return h;
}

bool IsReadyFile(const std::filesystem::path& file) {
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec) && std::filesystem::file_size(file, ec) > 0 &&
           !ec;
}

SpeechClient ClientOf(const CKOVAData& hub, std::string& token) {
    const ServerAddresses servers = hub.GetServers();
    token = servers.speechToken;
    return {servers.transform, hub.Http()};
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
    for (int i = 0; i < call.repetitions; ++i) {
        sentence += once;
    }
    return sentence;
}

std::string AnnouncementFileName(const CallRequest& call) {
    std::string stem = SafeNamePart(call.front) + "_" + SafeNamePart(call.number) + "_" +
                       SafeNamePart(call.behind);
    for (const int n : {call.repetitions, SpeechVoiceNumber(call.voiceIndex), call.speed, call.pit,
                        call.volume}) {
        stem += "_" + std::to_string(n);
    }
    if (stem.size() + 4 > kMaxNameBytes) {
        static constexpr std::array<char, 17> kHex = {"0123456789abcdef"};
        std::string digest = "~";
        const uint64_t h = Fnv1a(stem);
        for (int shift = 60; shift >= 0; shift -= 4) {
            digest += kHex[(h >> shift) & 0xF];
        }
        stem = CutUtf8(stem, kMaxNameBytes - 4 - digest.size()) + digest;
    }
    return stem + ".mp3";
}

bool CallWorker(CKOVAData& hub, const CallRequest& call) {
    KOVA_SCOPE_LOG("CDlgCallStation::CallWorker");
    const std::filesystem::path folder = hub.AppDir() + kCacheFolder;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string name = AnnouncementFileName(call);
    const std::filesystem::path file = folder / name;
    bool ready = IsReadyFile(file);
    if (!ready) {
        std::string token;
        const SpeechClient client = ClientOf(hub, token);
        const std::string address = client.RequestFileAddress(AnnouncementSpeechBody(
            token, AnnouncementSentence(call), call.voiceIndex, call.speed, call.pit, call.volume));
        ready = !address.empty() && client.DownloadFile(address, file);
    }
    if (!ready) {
        LOG(ERROR) << "CDlgCallStation::CallWorker no announcement for " << name;
        return false;
    }
    hub.PlayAnnouncementFile(name, file.string());
    return true;
}

std::string RecordFileName(int64_t epochSeconds) {
    const std::tm local = LocalTime(epochSeconds);
    char name[32];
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
    const SpeechClient client = ClientOf(hub, token);
    const std::string address = client.RequestFileAddress(RecordingSpeechBody(
        token, request.text, request.voiceIndex, request.speed, request.pit, request.volume));
    if (address.empty()) {
        return {};
    }
    const std::filesystem::path file = folder / RecordFileName(hub.Clock().NowSeconds());
    if (!client.DownloadFile(address, file)) {
        return {};
    }
    return file.string();
}

}  // namespace kova
