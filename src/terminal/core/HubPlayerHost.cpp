#include "terminal/core/HubPlayerHost.h"

#include "base/Json.h"
#include "terminal/core/CKOVAData.h"

namespace kova {

int HubPlayerHost::Volume() const {
    return m_hub.Volume();
}

void HubPlayerHost::SetVolume(int volume) {
    m_hub.SetVolume(volume);
}

void HubPlayerHost::PublishPlayState(PlayState state) {
    m_hub.PublishPlayingSong([&](PlayingSongRecord& r) { r.playState = state; });
}

void HubPlayerHost::PublishOnlinePlays(int count) {
    m_hub.PublishPlayingSong([&](PlayingSongRecord& r) { r.onlinePlays = count; });
}

void HubPlayerHost::SetPlayingSong(const std::string& title, const std::string& positionText,
                                   bool online) {
    m_hub.PublishPlayingSong([&](PlayingSongRecord& r) {
        r.title = title;
        r.positionText = positionText;
        r.online = online;
    });
}

void HubPlayerHost::SetPlayingPosition(const std::string& positionText) {
    m_hub.PublishPlayingSong([&](PlayingSongRecord& r) { r.positionText = positionText; });
}

int64_t HubPlayerHost::TerminalId() const {
    return m_hub.GetStatus().terminalId;
}

PlayMode HubPlayerHost::GetPlayMode() const {
    return PlayModeFromInt(m_hub.GetStatus().playMode);
}

void HubPlayerHost::SetPlayMode(PlayMode mode) {
    m_hub.SetPlayMode(ToInt(mode));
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

int64_t HubPlayerHost::NowSeconds() const {
    return m_hub.Clock().NowSeconds();
}

int64_t HubPlayerHost::NowMs() const {
    return m_hub.Clock().NowMs();
}

uint64_t HubPlayerHost::NewMediaCount() const {
    return m_hub.NewMediaCount();
}

void HubPlayerHost::DiscardUnplayable(const std::string& path) {
    m_hub.DiscardUnplayable(path);
}

void HubPlayerHost::PostMessage(const Message& message) {
    m_hub.PostMessage(message.id, message.wParam, message.lParam, message.text);
}

std::optional<IAdSyncHost::AdSyncSetting> HubPlayerHost::ReadAdSyncSetting() const {
    const Json::Value sync = m_hub.ConfigMember("AdMusicSyncPlay");
    const Json::Value& open = JsonMember(sync, "open");
    const Json::Value& scale = JsonMember(sync, "scale");
    if (open.isNull() || scale.isNull()) {
        return std::nullopt;
    }
    AdSyncSetting setting;
    setting.open = IsOn(open);
    if (scale.isNumeric()) {
        setting.scale = scale.asDouble();
    }
    return setting;
}

}  // namespace kova
