/*
 * These functions build the percent-encoded form bodies of the two text-to-speech requests and
 * turn the service's reply into a file address. SpeechClient then downloads that address into a
 * temporary file beside the target and renames it into place only when the result is whole. A
 * shared atomic serial keeps the temporary names of concurrent downloads apart.
 */
#include "terminal/core/SpeechClient.h"

#include <atomic>
#include <system_error>

#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "terminal/model/CloudApi.h"

namespace kova {
namespace {

// Temporary names stay distinct between downloads running at once.
std::atomic<unsigned> g_downloadSerial{0};

}  // namespace

int SpeechVoiceNumber(int voiceIndex) {
    // Index 2 maps to 4; every other index passes through unchanged, so 0 stays 0 and 3 stays 3.
    return voiceIndex == 2 ? 4 : voiceIndex;
}

std::string AnnouncementSpeechBody(const std::string& token, const std::string& sentence,
                                   int voiceIndex, int speed, int pit, int volume) {
    // Announcement requests are named "callstation" and take numeric tuning values.
    return FormBody{{"token", token}, {"name", "callstation"}, {"text", sentence}}
        .Add("voice", SpeechVoiceNumber(voiceIndex))
        .Add("speed", speed)
        .Add("pit", pit)
        .Add("volume", volume)
        .Add("preview", 1)
        .Text();
}

std::string RecordingSpeechBody(const std::string& token, const std::string& text, int voiceIndex,
                                const std::string& speed, const std::string& pit,
                                const std::string& volume) {
    // Recording requests are named "pcrecord" and pass their tuning values as strings, as given.
    return FormBody{{"token", token}, {"name", "pcrecord"}, {"text", text}}
        .Add("voice", SpeechVoiceNumber(voiceIndex))
        .Add("speed", speed)
        .Add("pit", pit)
        .Add("volume", volume)
        .Add("preview", 1)
        .Text();
}

std::string SpeechClient::RequestFileAddress(const std::string& body) const {
    KOVA_SCOPE_LOG("SpeechClient::RequestFileAddress");
    // The range check comes before the uint16_t cast, so the cast cannot wrap a bad port.
    if (m_server.host.empty() || m_server.port <= 0 || m_server.port > 65535) {
        LOG(ERROR) << "SpeechClient::RequestFileAddress no speech server";
        return {};
    }
    HTTPTransact http(m_http);
    if (!http.OpenHttp(m_server.host, static_cast<uint16_t>(m_server.port), true)) {
        return {};
    }
    std::string reply;
    if (const HttpResult result = http.PostTls(reply, body, kPath); result.Code() == 404) {
        // Why, for the shop's technician: refused, timed out, an error status.
        LOG(ERROR) << "SpeechClient::RequestFileAddress no reply: " << Describe(result);
        return {};
    }
    return FileAddressFromReply(reply);
}

std::string SpeechClient::FileAddressFromReply(const std::string& reply) {
    Json::Value doc;
    // A reply that parses to null counts as unparsable.
    if (!ParseJson(reply, doc) || doc.isNull()) {
        LOG(ERROR) << "Json parse error:" << LogExcerpt(reply);
        return {};
    }
    std::string address;
    // A missing, non-string or empty "data" all give an empty address.
    if (!GetString(doc, "data", address) || address.empty()) {
        LOG(ERROR) << "SpeechClient::RequestFileAddress reply without an address";
        return {};
    }
    return address;
}

bool SpeechClient::DownloadFile(const std::string& url, const std::filesystem::path& file) const {
    KOVA_SCOPE_LOG("SpeechClient::DownloadFile");
    HTTPTransact http(m_http);
    std::string object;
    if (!http.OpenUrl(url, object)) {
        return false;
    }
    // A cut or failed transfer must never sit under the real name, where it
    // would count as a finished file from then on.
    std::filesystem::path partial = file;
    // For "a.mp3" and serial 7, the temporary name is "a.mp3.7.part".
    partial += "." + std::to_string(++g_downloadSerial) + ".part";
    const HttpResult result = http.Download(object, partial.string(), {}, m_maxFileBytes);
    std::error_code ec;
    // ec is read after file_size, so a size error also means not whole; an empty file is rejected
    // too.
    const bool whole = result.Code() == 200 && std::filesystem::file_size(partial, ec) > 0 && !ec;
    if (whole) {
        std::filesystem::rename(partial, file, ec);
    }
    // A failed rename also lands here, and the partial file is removed.
    if (!whole || ec) {
        LOG(ERROR) << "SpeechClient::DownloadFile failed (" << Describe(result) << ") " << url;
        std::filesystem::remove(partial, ec);
        return false;
    }
    return true;
}

}  // namespace kova
