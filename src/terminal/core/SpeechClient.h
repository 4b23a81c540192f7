#pragma once
// The speech server's text-to-speech request and the download of the file it
// synthesised. Every call blocks on the network: run it on a worker.
#include <cstdint>
#include <filesystem>
#include <string>

#include "comm/HTTPTransact.h"
#include "terminal/model/TerminalStatus.h"

namespace kova {

// The service's voice numbers skip 2: the third voice of the lists is 4.
int SpeechVoiceNumber(int voiceIndex);

// Form bodies (values percent-encoded, as every request of the terminal) of
// the two kinds of request. They carry the access token: never log them.
std::string AnnouncementSpeechBody(const std::string& token, const std::string& sentence,
                                   int voiceIndex, int speed, int pit, int volume);
std::string RecordingSpeechBody(const std::string& token, const std::string& text, int voiceIndex,
                                const std::string& speed, const std::string& pit,
                                const std::string& volume);

class SpeechClient {
  public:
    static constexpr const char* kPath = "api/song/texttospeech";

    // A synthesised call or recording text is far smaller; a server that
    // sends more must not fill the disk or hold the worker.
    static constexpr int64_t kMaxFileBytes = int64_t{8} * 1024 * 1024;

    SpeechClient(ServerAddress server, HttpSettings http, int64_t maxFileBytes = kMaxFileBytes)
        : m_server(std::move(server)), m_http(std::move(http)), m_maxFileBytes(maxFileBytes) {}

    // Posts body over TLS and returns the reply's "data", the address of the
    // synthesised file; empty when the server cannot be reached or the reply
    // is not JSON or holds no address.
    std::string RequestFileAddress(const std::string& body) const;
    // The address a reply names in "data"; empty when the reply is not JSON
    // or holds no address.
    static std::string FileAddressFromReply(const std::string& reply);

    // Downloads url into file by way of a temporary file beside it: file
    // appears, whole, only when the download ended complete with status 200
    // and was not empty nor longer than the cap. An existing file is
    // replaced only then.
    bool DownloadFile(const std::string& url, const std::filesystem::path& file) const;

  private:
    ServerAddress m_server;
    HttpSettings m_http;
    int64_t m_maxFileBytes;
};

}  // namespace kova
