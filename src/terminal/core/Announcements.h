#pragma once
// Spoken announcements (numbers called out at a counter) and voice recordings:
// the call settings file, the announcement cache and the two blocking jobs
// that the announcement window and the recording dialog run on a worker.
#include <cstdint>
#include <string>

namespace kova {

class CKOVAData;
class ILocalVoice;

// "CallStation.ini": the texts around the number and the selected indexes of
// the window's five lists.
struct CallSettings {
    std::string front;
    std::string behind;
    int playCount = 0;  // the sentence is said playCount + 1 times
    int voice = 0;
    int speed = 0;
    int volume = 0;
    int pit = 0;
    bool operator==(const CallSettings&) const = default;
};

CallSettings DefaultCallSettings();

// Reads "CallStation.ini" of appDir; a missing key reads as "" or 0, an
// unreadable file as all empty. A missing file is written with the defaults,
// which are returned.
CallSettings LoadCallSettings(const std::string& appDir);
// Replaces "CallStation.ini" whole (crash-safe); false when it cannot be written.
bool SaveCallSettings(const std::string& appDir, const CallSettings& settings);

// Every digit of the typed number as its Chinese numeral; letters stay.
std::string SpokenNumber(const std::string& typed);

// One call as the operator set it up when pressing call.
struct CallRequest {
    std::string number;  // as typed
    std::string front;
    std::string behind;
    int repetitions = 3;
    int voiceIndex = 0;
    int speed = 0;
    int pit = 0;
    int volume = 0;
};

// front + spoken number + behind, repeated, without separators.
std::string AnnouncementSentence(const CallRequest& call);

// The cache file of a call in "CallStationFile": front, number as typed,
// behind, repetitions, voice number, speed, pitch and volume joined by "_".
// The typed texts are made safe for one file name: "/", "\", "_", "%" and
// control characters become "%XX", so no name leaves the folder and two
// different calls never share a file; an over-long name is cut and given a
// digest of the whole.
std::string AnnouncementFileName(const CallRequest& call);

// The sentence for the terminal's own voice: numbers read as a person would
// in the sentence's language ("12A" as 十二A in Mandarin, "12 A" in
// English), letters one by one, a pause between the repetitions.
std::string LocalSentence(const CallRequest& call);
// The local voice's file of a call: the server's name with another ending,
// so neither ever stands in for the other.
std::string LocalAnnouncementFileName(const CallRequest& call);

// Where the call's sound came from.
enum class CallResult {
    Failed,       // nothing to play
    ServerVoice,  // the speech server's file, fetched now or from the cache
    LocalVoice,   // the terminal's own voice: the server could not be had
};

// The call's file, from the cache or made by the speech server, handed to the
// player as the next pushed item. When the server gives no file within a few
// seconds, the local voice speaks it (unless the settings switch it off); the
// server stays first choice, so a local file is replaced once it answers.
CallResult CallWorker(CKOVAData& hub, const CallRequest& call, ILocalVoice& voice);

// One recording: the text and the displayed texts of speed, pitch and volume.
struct RecordRequest {
    std::string text;
    int voiceIndex = 0;
    std::string speed;
    std::string pit;
    std::string volume;
};

// "%Y%m%d%H%M%S.mp3" of the local time.
std::string RecordFileName(int64_t epochSeconds);

// Has the text synthesised into "RecordFile", named from the local time when
// the file's address came. The full path of the file, or "" on failure.
std::string RecordWorker(CKOVAData& hub, const RecordRequest& request);

}  // namespace kova
