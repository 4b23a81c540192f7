#pragma once
// Help: a QR code that leads the operator's phone to the terminal's help
// page. The code is made once per run, at the first showing.
#include <cstdint>
#include <string>

#include "terminal/ui/MyDialogBase.h"

namespace kova {

class CKOVAData;

// The QR code as a 24-bit top-down BMP file: every module a 4 x 4 pixel
// square, dark where the module byte's low bit is set. Empty when the image
// cannot be allocated.
std::string MakeQrBitmap(const unsigned char* modules, int width);

class CDlgHelp : public CMyDialogBase {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 138;

    CDlgHelp(CKOVAData& hub, QWidget* parent);

    void OnInitDialog();
    void OnShow();
    // Encodes "helpqrcode" + terminal id into "HelpQRcode.bmp" and shows it.
    // True when the code was made and shows.
    bool CreateQRcode();

    const CMyPictureItem& QrPicture() const { return m_qrcode; }
    const CMyTextItem& HelpText() const { return m_static1; }

  private:
    CKOVAData& m_hub;
    CMyTextItem m_captionstatic, m_static1;
    CMyPictureItem m_qrcode;
    bool m_createOnce = true;
    bool m_codeMade = false;
};

}  // namespace kova
