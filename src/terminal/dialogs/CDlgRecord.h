#pragma once
// The voice recording dialog (156, modal): a text, a voice and its speed,
// volume and pitch become an MP3 file in "RecordFile", whose folder then
// opens on the desktop so the file can be chosen as an ad.
#include <atomic>

#include "terminal/dialogs/PanelWorker.h"
#include "terminal/ui/MyComboBox.h"
#include "terminal/ui/MyDialogBase.h"
#include "terminal/ui/MyTextEdit.h"

namespace kova {

class CKOVAData;
class IProcessControl;

class CDlgRecord : public CMyDialogBase {
    Q_OBJECT

  public:
    static constexpr int kTemplate = 156;
    enum Command { kClose = 200, kOk = 201 };

    // processes: starts the desktop's opener for the folder.
    CDlgRecord(CKOVAData& hub, IProcessControl& processes, QWidget* parent);

    void OnInitDialog();
    // Shows the dialog fresh (empty text, first voice, middle values) over
    // its parent until it is closed.
    int DoModal();
    void OnCommand(int command);

    CMyTextEdit& DataEdit() { return m_dataedit; }
    CMyComboBox& VoiceCombo() { return m_combovoice; }
    CMyComboBox& SpeedCombo() { return m_combospeed; }
    CMyComboBox& VolumeCombo() { return m_combovolume; }
    CMyComboBox& PitchCombo() { return m_combopit; }
    CMyTextItem& ErrorText() { return m_staticerror; }
    CMyImageButton& OkButton() { return m_okbt; }
    // A recording is being made.
    bool Recording() const { return m_recording; }

  private:
    void StartRecording();
    void ShowText(const char* key);

    CKOVAData& m_hub;
    IProcessControl& m_processes;
    CMyTextItem m_captionstatic, m_static2, m_static3, m_static4, m_static5, m_static6,
        m_staticerror;
    CMyImageButton m_closebt, m_okbt;
    CMyTextEdit m_dataedit;
    CMyComboBox m_combovoice, m_combospeed, m_combovolume, m_combopit;
    // One recording at a time; cleared by the worker when it is done.
    std::atomic<bool> m_recording{false};
    // Last: its destructor waits for the worker before the rest goes.
    PanelWorker m_worker{this};
};

}  // namespace kova
