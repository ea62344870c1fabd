/*
 * Builds the small modal About box: an icon beside the program name and version, above an OK
 * button that accepts the dialog. Widgets and layouts end up owned by the dialog, so Qt deletes
 * them with it. The size is set last, because it depends on the finished layout's minimum size.
 */
#include "app/CAboutDlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppTexts.h"
#include "app/CMainWindow.h"

#ifndef LYRA_VERSION
// Used when the build defines no version; it must stay a string literal, since VersionText joins
// it to another literal.
#define LYRA_VERSION "1.0.0"
#endif

namespace lyra {

QString CAboutDlg::VersionText() { return QStringLiteral("Version " LYRA_VERSION); }

CAboutDlg::CAboutDlg(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QString::fromStdU16String(kTextAboutCaption));
  setWindowFlags((windowFlags() | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowCloseButtonHint) &
                 ~Qt::WindowContextHelpButtonHint);
  setModal(true);

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("icon"));
  QIcon appIcon = owner ? owner->windowIcon() : QApplication::windowIcon();
  int iconSize = fontMetrics().height() * 2;
  if (!appIcon.isNull()) icon->setPixmap(appIcon.pixmap(iconSize, iconSize));
  auto* name = new QLabel(QStringLiteral("<b>Lyrabox</b>"), this);
  name->setObjectName(QStringLiteral("name"));
  auto* version = new QLabel(VersionText(), this);
  version->setObjectName(QStringLiteral("version"));

  auto* texts = new QVBoxLayout;
  texts->addWidget(name);
  texts->addWidget(version);
  texts->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addLayout(texts, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addWidget(buttons);

  // With base units of 7 by 16 pixels this gives 187 * 7 / 4 = 327 by 102 * 16 / 8 = 204; a larger
  // minimum size wins, so the contents still fit.
  QSize base = CMainWindow::DialogBaseUnits(font());
  setFixedSize(QSize(kAboutWidthDu * base.width() / 4, kAboutHeightDu * base.height() / 8)
                   .expandedTo(minimumSizeHint()));
}

}  // namespace lyra
