/*
 * Lets the operator put the terminal into one of its groups, in steps tracked by m_step. OnShow
 * starts a background load of the groups, OnGroups fills the list with a none entry plus one row
 * per group, and OK joins the chosen group through AddTerminal, with OnJoined reporting a failure.
 * The worker's functions send msg::kPanel to the window, so an empty list or a successful join
 * closes the panel without this dialog closing itself. showEvent restarts the load when a pending
 * step lost its result.
 */
#include "terminal/dialogs/CDlgPartition.h"

#include "base/Log.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/dialogs/SetupPanelParts.h"
#include "terminal/model/Messages.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

constexpr const char* kSection = "PartitionDlg";

struct JoinResult {
    bool ok = false;
    std::string message;
};

}  // namespace

CDlgPartition::CDlgPartition(CKOVAData& hub, IMessageTarget& window, QWidget* parent)
    : CMyDialogBase(parent, kTemplate), m_hub(hub), m_window(window) {}

void CDlgPartition::OnInitDialog() {
    KOVA_SCOPE_LOG("CDlgPartition::OnInitDialog");
    SkinWindow(kSection, this, kPlaceDesign, PanelReference(parentWidget()));
    SkinText(kSection, "captionstatic", this, &m_captionstatic);
    SkinText(kSection, "static1", this, &m_static1);
    SkinText(kSection, "errorstatic", this, &m_errorstatic);
    // The list is created here; this dialog, as its Qt parent, owns it.
    m_list = new CMyListBox(this);
    SkinListBox(kSection, this, m_list);
    SkinImageButton(kSection, "returnbt", this, &m_returnbt);
    m_returnbt.SetCommandHandler([this](int c) { OnCommand(c); }, kCmdReturn);
    SkinImageButton(kSection, "okbt", this, &m_okbt);
    m_okbt.SetCommandHandler([this](int c) { OnCommand(c); }, kCmdOk);
}

int32_t CDlgPartition::EntryValue(int row) const {
    const QListWidgetItem* item = m_list->item(row);
    // Row 0's none entry and a missing row both give 0.
    return item != nullptr ? item->data(Qt::UserRole).toInt() : 0;
}

void CDlgPartition::OnShow(bool mustChoose) {
    KOVA_SCOPE_LOG("CDlgPartition::OnShow");
    // Kept so that showEvent can start over with the same choice.
    m_mustChoose = mustChoose;
    m_list->hide();
    m_list->clear();
    m_returnbt.SetVisible(!mustChoose);
    // Nothing to confirm until the groups are in.
    m_okbt.SetVisible(false);
    m_static1.SetVisible(false);
    m_captionstatic.SetVisible(true);
    m_errorstatic.SetText(QString());
    m_errorstatic.SetVisible(true);
    StartLoading();
    show();
}

void CDlgPartition::StartLoading() {
    m_worker.Invalidate();
    m_step = Step::Loading;
    m_worker.Run<std::vector<GroupRecord>>(
        [hub = &m_hub, window = &m_window] {
            std::vector<GroupRecord> groups;
            hub->GetlistByTerminalId(groups);
            if (groups.empty()) {
                // Nothing to choose (or no service): the panel goes, also
                // when the choice was a must.
                window->Send({msg::kPanel, kTemplate, 0, {}});
            }
            return groups;
        },
        [this](const std::vector<GroupRecord>& groups) { OnGroups(groups); });
}

void CDlgPartition::OnGroups(const std::vector<GroupRecord>& groups) {
    // For an empty list the worker has already sent the close message; only the step is reset
    // here.
    if (groups.empty()) {
        m_step = Step::Idle;
        return;
    }
    m_step = Step::Choosing;
    m_static1.SetVisible(true);
    // The first row takes its wording from the skin, has value 0 and is selected by the
    // setCurrentRow(0) below.
    auto* none = new QListWidgetItem(SkinWording(kSection, "text"), m_list);
    none->setData(Qt::UserRole, 0);
    for (const GroupRecord& g : groups) {
        auto* item = new QListWidgetItem(FromUtf8(g.groupName), m_list);
        item->setData(Qt::UserRole, static_cast<int32_t>(g.id));
    }
    m_captionstatic.SetVisible(true);
    m_list->setCurrentRow(0);
    m_list->show();
    m_okbt.SetVisible(true);
    update();
}

void CDlgPartition::OnCommand(int command) {
    if (command == kCmdReturn) {
        m_window.Send({msg::kPanel, kTemplate, 0, {}});
        return;
    }
    // OK works only while the list is offered, so pressing it again during a join does nothing.
    if (command != kCmdOk || m_step != Step::Choosing) {
        return;
    }
    const int row = m_list->currentRow();
    if (row < 0) {
        return;
    }
    const int32_t groupId = EntryValue(row);
    // The row's shown text becomes the group name; this holds for the none entry too, which joins
    // with id 0.
    const std::string groupName = m_list->item(row)->text().toStdString();
    // The text1 wording of errorstatic serves as a progress note while the rest of the panel is
    // hidden.
    m_errorstatic.SetText(SkinWording(kSection, "errorstatic", "text1"));
    m_errorstatic.SetVisible(true);
    m_captionstatic.SetVisible(false);
    m_list->hide();
    m_static1.SetVisible(false);
    m_returnbt.SetVisible(false);
    m_okbt.SetVisible(false);
    update();
    m_step = Step::Joining;
    m_worker.Run<JoinResult>(
        [hub = &m_hub, window = &m_window, groupId, groupName] {
            JoinResult r;
            // On failure, the service's message is kept for OnJoined to show.
            r.ok = hub->AddTerminal(groupId, r.message);
            if (r.ok) {
                hub->SetGroupName(groupName);
                window->Send({msg::kPanel, kTemplate, 0, {}});
                // On success the group name is stored first, then the window is told to close the
                // panel and is sent kUpdateName.
                window->Send({msg::kUpdateName, 0, 0, {}});
            }
            return r;
        },
        [this](const JoinResult& r) { OnJoined(r.ok, r.message); });
}

void CDlgPartition::OnJoined(bool ok, const std::string& message) {
    m_step = Step::Idle;
    if (!ok) {
        m_errorstatic.SetText(FromUtf8(message));
        m_errorstatic.SetVisible(true);
    }
}

void CDlgPartition::showEvent(QShowEvent* event) {
    CMyDialogBase::showEvent(event);
    // A result that came while the window was hidden was dropped: start over.
    if ((m_step == Step::Loading || m_step == Step::Joining) && m_worker.Running() == 0) {
        OnShow(m_mustChoose);
    }
}

}  // namespace kova
