/*
 * Holds the terminal's shared data. The constructor reads Server.ini, Config.ini, SaveData.ini
 * (after moving over whatever a legacy store still holds), Ver.ini and selscreen.ini from the app
 * folder, then settles the media cache folder. Saved state lives in m_saved and is rewritten whole
 * to SaveData.ini on each change. Config.ini is held as a JSON document under m_configMutex and
 * published as a new const TerminalSettings snapshot whenever it is read or written. Messages go
 * to a replaceable target, and play reports from four plan slots are filed into an outbox that
 * posts them to the business server.
 */
#include "terminal/core/CKOVAData.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "comm/ExtraCa.h"
#include "platform/AppDir.h"
#include "platform/Files.h"
#include "terminal/model/CloudApi.h"
#include "terminal/model/MediaKind.h"
#include "terminal/model/Messages.h"

namespace kova {
namespace {

// Decimal value of the leading digits; 0 when the text starts with no digit.
int64_t LeadingDigits(const std::string& text) {
    // Keeps text with no leading digit away from LeadingInt64: "12ab" gives 12, while "ab12" gives
    // 0.
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text.front())) == 0) {
        return 0;
    }
    return LeadingInt64(text);
}

std::string CollapseSlashes(const std::string& s) {
    std::string out;
    for (const char c : s) {
        // A slash is dropped only when it follows another, so "a//b///c" becomes "a/b/c".
        if (c != '/' || out.empty() || out.back() != '/') {
            out += c;
        }
    }
    return out;
}

// The media cache is always a folder named exactly "KOVAVideo": the cleaner
// deletes what no plan names there, so a shop folder that merely contains the
// word ("/media/d/MyKOVAVideoClips") must never become the cache itself.
std::string CacheFolderOf(const std::string& path) {
    std::string folder = CollapseSlashes(path);
    // Trailing slashes are removed, but a lone "/" is kept.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    constexpr std::string_view kName = "/KOVAVideo";
    // /media/d/Clips/ becomes /media/d/Clips/KOVAVideo, /x/KOVAVideo/ stays /x/KOVAVideo, and
    // /media/d/MyKOVAVideoClips gets /KOVAVideo appended.
    return folder.ends_with(kName) ? folder : folder + std::string(kName);
}

bool IsDirectory(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

}  // namespace

HubEnvironment HubEnvironment::System() {
    HubEnvironment env;
    env.appDir = GetAppDir();
    env.legacyStore = &SystemLegacyStore();
    // The autostart entry is named KOVAVIDEO and starts this executable.
    env.installAutostart = [] { return InstallAutostart("KOVAVIDEO", ExecutablePath()); };
    return env;
}

CKOVAData::CKOVAData(HubEnvironment env)
    : m_env(std::move(env)),
      m_target(&m_nullTarget),
      m_reports(
          m_env.appDir + PlayOutbox::kFileName,
          [this](const std::string& body, std::string& reply) {
              // Reports are posted as form bodies to the business server's /api/terminal/play; the
              // outbox file lives in the app folder.
              return PostForm(m_env.http, GetServers().business, "/api/terminal/play", body, reply);
          },
          m_env.clock != nullptr ? *m_env.clock : SystemClock()),
      m_plan(m_scheduleHost),
      m_adPlan(m_scheduleHost),
      m_push(m_scheduleHost),
      m_songSheet(m_scheduleHost, m_plan) {
    // m_reports was already given the system clock when none was set; filling m_env.clock here
    // lets later code use it without a null check.
    if (m_env.clock == nullptr) {
        m_env.clock = &SystemClock();
    }
    // Requests made with m_env.http carry the hub's cancel.
    m_env.http.cancel = m_cancel;
    LOG(INFO) << "CKOVAData::CKOVAData start";
    // The order matters: settings from Config.ini seed the status and choose the CA file, and
    // InitSaveMusicPath needs the saveMusicPath that ReadSaveData loads.
    ReadServerIni();
    ReadConfig();
    SeedFromSettings(*Settings());
    // A service whose certificate a CA of its own signed (the shop's, a
    // speech server, the demo's simulator) is trusted through this PEM file.
    // Decided once, here: every request of this run reads the settings
    // without a lock.
    if (m_env.http.extraCaFile.empty()) {
        // This runs only when the environment gave no CA file of its own.
        m_env.http.extraCaFile = ExtraCaFile(Settings()->extraCaFile, AppDir());
    }
    ReadSaveData();
    AutoRun();
    GlobalUserOffline();
    InitSaveMusicPath();
    ReadVerINI();
    mediaExtensions = DefaultMediaExtensions();
    pictureExtensions = DefaultPictureExtensions();
    ReadScreenSelection();
    LOG(INFO) << "CKOVAData::CKOVAData end";
}

void CKOVAData::SendReportsAsFiled() {
    // All four slots get the same sink, so reports of every kind end up in one outbox.
    for (PlayReportSlot* slot : {&m_plan.PlayReports(), &m_adPlan.PlayReports(),
                                 &m_push.PlayReports(), &m_songSheet.PlayReports()}) {
        slot->SetSink([this](const PlayReport& report) { m_reports.File(report); });
    }
}

void CKOVAData::SetMessageTarget(IMessageTarget* target) {
    // A null target is replaced by m_nullTarget, so Post and Send never go through a null pointer.
    m_target = target != nullptr ? target : &m_nullTarget;
}

void CKOVAData::PostMessage(int id, int64_t wParam, int64_t lParam, std::string text) {
    // The target is read with an atomic load, so SetMessageTarget can swap it while messages are
    // sent.
    m_target.load()->Post({id, wParam, lParam, std::move(text)});
}

int64_t CKOVAData::SendMessage(int id, int64_t wParam, int64_t lParam, std::string text) {
    return m_target.load()->Send({id, wParam, lParam, std::move(text)});
}

// --- saved state -------------------------------------------------------------

void CKOVAData::UpdateSavedState(const std::function<void(SavedState&)>& fn) {
    // Every change rewrites the whole SaveData.ini at once.
    m_saved.Update(fn);
    WriteSaveData();
}

bool CKOVAData::ReadSaveData() {
    if (m_env.legacyStore != nullptr) {
        if (const auto legacy = m_env.legacyStore->Read()) {
            m_saved.Update([&](SavedState& s) {
                // Legacy ids are 32-bit, so only the low half of the 64-bit field is replaced: a
                // field of 0x100000005 given 7 becomes 0x100000007.
                auto low = [](int64_t& field, uint32_t v) {
                    field = static_cast<int64_t>(
                        (static_cast<uint64_t>(field) & 0xFFFFFFFF00000000ULL) | v);
                };
                // Only values the legacy store actually holds are copied; the rest of the state is
                // left alone.
                if (legacy->code)
                    s.code = *legacy->code;
                if (legacy->terminalId)
                    low(s.terminalId, *legacy->terminalId);
                if (legacy->shopcode)
                    s.shopcode = *legacy->shopcode;
                if (legacy->planId)
                    low(s.planId, *legacy->planId);
                if (legacy->lastMusicUpdate)
                    s.lastMusicUpdate = static_cast<int64_t>(*legacy->lastMusicUpdate);
                if (legacy->adplanId)
                    low(s.adplanId, *legacy->adplanId);
                if (legacy->adUpdateTime)
                    s.adUpdateTime = static_cast<int64_t>(*legacy->adUpdateTime);
                if (legacy->saveMusicPath)
                    s.saveMusicPath = *legacy->saveMusicPath;
            });
            // The legacy copy is removed and SaveData.ini is written, so the move happens once and
            // the read below sees the moved values.
            m_env.legacyStore->Remove();
            WriteSaveData();
        }
    }
    try {
        Json::Value doc;
        // A missing file, or one that is not a JSON object, leaves the state as it is and returns
        // false.
        if (!ReadJsonFile(FilePath("SaveData.ini"), doc) || !doc.isObject()) {
            return false;
        }
        m_saved.Update([&](SavedState& s) {
            GetString(doc, "Code", s.code);
            GetInt64(doc, "terminalId", s.terminalId);
            GetString(doc, "shopcode", s.shopcode);
            GetInt64(doc, "planId", s.planId);
            GetInt64(doc, "lastMusicUpdate", s.lastMusicUpdate);
            GetInt64(doc, "AdplanId", s.adplanId);
            GetInt64(doc, "adUpdateTime", s.adUpdateTime);
            GetString(doc, "SaveMusicPath", s.saveMusicPath);
        });
        return true;
    } catch (const std::exception& e) {
        LOG(ERROR) << "CKOVAData::ReadSaveData catch " << e.what();
        return false;
    }
}

void CKOVAData::WriteSaveData() {
    // Serialised so two threads' writes land in the order their snapshots were taken.
    const std::lock_guard<std::mutex> lock(m_saveFileMutex);
    const SavedState s = m_saved.Get();
    Json::Value doc(Json::objectValue);
    doc["Code"] = s.code;
    doc["terminalId"] = Json::Int64(s.terminalId);
    doc["shopcode"] = s.shopcode;
    doc["planId"] = Json::Int64(s.planId);
    doc["lastMusicUpdate"] = Json::Int64(s.lastMusicUpdate);
    doc["AdplanId"] = Json::Int64(s.adplanId);
    doc["adUpdateTime"] = Json::Int64(s.adUpdateTime);
    doc["SaveMusicPath"] = s.saveMusicPath;
    if (!WriteJsonFile(FilePath("SaveData.ini"), doc)) {
        LOG(ERROR) << "CKOVAData::WriteSaveData write SaveData.ini error";
    }
}

bool CKOVAData::ReadRegedit() {
    // A failed read leaves the status and the plans untouched.
    if (!ReadSaveData()) {
        LOG(ERROR) << "CKOVAData::ReadRegedit error";
        return false;
    }
    const SavedState s = m_saved.Get();
    // Only the id and the shop code go into the live status; the plans read their own values.
    m_status.Update([&](TerminalStatus& st) {
        st.terminalId = s.terminalId;
        st.shopcode = s.shopcode;
    });
    m_plan.ReadRegedit();
    m_adPlan.ReadRegedit();
    return true;
}

bool CKOVAData::WriteRegedit() {
    const TerminalStatus st = m_status.Get();
    // A zero id or an empty shop code is not written, so an unset status never wipes stored
    // values; each update rewrites SaveData.ini.
    if (st.terminalId != 0) {
        UpdateSavedState([&](SavedState& s) { s.terminalId = st.terminalId; });
    }
    if (!st.shopcode.empty()) {
        UpdateSavedState([&](SavedState& s) { s.shopcode = st.shopcode; });
    }
    m_plan.WriteRegedit(st.planId, st.lastMusicUpdate);
    m_adPlan.WriteRegedit(st.adplanId, st.adUpdateTime);
    // Always returns true.
    return true;
}

void CKOVAData::SaveCode(const std::string& code) {
    const bool changed = m_saved.Update([&](SavedState& s) {
        if (s.code == code) {
            return false;
        }
        s.code = code;
        // The id follows the code's leading digits: "123abc" gives 123, and a code that starts
        // with a letter gives 0.
        s.terminalId = LeadingDigits(code);
        return true;
    });
    // An unchanged code writes nothing.
    if (changed) {
        WriteSaveData();
    }
}

// --- settings document ---------------------------------------------------------

void CKOVAData::ReadConfig() {
    Json::Value doc;
    if (!ReadJsonFile(FilePath("Config.ini"), doc)) {
        // A missing or unreadable Config.ini is read as a null document, and the settings are
        // published from that.
        doc = Json::Value();
    }
    // The lock also covers the publish, so the snapshot always matches m_config.
    const std::lock_guard<std::mutex> lock(m_configMutex);
    m_config = doc;
    PublishSettingsLocked();
}

bool CKOVAData::WriteConfig(const Json::Value& doc) {
    const std::lock_guard<std::mutex> lock(m_configMutex);
    // The file is written first and m_config changes only on success, so memory never runs ahead
    // of disk.
    if (!WriteJsonFile(FilePath("Config.ini"), doc)) {
        LOG(ERROR) << "CKOVAData::WriteConfig write Config.ini error";
        return false;
    }
    m_config = doc;
    PublishSettingsLocked();
    return true;
}

Json::Value CKOVAData::GetConfig() const {
    const std::lock_guard<std::mutex> lock(m_configMutex);
    return m_config;
}

Json::Value CKOVAData::ConfigMember(const char* key) const {
    const std::lock_guard<std::mutex> lock(m_configMutex);
    // The member is copied out while the lock is held.
    return JsonMember(m_config, key);
}

void CKOVAData::PublishSettingsLocked() {
    // Readers hold a shared pointer to a const snapshot, so a new publish never changes settings
    // someone already has.
    auto settings = std::make_shared<const TerminalSettings>(TerminalSettings::Parse(m_config));
    m_settings.Set(std::move(settings));
}

void CKOVAData::SeedFromSettings(const TerminalSettings& settings) {
    // Only settings that Config.ini actually gives override the current values; the two video
    // fields keep theirs when absent.
    if (settings.playMode) {
        m_status.Update([&](TerminalStatus& st) { st.playMode = *settings.playMode; });
    }
    if (settings.curSongPlayEndPush) {
        m_push.curSongPlayEndPush = *settings.curSongPlayEndPush;
    }
    if (settings.saveMusicSizeMb) {
        m_saveMusicSizeMb = *settings.saveMusicSizeMb;
    }
    if (!settings.audioOutputDevice.empty()) {
        m_audioDevice.Set(settings.audioOutputDevice);
    }
    m_status.Update([&](TerminalStatus& st) {
        st.videoWhirl = settings.videoWhirl.value_or(st.videoWhirl);
        st.videoDisplayType = settings.videoDisplayType.value_or(st.videoDisplayType);
    });
    m_plan.SetPlayEndScheCutSong(settings.playEndScheCutSong);
}

void CKOVAData::ApplyCustomize(const std::string& text) {
    Json::Value doc = GetConfig();
    // Without a Config.ini, nothing is applied and no file is created.
    if (doc.isNull()) {
        return;
    }
    if (!doc.isObject()) {
        LOG(ERROR) << "CKOVAData::ApplyCustomize Config.ini is not an object";
        return;
    }
    bool changed = false;
    if (!text.empty()) {
        // text lists switch numbers separated by ";": "3;7" turns switches 3 and 7 on and every
        // other listed switch off.
        const auto items = SplitText(text, ';');
        const std::set<std::string> wanted(items.begin(), items.end());
        for (const SwitchedSetting& setting : SwitchedSettings()) {
            const bool on = wanted.count(std::to_string(setting.number)) > 0;
            if (SwitchIsOn(doc, setting) != on) {
                SetSwitch(doc, setting, on);
                changed = true;
            }
        }
    } else {
        // Empty text turns every switch off.
        for (const SwitchedSetting& setting : SwitchedSettings()) {
            if (SwitchIsOn(doc, setting)) {
                SetSwitch(doc, setting, false);
                changed = true;
            }
        }
    }
    // Nothing is written or announced unless a switch changed; after the write, Config.ini is read
    // back and the window is told with a synchronous message.
    if (changed && WriteConfig(doc)) {
        ReadConfig();
        SendMessage(msg::kCustomize, 0, 0);
    }
}

void CKOVAData::ApplyServiceSettings(const Json::Value& obj) {
    if (!obj.isObject()) {
        return;
    }
    std::string text;
    if (GetString(obj, "customize", text)) {
        ApplyCustomize(text);
    }
    if (GetString(obj, "logo", text)) {
        m_logo.Set(text);
    }
    if (GetString(obj, "companyname", text)) {
        m_companyName.Set(text);
    }
    if (GetString(obj, "savemusicsize", text)) {
        // A size of 0 from a garbled text would make the cleaner empty the cache.
        if (text.empty() || std::isdigit(static_cast<unsigned char>(text.front())) == 0) {
            LOG(ERROR) << "CKOVAData::ApplyServiceSettings savemusicsize not a number: "
                       << LogExcerpt(text);
        } else {
            // The leading digits, capped at INT32_MAX: "500MB" gives 500.
            const int size = static_cast<int>(std::min<int64_t>(LeadingInt64(text), INT32_MAX));
            // Config.ini is rewritten only when the size changed, and only if the file already
            // exists.
            if (size != m_saveMusicSizeMb) {
                m_saveMusicSizeMb = size;
                Json::Value doc = GetConfig();
                if (!doc.isNull()) {
                    doc["savemusicsize"] = size;
                    WriteConfig(doc);
                }
            }
        }
    }
    if (GetString(obj, "groupname", text)) {
        m_groupName.Set(text);
    }
}

void CKOVAData::SetPlayMode(int mode) {
    // The live status changes even when there is no Config.ini to store the mode in.
    m_status.Update([&](TerminalStatus& st) { st.playMode = mode; });
    Json::Value doc = GetConfig();
    if (!doc.isNull()) {
        doc["playmode"] = mode;
        WriteConfig(doc);
    }
}

void CKOVAData::SetAudioOutputDevice(const std::string& name) {
    m_audioDevice.Set(name);
    Json::Value doc = GetConfig();
    // A null document gets this one key and is written as a new object; any other non-object is
    // left unwritten, though the device is already set in memory.
    if (!doc.isNull() && !doc.isObject()) {
        return;
    }
    doc["audiooutputdevice"] = name;
    WriteConfig(doc);
}

// --- other files ------------------------------------------------------------------

void CKOVAData::ReadServerIni() {
    Json::Value doc;
    // A missing or malformed Server.ini leaves the addresses as they were.
    if (!ReadJsonFile(FilePath("Server.ini"), doc) || !doc.isObject()) {
        LOG(ERROR) << "CKOVAData::ReadServerIni Server.ini missing or not JSON";
        return;
    }
    m_servers.Update([&](ServerAddresses& a) {
        GetString(doc, "ip", a.entry.host);
        GetInt(doc, "port", a.entry.port);
        GetString(doc, "transformip", a.transform.host);
        GetInt(doc, "transformport", a.transform.port);
        GetString(doc, "transformtoken", a.speechToken);
        GetString(doc, "statusserverip", a.status.host);
        GetInt(doc, "statusserverport", a.status.port);
        GetString(doc, "businessserverip", a.business.host);
        GetInt(doc, "businessserverport", a.business.port);
    });
}

void CKOVAData::ReadVerINI() {
    const auto text = ReadWholeFile(FilePath("Ver.ini"));
    if (!text) {
        LOG(ERROR) << "CKOVAData::ReadVerINI Ver.ini open error";
        return;
    }
    // The version is the whole file text, exactly as read.
    m_softVersion.Set(*text);
}

void CKOVAData::ReadScreenSelection() {
    if (const auto text = ReadWholeFile(FilePath("selscreen.ini"))) {
        // A missing file keeps the current selection.
        m_selectedScreen = static_cast<int>(LeadingInt64(*text));
    }
}

bool CKOVAData::WriteScreenSelection(int screen) {
    return WriteFileAtomic(FilePath("selscreen.ini"), std::to_string(screen));
}

void CKOVAData::PlayAnnouncementFile(const std::string& name, const std::string& fullPath) {
    KOVA_SCOPE_LOG("CKOVAData::PlayAnnouncementFile");
    STVodInfo item;
    item.type = std::string("1");  // not a literal: GCC 12 warns wrongly under ASan
    item.playname = name;
    // The pushed list decodes its addresses: "%" and "+" of the path are
    // written so that decoding gives the path back unchanged.
    for (const char c : fullPath) {
        // For example, /a/50%+x.mp3 is written as /a/50%25%2Bx.mp3; every other character goes in
        // unchanged.
        if (c == '%') {
            item.playurl += "%25";
        } else if (c == '+') {
            item.playurl += "%2B";
        } else {
            item.playurl += c;
        }
    }
    m_push.AddVodInfo(item, true);
    NoteNewMedia();
}

// --- media folder ----------------------------------------------------------------

void CKOVAData::InitSaveMusicPath() {
    const std::string fallback = m_env.appDir + "KOVAVideo";
    const std::string saved = m_saved.Get().saveMusicPath;
    // With no saved path, the app folder's KOVAVideo is used; a saved path is first normalised by
    // CacheFolderOf.
    std::string folder = saved.empty() ? fallback : CacheFolderOf(saved);
    std::error_code ec;
    // If the folder is missing and cannot be made, the app folder's KOVAVideo is used instead,
    // without trying to create it.
    if (!IsDirectory(folder) && !std::filesystem::create_directories(folder, ec)) {
        LOG(ERROR) << "CKOVAData::InitSaveMusicPath CreateDirectory create error,current create";
        folder = fallback;
    }
    m_cache.SetFolder(folder);
    // The saved path is rewritten when normalising or the fallback changed it, so a saved
    // "/media/d" becomes "/media/d/KOVAVideo".
    if (saved != folder) {
        UpdateSavedState([&](SavedState& s) { s.saveMusicPath = folder; });
    }
}

void CKOVAData::SetSaveMusicPath(const std::string& path) {
    const std::string folder = CacheFolderOf(path);
    // The cache is switched and the path saved before the folder is made; a failure to make it is
    // only logged.
    m_cache.SetFolder(folder);
    UpdateSavedState([&](SavedState& s) { s.saveMusicPath = folder; });
    std::error_code ec;
    if (!IsDirectory(folder) && !std::filesystem::create_directories(folder, ec)) {
        LOG(ERROR) << "CKOVAData::SetSaveMusicPath CreateDirectory create error";
    }
}

float CKOVAData::GetFreeDiskByName(const std::string& path) {
    // The kova:: qualifier is needed because the unqualified name would find this member and call
    // itself.
    return kova::GetFreeDiskByName(path);
}

float CKOVAData::GetSaveDiskFree() const {
    return GetFreeDiskByName(GetSaveFolder());
}

void CKOVAData::AutoRun() {
    // An empty hook skips autostart, and a failed install is not logged.
    if (m_env.installAutostart && m_env.installAutostart()) {
        LOG(INFO) << "CKOVAData::AutoRun SetStringValue suc";
    }
}

void CKOVAData::GlobalUserOffline() {
    VLOG(1) << "CKOVAData::GlobalUserOffline nothing to do on this platform";
}

}  // namespace kova
