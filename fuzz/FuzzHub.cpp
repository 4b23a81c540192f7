/*
 * Builds the hub over a scratch folder with a fixed clock, then clears its server addresses;
 * draining checks each queued download's decoded address before removing it.
 */
#include "FuzzHub.h"

#include "base/Text.h"

namespace kova::fuzz {

FuzzHub::FuzzHub(const char* tag) : m_dir(tag) {
    QuietLogs();
    HubEnvironment env;
    env.appDir = m_dir.Str();
    env.clock = &m_clock;
    // One try with a 1 ms timeout keeps any attempted connection from stalling an input.
    env.http.connectAttempts = 1;
    env.http.connectTimeout = std::chrono::milliseconds(1);
    m_hub = std::make_unique<CKOVAData>(env);
    ForgetServers();
}

void FuzzHub::ForgetServers() {
    m_hub->UpdateServers([](ServerAddresses& a) { a = ServerAddresses{}; });
}

void FuzzHub::DrainDownloads() {
    for (const DownloadEntry& e : m_hub->QueueSnapshot()) {
        // The queue refuses what decodes to a text with "`" in it.
        FUZZ_CHECK(UrlUTF8Decode(e.url).find('`') == std::string::npos);
        m_hub->RemoveDownLoad(e.url);
    }
    FUZZ_CHECK(m_hub->QueueLength() == 0);
}

}  // namespace kova::fuzz
