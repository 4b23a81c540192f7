/*
 * Runs the recording dialog. OnInitDialog skins the text field, the four choice combos and the
 * buttons. DoModal resets them and centres the dialog over its owner's window. OK leads to
 * StartRecording, which checks the text, packs a RecordRequest and runs RecordWorker through the
 * PanelWorker. A result with no file name shows the failure text; otherwise the desktop opener is
 * started on the "RecordFile" folder. m_recording is set before the worker starts and cleared
 * inside it, so only one request runs at a time.
 */
#include "terminal/dialogs/CDlgRecord.h"

#include <QStandardPaths>

#include "base/Log.h"
#include "platform/Process.h"
#include "terminal/core/Announcements.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

constexpr const char* kSection = "RecordDlg";
// Selections of a fresh dialog: the first voice, the middle values.
constexpr int kVoiceStart = 0;
constexpr int kValueStart = 5;

}  // namespace

CDlgRecord::CDlgRecord(CKOVAData& hub, IProcessControl& processes, QWidget* parent)
    : CMyDialogBase(parent, kTemplate),
      m_hub(hub),
      m_processes(processes),
      m_dataedit(this),
      m_combovoice(this),
      m_combospeed(this),
      m_combovolume(this),
      m_combopit(this) {
    // A window of its own over the editor, not a child drawn inside it.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFocusPolicy(Qt::ClickFocus);
}

void CDlgRecord::OnInitDialog() {
    KOVA_SCOPE_LOG("CDlgRecord::OnInitDialog");
    // The owner is the parent's top-level window; with no parent the window is placed against an
    // empty rectangle.
    const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    SkinWindow(kSection, this, kPlaceDesign, owner != nullptr ? owner->rect() : QRect());
    SkinText(kSection, "captionstatic", this, &m_captionstatic);
    SkinImageButton(kSection, "closebt", this, &m_closebt);
    m_closebt.SetCommandHandler([this](int c) { OnCommand(c); }, kClose);
    SkinText(kSection, "static2", this, &m_static2);
    SkinEdit(kSection, "dataedit", this, &m_dataedit, true);
    // Each entry holds a label key, its item, a combo key, its combo and its starting index, and
    // all four get the same treatment.
    const std::tuple<const char*, CMyTextItem*, const char*, CMyComboBox*, int> rows[] = {
        {"static3", &m_static3, "combovoice", &m_combovoice, kVoiceStart},
        {"static4", &m_static4, "combospeed", &m_combospeed, kValueStart},
        {"static5", &m_static5, "combovolume", &m_combovolume, kValueStart},
        {"static6", &m_static6, "combopit", &m_combopit, kValueStart}};
    for (const auto& [label, text, name, combo, selection] : rows) {
        SkinText(kSection, label, this, text);
        SkinComboBox(kSection, name, this, combo);
        combo->setCurrentIndex(selection);
    }
    SkinImageButton(kSection, "okbt", this, &m_okbt);
    m_okbt.SetCommandHandler([this](int c) { OnCommand(c); }, kOk);
    SkinText(kSection, "staticerror", this, &m_staticerror);
    m_staticerror.SetVisible(false);
}

int CDlgRecord::DoModal() {
    KOVA_SCOPE_LOG("CDlgRecord::DoModal");
    // A recording of an earlier opening no longer reports here.
    m_worker.Invalidate();
    m_dataedit.SetEditText(QString());
    m_combovoice.setCurrentIndex(kVoiceStart);
    for (CMyComboBox* combo : {&m_combospeed, &m_combovolume, &m_combopit}) {
        combo->setCurrentIndex(kValueStart);
    }
    m_staticerror.SetVisible(false);
    // Centring example: an owner frame centred at (960, 540) and a 400×300 dialog move the dialog
    // to (760, 390).
    if (const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr) {
        const QRect frame = owner->geometry();
        move(frame.center() - QPoint(width() / 2, height() / 2));
    }
    // The text field starts unfocused, showing its cue until clicked: the
    // dialog itself is what gets the focus when it is activated.
    setFocus();
    return RunModal();
}

void CDlgRecord::OnCommand(int command) {
    if (command == kClose) {
        // Close ends the modal run with kIdCancel; OK leaves the dialog open.
        EndDialog(kIdCancel);
    } else if (command == kOk) {
        StartRecording();
    }
}

void CDlgRecord::ShowText(const char* key) {
    const Json::Value section = SkinSection(kSection);
    // The keys follow the flow: "text" for missing input, "text1" while recording, "text2" after
    // the folder opens, "text3" on failure.
    m_staticerror.SetText(FromUtf8(section["staticerror"][key].asString()));
    m_staticerror.SetVisible(true);
    update();
}

void CDlgRecord::StartRecording() {
    if (m_recording) {
        return;  // one request at a time
    }
    m_staticerror.SetVisible(false);
    const QString text = m_dataedit.Text();
    // The cue counts as no input, whether it is shown or its text was typed in.
    if (text.isEmpty() || m_dataedit.IsCueShown() || text == m_dataedit.CueText()) {
        ShowText("text");
        return;
    }
    RecordRequest request;
    request.text = text.toStdString();
    // The voice goes by its position in the list; speed, pitch and volume go by their visible
    // text.
    request.voiceIndex = m_combovoice.currentIndex();
    request.speed = m_combospeed.currentText().toStdString();
    request.pit = m_combopit.currentText().toStdString();
    request.volume = m_combovolume.currentText().toStdString();
    ShowText("text1");
    // Set on the GUI thread before the worker starts, so a second OK returns at once.
    m_recording = true;
    CKOVAData& hub = m_hub;
    m_worker.Run<std::string>(
        [this, &hub, request] {
            // The request is captured by copy. The hub is used by reference from the worker
            // thread.
            std::string file = RecordWorker(hub, request);
            // Cleared on the worker thread before the result reaches the callback, which is why
            // the flag is atomic.
            m_recording = false;
            return file;
        },
        [this](const std::string& file) {
            // An empty file name means no recording was made.
            if (file.empty()) {
                ShowText("text3");
                return;
            }
            // "RecordFile" is appended to the application folder with no separator added here.
            const std::string folder = m_hub.AppDir() + "RecordFile";
            // The process layer takes a full path; it searches no PATH.
            QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
            if (opener.isEmpty()) {
                // When no opener is found on PATH, this fixed path is tried.
                opener = QStringLiteral("/usr/bin/xdg-open");
            }
            // A negative result is only logged; the done text is shown either way.
            if (m_processes.Start(opener.toStdString(), {folder}, m_hub.AppDir()) < 0) {
                LOG(ERROR) << "CDlgRecord::RecordWorker cannot open " << folder;
            }
            ShowText("text2");
        });
}

}  // namespace kova
