#pragma once
// Qt's own texts (dialog buttons, the file and folder dialogs) in Chinese, like ours.
#include <QTranslator>
#include <memory>

namespace lyra {

// Installs Qt's zh_CN translations into the running application; null when they are not
// installed on this system (the dialogs then stay in English). Keep it while the
// application runs.
std::unique_ptr<QTranslator> InstallQtTranslations();

}  // namespace lyra
