/*
 * Loads Qt's Chinese catalogue and hands the installed translator to the caller.
 */
#include "app/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace lyra {

std::unique_ptr<QTranslator> InstallQtTranslations() {
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return nullptr;
  // Qt takes no ownership here; the translator's destructor uninstalls it.
  QCoreApplication::installTranslator(translator.get());
  return translator;
}

}  // namespace lyra
