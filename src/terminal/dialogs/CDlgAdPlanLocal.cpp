/*
 * The ad version of the local plan editor. It limits the file chooser to mp3 and wav files and
 * builds a time-interval list whose mode texts come from the skin. Entries are named by file name
 * alone. Its record button opens a recording dialog that is kept after first use. Four ad-specific
 * result codes map to their own wording keys, and every other code is left to the base editor.
 */
#include "terminal/dialogs/CDlgAdPlanLocal.h"

#include <QFileDialog>
#include <QFileInfo>

#include "terminal/dialogs/CDlgRecord.h"
#include "terminal/dialogs/CTimeIntervalListCtrl.h"
#include "terminal/ui/Skin.h"

namespace kova {

CDlgAdPlanLocal::CDlgAdPlanLocal(CKOVAData& hub, IProcessControl& processes, QWidget* parent)
    : CLocalPlanEditor(hub, LocalPlanKind::Ads, kTemplate, "DlgAdPlanLocal", parent),
      m_processes(processes) {
    SetChooser([](QWidget* owner) {
        return QFileDialog::getOpenFileName(owner, QString(), QString(),
                                            QStringLiteral("mp3 (*.mp3);;wav (*.wav)"));
    });
}

CDlgAdPlanLocal::~CDlgAdPlanLocal() = default;

CIntervalListCtrl* CDlgAdPlanLocal::MakeList() {
    auto* list = new CTimeIntervalListCtrl(this);
    const Json::Value section = SkinSection(Section());
    QStringList modes;
    // Modes follow the skin array's order; a missing "ComBoModeText" gives an empty list.
    for (const Json::Value& t : section["ComBoModeText"]) {
        modes << FromUtf8(t.asString());
    }
    list->SetModeTexts(modes, SkinImageFile(section["combocopyto"]["bt"].asString()));
    return list;
}

QString CDlgAdPlanLocal::EntryName(const QString& path) const {
    // Only the last path part is shown: "C:/ads/spring.mp3" gives "spring.mp3".
    return QFileInfo(path).fileName();
}

CDlgRecord& CDlgAdPlanLocal::Recorder() {
    // Made and initialised on the first call only; later calls return the same dialog.
    if (!m_recorder) {
        m_recorder = std::make_unique<CDlgRecord>(Hub(), m_processes, this);
        m_recorder->OnInitDialog();
    }
    return *m_recorder;
}

void CDlgAdPlanLocal::OnRecord() {
    Recorder().DoModal();
}

const char* CDlgAdPlanLocal::ResultKey(int code) const {
    switch (code) {
        case kLocalPlanContinuousSpan:
            return "text5";
        case kLocalPlanContinuousNumber:
            return "text6";
        case kLocalPlanSongsZero:
            return "text7";
        case kLocalPlanMinutesZero:
            return "text8";
        default:
            return CLocalPlanEditor::ResultKey(code);
    }
}

}  // namespace kova
