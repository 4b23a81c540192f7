#pragma once
// The player's view of the hub: its shared state, the panel and transition
// settings and the ad-sync state of the ad plan. All the player reads of the
// hub goes through here.
#include "terminal/playback/PlayerHost.h"

namespace kova {

class CKOVAData;

class HubPlayerHost final : public IPlayerHost, public IAdSyncHost {
  public:
    explicit HubPlayerHost(CKOVAData& hub) : m_hub(hub) {}

    // --- IPlayerHost -------------------------------------------------------------
    PlayState GetPlayState() const override;
    void SetPlayState(PlayState state) override;
    int Volume() const override;
    void SetVolume(int volume) override;
    int64_t LastAdEndTime() const override;
    void SetLastAdEndTime(int64_t seconds) override;
    int CountOnlinePlay() override;
    void SetPlayingSong(const std::string& title, const std::string& positionText,
                        bool online) override;
    void SetPlayingPosition(const std::string& positionText) override;
    int64_t TerminalId() const override;
    int PlayMode() const override;
    void SetPlayMode(int mode) override;
    std::string AudioDevice() const override;
    std::shared_ptr<const TerminalSettings> Settings() const override;
    const std::vector<std::string>& MediaExtensions() const override;
    const std::vector<std::string>& PictureExtensions() const override;
    int DuckDirection() const override;
    void SetDuckDirection(int direction) override;
    int64_t NowSeconds() const override;
    int64_t SendMessage(const Message& message) override;

    // --- IAdSyncHost ---------------------------------------------------------------
    bool ReadAdSyncWanted() override;
    void SetAdSyncConnected(bool connected) override;
    bool AdSyncConnected() const override;
    double DuckRatio() const override;
    int DuckMode() const override;
    void SetDuckMode(int mode) override;

  private:
    CKOVAData& m_hub;
};

}  // namespace kova
