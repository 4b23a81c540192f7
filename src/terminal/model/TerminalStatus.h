#pragma once
#include <cstdint>
#include <string>

namespace kova {

// The terminal as the service last described it.
struct TerminalStatus {
    int64_t terminalId = 0;
    std::string downloadFlag;
    int64_t lastBootTime = 0;
    int64_t lastConnTime = 0;
    int64_t lastMusicUpdate = 0;
    int64_t planId = 0;
    int64_t adplanId = 0;
    int64_t adUpdateTime = 0;
    int playSeek = 0;
    int playMode = 1;  // 1 ORDER, 2 RAND, 3 SINGLE
    int playingPos = 0;
    std::string playingSong;
    int64_t playingSongId = 0;
    std::string playingSongType;
    std::string softUpdateFlag;
    std::string videoWhirl = "0";
    std::string vodFlag;
    std::string wifiFlag;
    std::string playCmd;
    int volume = 0;  // 0..15, the service's scale
    std::string shopcode;
    std::string shopname;
    std::string onlineStatus;
    std::string videoDisplayType = "1";
};

// Mirrors "SaveData.ini": the identity and the plans the terminal holds.
struct SavedState {
    std::string code;
    int64_t terminalId = 0;
    std::string shopcode;
    int64_t planId = 0;
    int64_t lastMusicUpdate = 0;
    int64_t adplanId = 0;
    int64_t adUpdateTime = 0;
    std::string saveMusicPath;
};

struct ServerAddress {
    std::string host;
    int port = 0;
};

// The speech service's access token when "Server.ini" names none.
inline constexpr const char* kDefaultSpeechToken = "qm27a40-58c2-4b19-8d06-510734229f1c";

struct ServerAddresses {
    ServerAddress entry;      // "ip"/"port": init
    ServerAddress status;     // the status heartbeat
    ServerAddress business;   // every other request
    ServerAddress transform;  // speech
    // "transformtoken": sent with every speech request; a secret, never logged.
    std::string speechToken = kDefaultSpeechToken;
};

struct LatestVersion {
    int id = 0;
    std::string softCode;
    int versionNum = 0;
    std::string version;
    std::string url;
};

}  // namespace kova
