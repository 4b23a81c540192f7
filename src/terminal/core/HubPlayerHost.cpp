/*
 * Adapts the hub to the player's host and ad-sync interfaces. Most calls pass straight through to
 * CKOVAData, its clock or its status. Everything the player publishes about the playing item goes
 * through the hub's PublishPlayingSong, which hands the shared PlayingSongRecord to a callback
 * that changes only its own fields. PublishItem carries m_lastHeard from one call to the next to
 * decide when the record's start time moves.
 */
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
    // Only playState is touched, so the title, position and counters set by other calls stay as
    // they are.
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

void HubPlayerHost::PublishItem(ItemSource source, int64_t itemId, int failuresInARow,
                                int64_t waitUntilMs) {
    // Taken once before the update, so the callback stamps one fixed time.
    const int64_t now = m_hub.Clock().NowMs();
    m_hub.PublishPlayingSong([&](PlayingSongRecord& r) {
        // "Since" moves only when what is heard changes, not on every step.
        const bool heard = r.playState == PlayState::Playing || r.playState == PlayState::Paused;
        // A start time counts as still valid only when one exists and the heard state is the same
        // as on the last call. Playing item 7 twice keeps sinceMs; switching to item 8 while
        // playing, or going from Playing to Stopped, sets it to now.
        const bool was = r.sinceMs != 0 && heard == m_lastHeard;
        if (!was || (heard && (r.source != source || r.itemId != itemId))) {
            r.sinceMs = now;
        }
        // m_lastHeard is read and written only here, inside the record's update.
        m_lastHeard = heard;
        r.source = source;
        r.itemId = itemId;
        r.failuresInARow = failuresInARow;
        r.waitUntilMs = waitUntilMs;
    });
}

void HubPlayerHost::CountItem(ItemSource source, bool played) {
    // Read once, before the record is edited.
    const bool local = m_hub.Settings()->planLocal;
    m_hub.PublishPlayingSong([&](PlayingSongRecord& r) {
        // A failure is counted whatever the source; only played items go to a per-source slot.
        if (!played) {
            ++r.itemFailures;
        } else if (source == ItemSource::Plan && local) {
            // Slot 5 holds plan items played from the local plan; other sources use their own
            // number as the index, and any number outside 0 to 4 is not counted.
            ++r.itemsPlayed[5];
        } else if (const int i = ToInt(source); i >= 0 && i < 5) {
            ++r.itemsPlayed[static_cast<size_t>(i)];
        }
    });
}

std::optional<IAdSyncHost::AdSyncSetting> HubPlayerHost::ReadAdSyncSetting() const {
    // JsonMember returns references into sync, so sync must stay alive while open and scale are
    // read.
    const Json::Value sync = m_hub.ConfigMember("AdMusicSyncPlay");
    const Json::Value& open = JsonMember(sync, "open");
    const Json::Value& scale = JsonMember(sync, "scale");
    // Both keys must be present, or there is no setting at all; a scale that is present but not a
    // number leaves the default scale of AdSyncSetting.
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
