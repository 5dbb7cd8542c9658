// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace nuv {

bool installQtTranslations(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    // qtbase_<language>.qm, in the first of the user's languages (LANGUAGE, then the locale) that Qt has.
    if (!translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

}  // namespace nuv
