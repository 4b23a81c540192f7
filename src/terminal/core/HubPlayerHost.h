#pragma once
// The player's view of the hub: the operator's volume, the status report,
// the panel and transition settings, the clock and the main window. All the
// player reads of the hub goes through here.
#include "terminal/playback/PlayerHost.h"

namespace kova {

class CKOVAData;

class HubPlayerHost final : public IPlayerHost, public IAdSyncHost {
  public:
    explicit HubPlayerHost(CKOVAData& hub) : m_hub(hub) {}

    // --- IPlayerHost -------------------------------------------------------------
    int Volume() const override;
    void SetVolume(int volume) override;
    void PublishPlayState(PlayState state) override;
    void PublishOnlinePlays(int count) override;
    void SetPlayingSong(const std::string& title, const std::string& positionText,
                        bool online) override;
    void SetPlayingPosition(const std::string& positionText) override;
    int64_t TerminalId() const override;
    PlayMode GetPlayMode() const override;
    void SetPlayMode(PlayMode mode) override;
    std::string AudioDevice() const override;
    std::shared_ptr<const TerminalSettings> Settings() const override;
    const std::vector<std::string>& MediaExtensions() const override;
    const std::vector<std::string>& PictureExtensions() const override;
    int64_t NowSeconds() const override;
    int64_t NowMs() const override;
    uint64_t NewMediaCount() const override;
    void DiscardUnplayable(const std::string& path) override;
    void PostMessage(const Message& message) override;
    void PublishItem(ItemSource source, int64_t itemId, int failuresInARow,
                     int64_t waitUntilMs) override;
    void CountItem(ItemSource source, bool played) override;

    // --- IAdSyncHost ---------------------------------------------------------------
    std::optional<AdSyncSetting> ReadAdSyncSetting() const override;

  private:
    CKOVAData& m_hub;
    bool m_lastHeard = false;  // inside PublishItem's update only
};

}  // namespace kova
