#include "terminal/core/HubPlayerHost.h"

#include "terminal/core/CKOVAData.h"

namespace kova {

PlayState HubPlayerHost::GetPlayState() const {
    return PlayStateFromInt(m_hub.playState.load());
}

void HubPlayerHost::SetPlayState(PlayState state) {
    m_hub.playState = ToInt(state);
}

int HubPlayerHost::Volume() const {
    return m_hub.Volume();
}

void HubPlayerHost::SetVolume(int volume) {
    m_hub.SetVolume(volume);
}

int64_t HubPlayerHost::LastAdEndTime() const {
    return m_hub.lastAdEndTime.load();
}

void HubPlayerHost::SetLastAdEndTime(int64_t seconds) {
    m_hub.lastAdEndTime = seconds;
}

int HubPlayerHost::CountOnlinePlay() {
    return m_hub.onlinePlayCount++;
}

void HubPlayerHost::SetPlayingSong(const std::string& title, const std::string& positionText,
                                   bool online) {
    m_hub.playingSong.Update([&](PlayingSongRecord& r) {
        r.title = title;
        r.positionText = positionText;
        r.online = online;
    });
}

void HubPlayerHost::SetPlayingPosition(const std::string& positionText) {
    m_hub.playingSong.Update([&](PlayingSongRecord& r) { r.positionText = positionText; });
}

int64_t HubPlayerHost::TerminalId() const {
    return m_hub.GetStatus().terminalId;
}

int HubPlayerHost::PlayMode() const {
    return m_hub.GetStatus().playMode;
}

void HubPlayerHost::SetPlayMode(int mode) {
    m_hub.SetPlayMode(mode);
}

std::string HubPlayerHost::AudioDevice() const {
    return m_hub.AudioDevice();
}

std::shared_ptr<const TerminalSettings> HubPlayerHost::Settings() const {
    return m_hub.Settings();
}

const std::vector<std::string>& HubPlayerHost::MediaExtensions() const {
    return m_hub.MediaExtensions();
}

const std::vector<std::string>& HubPlayerHost::PictureExtensions() const {
    return m_hub.PictureExtensions();
}

int HubPlayerHost::DuckDirection() const {
    return m_hub.AdPlan().duckDirection.load();
}

void HubPlayerHost::SetDuckDirection(int direction) {
    m_hub.AdPlan().duckDirection = direction;
}

int64_t HubPlayerHost::NowSeconds() const {
    return m_hub.Clock().NowSeconds();
}

int64_t HubPlayerHost::SendMessage(const Message& message) {
    return m_hub.SendMessage(message.id, message.wParam, message.lParam, message.text);
}

bool HubPlayerHost::ReadAdSyncWanted() {
    CAdPlan& ad = m_hub.AdPlan();
    ad.ReadAdSyncConfig();
    return ad.adSyncConnected.load();
}

void HubPlayerHost::SetAdSyncConnected(bool connected) {
    m_hub.AdPlan().adSyncConnected = connected;
}

bool HubPlayerHost::AdSyncConnected() const {
    return m_hub.AdPlan().adSyncConnected.load();
}

double HubPlayerHost::DuckRatio() const {
    return m_hub.AdPlan().duckRatio.load();
}

int HubPlayerHost::DuckMode() const {
    return m_hub.AdPlan().duckMode.load();
}

void HubPlayerHost::SetDuckMode(int mode) {
    m_hub.AdPlan().duckMode = mode;
}

}  // namespace kova
