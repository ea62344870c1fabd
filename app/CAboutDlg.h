#pragma once
// The About box: the program's name and version, closed by OK, Enter, Escape or the
// close box. Sized in dialog units of its font, centred over its owner.
#include <QDialog>

namespace lyra {

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* owner = nullptr);
  static QString VersionText();
};

}  // namespace lyra
