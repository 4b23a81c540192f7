/*
 * Implements what the play plan and the ad plan share. It keeps the held id and stamp pair
 * mirrored in the saved state and runs one fetch at a time. It saves the fetched document and
 * keeps the operator's removal lists. A fetch runs Fetchable and the post, then the owner's
 * InstallReply, which sets the document and writes it. When saved, the pair is recorded for
 * Changed fetches and downloads are queued. m_unsaved remembers a plan that plays from memory
 * only, so fetching it again only rewrites the file. While the file is rewritten, the saved pair
 * is zeroed.
 */
#include "terminal/schedule/PlanStore.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "platform/Files.h"
#include "terminal/model/CloudApi.h"

namespace kova {

PlanStore::PlanStore(IScheduleHost& host, const PlanStoreNames& names)
    : m_host(host), m_names(names) {}

std::string PlanStore::SaveFilePath() const {
    // No separator is added, so the path is AppDir's text followed directly by the file name.
    return m_host.AppDir() + m_names.saveFile;
}

// --- the plan held ------------------------------------------------------------------

void PlanStore::ReadRegedit() {
    // One snapshot gives both fields of the pair.
    const SavedState s = m_host.GetSavedState();
    m_id = s.*m_names.idField;
    m_stamp = s.*m_names.stampField;
}

void PlanStore::WriteRegedit(int64_t id, int64_t stamp) {
    m_id = id;
    m_stamp = stamp;
    m_host.UpdateSavedState([&](SavedState& s) {
        s.*m_names.idField = id;
        s.*m_names.stampField = stamp;
    });
}

void PlanStore::UpdateRegedit(int64_t id, int64_t stamp) {
    KOVA_SCOPE_LOG(m_names.updateScope);
    {
        // Whatever is recorded now replaced a plan held in memory only.
        const std::lock_guard<std::mutex> lock(m_unsavedMutex);
        m_unsaved.reset();
    }
    m_id = id;
    m_stamp = stamp;
    // Against the saved state, not the pair in memory: after ForgetPlanIds,
    // or once WriteSaveFile dropped the pair on file, the two differ. One
    // write, so a crash never leaves half of a pair.
    const SavedState saved = m_host.GetSavedState();
    if (saved.*m_names.idField != id || saved.*m_names.stampField != stamp) {
        m_host.UpdateSavedState([&](SavedState& s) {
            s.*m_names.idField = id;
            s.*m_names.stampField = stamp;
        });
    }
    // Unsigned, as the service's ids are: a negative one is no plan either.
    if (static_cast<uint64_t>(id) > 0 && static_cast<uint64_t>(stamp) > 1) {
        // The owner's hook runs before the receipt goes out.
        PlanTaken();
        SendReceipt(id, stamp);
    }
}

void PlanStore::SendReceipt(int64_t id, int64_t stamp) {
    const int64_t terminalId = m_host.TerminalId();
    KOVA_SCOPE_LOG(m_names.receiptScope);
    const std::string body =
        FormBody().Add("id", terminalId).Add(m_names.idKey, id).Add(m_names.stampKey, stamp).Text();
    std::string reply;
    // Only a 404 reply is logged. The receipt's outcome changes nothing that is held.
    if (PostForm(m_host.Http(), m_host.BusinessServer(), m_names.receiptPath, body, reply).Code() ==
        404) {
        LOG(ERROR) << m_names.receiptScope << " post error";
    }
}

void PlanStore::ForgetPlanIds() {
    // The saved state keeps the old pair, so ReadRegedit after a restart brings it back.
    m_id = 0;
    m_stamp = 0;
}

bool PlanStore::IsPlanChanged(int64_t id, int64_t stamp) {
    if (id == m_id && stamp == m_stamp) {
        return false;
    }
    if (id != 0) {
        return true;
    }
    // Empties the plan and records (0, stamp), so the same status next time returns false at the
    // first test.
    ClearPlan(0, stamp);
    return false;
}

void PlanStore::ClearPlan(int64_t id, int64_t stamp) {
    KOVA_SCOPE_LOG(m_names.clearScope);
    // The document is emptied first because InstallEmpty writes the save file from it.
    SetDocument(Json::Value());
    InstallEmpty();
    UpdateRegedit(id, stamp);
}

// --- fetch ------------------------------------------------------------------------------

void PlanStore::Plan(PlanFetch fetch, int64_t id, int64_t stamp) {
    FetchPlan(fetch, id, stamp);
}

bool PlanStore::FetchPlan(PlanFetch fetch, int64_t id, int64_t stamp) {
    // exchange returns the previous flag. A second caller returns at once and leaves the flag set
    // for the running fetch, which clears it at the end.
    if (m_busy.exchange(true)) {
        LOG(INFO) << m_names.fetchScope << " Getting";
        return true;
    }
    KOVA_SCOPE_LOG(m_names.fetchScope);
    Installed installed = Installed::No;
    bool onlyWrite = false;
    std::string reply;
    Json::Value doc;
    // When Fetchable refuses the id or the post fails, installed stays No: nothing changes and
    // false is returned.
    if (Fetchable(id) && PostForJson(m_host.Http(), m_host.BusinessServer(), m_names.fetchPath,
                                     FormBody().Add(m_names.idKey, id).Text(), reply, doc)) {
        // Only an excerpt of the reply is kept for the log: the parsed
        // document and then the installed model are the one copy of the plan.
        const std::string excerpt = LogExcerpt(reply);
        // Swapping with an empty string frees the reply's buffer, which clear alone need not do.
        std::string().swap(reply);
        {
            const std::lock_guard<std::mutex> lock(m_unsavedMutex);
            // Example: with m_unsaved (9,40), a fetch of (9,40) only rewrites the file, while
            // (9,41) installs afresh.
            onlyWrite = m_unsaved == std::make_pair(id, stamp);
        }
        installed = InstallReply(std::move(doc), excerpt, onlyWrite);
    }
    if (installed == Installed::Saved) {
        {
            const std::lock_guard<std::mutex> lock(m_unsavedMutex);
            m_unsaved.reset();
        }
        // Other fetch kinds install and save but leave the held pair as it is.
        if (fetch == PlanFetch::Changed) {
            UpdateRegedit(id, stamp);
        }
        QueueDownloads();
    } else if (installed == Installed::InMemory) {
        LOG(ERROR) << m_names.fetchScope << " plan " << id
                   << " plays from memory only: " << m_names.saveFile
                   << " not written, so it is not recorded and is fetched again";
        {
            const std::lock_guard<std::mutex> lock(m_unsavedMutex);
            m_unsaved = std::make_pair(id, stamp);
        }
        // No pair held: the next status asks for the plan again, also after a
        // fetch that only refreshed the held one.
        ForgetPlanIds();
        // With onlyWrite the playing plan was not installed again, so its media are not queued
        // again.
        if (!onlyWrite) {
            QueueDownloads();
        }
    }
    // A plan that plays from memory still gives false.
    const bool result = installed == Installed::Saved;
    m_busy = false;
    return result;
}

// --- save file ------------------------------------------------------------------------------

void PlanStore::SetDocument(Json::Value doc) {
    const std::lock_guard<std::mutex> lock(m_docMutex);
    m_doc = std::move(doc);
}

bool PlanStore::WriteSaveFile() {
    const std::lock_guard<std::mutex> lock(m_docMutex);
    // The saved pair names the plan in the file. While the file changes it
    // names none, so a crash before the new pair is saved makes the next
    // start fetch again instead of trusting a pair the file no longer holds.
    const SavedState saved = m_host.GetSavedState();
    if (saved.*m_names.idField != 0 || saved.*m_names.stampField != 0) {
        m_host.UpdateSavedState([&](SavedState& s) {
            s.*m_names.idField = 0;
            s.*m_names.stampField = 0;
        });
    }
    // m_doc is released before the write, even if the write then fails. A later call without
    // SetDocument finds a null document.
    std::string text = StyledJson(m_doc);
    m_doc = Json::Value();
    const uint64_t cap = m_saveFileCap;
    // An oversized text is logged here and then refused by the same test below, which logs the
    // write error too.
    if (text.size() > cap) {
        LOG(ERROR) << m_names.writeScope << " " << m_names.saveFile << " of " << text.size()
                   << " bytes is over " << cap << ", not written";
    }
    // On failure the saved pair stays zeroed, so a restart does not claim this plan. On success
    // UpdateRegedit records it later.
    if (text.size() > cap || !WriteFileAtomic(SaveFilePath(), text)) {
        LOG(ERROR) << m_names.writeScope << " write " << m_names.saveFile << " error";
        return false;
    }
    return true;
}

std::optional<std::string> PlanStore::ReadSaveFile() {
    const std::string path = SaveFilePath();
    std::optional<std::string> text;
    // Only a known size over the cap skips the read. When no size is returned, the read is still
    // tried.
    if (const auto size = RegularFileSize(path); size && *size > m_saveFileCap) {
        LOG(ERROR) << m_names.readScope << " " << m_names.saveFile << " of " << *size
                   << " bytes is over " << m_saveFileCap << ", not read";
    } else {
        text = ReadWholeFile(path);
    }
    if (!text) {
        LOG(ERROR) << m_names.readScope << " open " << m_names.saveFile << " error";
        // With a pair held, UpdateRegedit(0,0) writes zeros to the saved state, clears m_unsaved
        // and sends no receipt. With nothing held, nothing is written.
        if (!Empty()) {
            LOG(ERROR) << m_names.readScope << " " << m_names.resetNote;
            UpdateRegedit(0, 0);
        }
    }
    return text;
}

// --- removals ---------------------------------------------------------------------------------

namespace {

bool KeyFromJson(const Json::Value& v, uint64_t& out) {
    // Anything but an unsigned 64-bit number is rejected, such as text, negatives or fractions.
    if (!v.isUInt64()) {
        return false;
    }
    out = v.asUInt64();
    return true;
}

bool KeyFromJson(const Json::Value& v, std::string& out) {
    if (!v.isString()) {
        return false;
    }
    out = v.asString();
    return true;
}

Json::Value KeyToJson(uint64_t key) {
    return Json::UInt64(key);
}

Json::Value KeyToJson(const std::string& key) {
    return key;
}

// The only status written to the file; entries with any other status are left out by Write.
constexpr int kDisabled = 1;

}  // namespace

template <class Key>
void RemovalList<Key>::Read() {
    Json::Value doc;
    // An unreadable file, or one without a "data" array, leaves the map untouched.
    if (!ReadJsonFile(FilePath(), doc)) {
        return;
    }
    const Json::Value& data = JsonMember(doc, "data");
    if (!data.isArray()) {
        return;
    }
    const std::lock_guard<std::mutex> lock(m_lock);
    for (const Json::Value& e : data) {
        Key key{};
        const Json::Value& value = JsonMember(e, "value");
        // Entries with a wrong key type or a non-integer value are skipped.
        if (KeyFromJson(JsonMember(e, m_names.keyMember), key) && value.isInt()) {
            m_status.emplace(std::move(key), value.asInt());
        }
    }
}

template <class Key>
bool RemovalList<Key>::Set(const Key& key, int status) {
    // The file lock is held across the update and the write, so two Sets write their files in the
    // order they changed the map. m_lock is released first because Write takes it again.
    const std::lock_guard<std::mutex> fileLock(m_fileMutex);
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_status[key] = status;
    }
    return Write();
}

template <class Key>
int RemovalList<Key>::Get(const Key& key) const {
    const std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_status.find(key);
    // Example: a key never set, or one that Read skipped, gives 0.
    return it != m_status.end() ? it->second : 0;
}

template <class Key>
void RemovalList<Key>::Forget() {
    const std::lock_guard<std::mutex> fileLock(m_fileMutex);
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_status.clear();
    }
    std::error_code ec;
    // The error_code form does not throw: a missing file, or a failed removal, is passed over.
    std::filesystem::remove(FilePath(), ec);
}

template <class Key>
bool RemovalList<Key>::Write() {
    Json::Value doc(Json::objectValue);
    doc["data"] = Json::Value(Json::arrayValue);
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        for (const auto& [key, status] : m_status) {
            // Example: Set(k, 0) keeps k in the map but drops it from the file on this write.
            if (status == kDisabled) {
                Json::Value e(Json::objectValue);
                e[m_names.keyMember] = KeyToJson(key);
                e["value"] = status;
                doc["data"].append(e);
            }
        }
    }
    if (!WriteJsonFile(FilePath(), doc)) {
        if (m_names.writeError != nullptr) {
            LOG(ERROR) << m_names.writeError;
        }
        return false;
    }
    return true;
}

// The two key types are built here, and the header's extern declarations make other files use
// these builds.
template class RemovalList<uint64_t>;
template class RemovalList<std::string>;

}  // namespace kova
