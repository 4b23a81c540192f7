#include "terminal/schedule/HeldPlan.h"

#include <utility>

#include "base/Json.h"
#include "base/Log.h"
#include "platform/Files.h"
#include "terminal/model/CloudApi.h"

namespace kova {

HeldPlan::HeldPlan(IScheduleHost& host, const HeldPlanNames& names,
                   std::function<void()> installEmpty, std::function<void()> taken)
    : m_host(host),
      m_names(names),
      m_installEmpty(std::move(installEmpty)),
      m_taken(std::move(taken)) {}

std::string HeldPlan::SaveFilePath() const {
    return m_host.AppDir() + m_names.saveFile;
}

// --- identifiers ------------------------------------------------------------------

void HeldPlan::Read() {
    const SavedState s = m_host.GetSavedState();
    m_id = s.*m_names.idField;
    m_stamp = s.*m_names.stampField;
}

void HeldPlan::Write(int64_t id, int64_t stamp) {
    m_id = id;
    m_stamp = stamp;
    m_host.UpdateSavedState([&](SavedState& s) {
        s.*m_names.idField = id;
        s.*m_names.stampField = stamp;
    });
}

void HeldPlan::Update(int64_t id, int64_t stamp) {
    KOVA_SCOPE_LOG(m_names.updateScope);
    m_id = id;
    m_stamp = stamp;
    // Against the saved state, not the pair in memory: after Forget, or once
    // WriteSaveFile dropped the pair on file, the two differ. One write, so a
    // crash never leaves half of a pair.
    const SavedState saved = m_host.GetSavedState();
    if (saved.*m_names.idField != id || saved.*m_names.stampField != stamp) {
        m_host.UpdateSavedState([&](SavedState& s) {
            s.*m_names.idField = id;
            s.*m_names.stampField = stamp;
        });
    }
    // Unsigned, as the service's ids are: a negative one is no plan either.
    if (static_cast<uint64_t>(id) > 0 && static_cast<uint64_t>(stamp) > 1) {
        if (m_taken) {
            m_taken();
        }
        SendReceipt(id, stamp);
    }
}

void HeldPlan::SendReceipt(int64_t id, int64_t stamp) {
    const int64_t terminalId = m_host.TerminalId();
    KOVA_SCOPE_LOG(m_names.receiptScope);
    const std::string body =
        FormBody().Add("id", terminalId).Add(m_names.idKey, id).Add(m_names.stampKey, stamp).Text();
    std::string reply;
    if (PostForm(m_host.Http(), m_host.BusinessServer(), m_names.receiptPath, body, reply).Code() ==
        404) {
        LOG(ERROR) << m_names.receiptScope << " post error";
    }
}

void HeldPlan::Forget() {
    m_id = 0;
    m_stamp = 0;
}

bool HeldPlan::IsChanged(int64_t id, int64_t stamp) {
    if (id == m_id && stamp == m_stamp) {
        return false;
    }
    if (id != 0) {
        return true;
    }
    Clear(0, stamp);
    return false;
}

void HeldPlan::Clear(int64_t id, int64_t stamp) {
    KOVA_SCOPE_LOG(m_names.clearScope);
    SetDocument(Json::Value());
    m_installEmpty();
    Update(id, stamp);
}

// --- fetch ----------------------------------------------------------------------------

bool HeldPlan::Fetch(const std::function<bool()>& fetch) {
    if (m_busy.exchange(true)) {
        LOG(INFO) << m_names.fetchScope << " Getting";
        return true;
    }
    KOVA_SCOPE_LOG(m_names.fetchScope);
    const bool result = fetch();
    m_busy = false;
    return result;
}

// --- save file ----------------------------------------------------------------------------

void HeldPlan::SetDocument(Json::Value doc) {
    const std::lock_guard<std::mutex> lock(m_docMutex);
    m_doc = std::move(doc);
}

bool HeldPlan::WriteSaveFile() {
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
    if (!WriteJsonFile(SaveFilePath(), m_doc)) {
        LOG(ERROR) << m_names.writeScope << " write " << m_names.saveFile << " error";
        return false;
    }
    return true;
}

std::optional<std::string> HeldPlan::ReadSaveFile() {
    auto text = ReadWholeFile(SaveFilePath());
    if (!text) {
        LOG(ERROR) << m_names.readScope << " open " << m_names.saveFile << " error";
        if (!Empty()) {
            LOG(ERROR) << m_names.readScope << " " << m_names.resetNote;
            Update(0, 0);
        }
    }
    return text;
}

}  // namespace kova
